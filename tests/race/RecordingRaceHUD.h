/*
 * Turns each HUD call into a short text in `calls`, so a test can check the order of different
 * kinds of call in one list. Setups, countdown values, messages, race times and shift qualities
 * are also kept in typed lists, each in order of arrival. Nothing is cleared between races, so a
 * recorder used twice holds both.
 */
#pragma once

// A HUD that keeps every call it receives, for checking what a race tells its players.

#include "race/RaceHUD.h"

#include <string>
#include <vector>

namespace sorvanne::test {

class RecordingRaceHUD : public RaceHUD {
public:
    void beginRace(const RaceHUDSetup& s) override {
        setups.push_back(s);
        calls.push_back("begin");
    }
    void endRace() override { calls.push_back("end"); }
    void showCountdown(int value) override {
        countdown.push_back(value);
        calls.push_back("countdown " + std::to_string(value));
    }
    void setPosition(int position, int of) override {
        calls.push_back("position " + std::to_string(position) + "/" + std::to_string(of));
    }
    void setLap(int lap, int of) override { calls.push_back("lap " + std::to_string(lap) + "/" + std::to_string(of)); }
    // Only the race time is kept; the two optional times are dropped, so a test cannot check them
    // here.
    void setTimer(double raceTime, std::optional<double>, std::optional<double>) override {
        timers.push_back(raceTime);
        calls.push_back("timer");
    }
    // From here to the speed trap only the fact of the call is recorded, not its values.
    void setProgress(float) override { calls.push_back("progress"); }
    void setRacers(const std::vector<RaceHUDRacer>&) override { calls.push_back("racers"); }
    void setNextCheckpoint(std::optional<glm::vec3>) override { calls.push_back("checkpoint"); }
    void setRoute(const std::vector<glm::vec3>&) override { calls.push_back("route"); }
    void setRacerBlips(const std::vector<glm::vec3>&) override { calls.push_back("blips"); }
    void setSpeedtrap(float, int, int) override { calls.push_back("speedtrap"); }
    void setDrag(int shiftQuality, float) override {
        shifts.push_back(shiftQuality);
        calls.push_back("drag");
    }
    void showMessage(const RaceHUDMessage& message) override {
        messages.push_back(message);
        calls.push_back("message");
    }

    std::vector<std::string> calls;
    std::vector<RaceHUDSetup> setups;
    std::vector<int> countdown;
    std::vector<RaceHUDMessage> messages;
    std::vector<double> timers;
    std::vector<int> shifts;
};

}  // namespace sorvanne::test

#pragma once

#include "race/RaceHUD.h"

namespace sorvanne {

// The race HUD of a split-screen player without a front end: the race still has one to call.
class NullRaceHUD : public RaceHUD {
public:
    void beginRace(const RaceHUDSetup&) override {}
    void endRace() override {}
    void showCountdown(int) override {}
    void setPosition(int, int) override {}
    void setLap(int, int) override {}
    void setTimer(double, std::optional<double>, std::optional<double>) override {}
    void setProgress(float) override {}
    void setRacers(const std::vector<RaceHUDRacer>&) override {}
    void setNextCheckpoint(std::optional<glm::vec3>) override {}
    void setRoute(const std::vector<glm::vec3>&) override {}
    void setRacerBlips(const std::vector<glm::vec3>&) override {}
    void setSpeedtrap(float, int, int) override {}
    void setDrag(int, float) override {}
    void showMessage(const RaceHUDMessage&) override {}
};

}  // namespace sorvanne

#pragma once

// One car in a race, who started the race and what it came to.

#include "race/RaceData.h"
#include "race/RaceHUD.h"

#include <glm/vec3.hpp>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sorvanne {

class Car;
class RaceDriver;

enum class RaceContext { career, quickRace, test };

struct RaceOutcome {
    RaceEvent event;
    RaceContext context = RaceContext::test;
    bool playerWon = false;
    int playerPosition = 0;
    std::optional<double> playerTime;
    bool abandoned = false;
    std::vector<RaceResultRow> rows;
    int cash = 0;
    int bounty = 0;
    std::optional<float> milestoneValue;
};

struct RaceRacer {
    RaceRacer(std::string name_, bool isPlayer_, std::shared_ptr<Car> car_, std::optional<RaceOpponent> opponent_)
        : name(std::move(name_)), isPlayer(isPlayer_), car(std::move(car_)), opponent(std::move(opponent_)),
          humanIndex(isPlayer ? std::optional<int>(0) : std::nullopt) {}

    // The sum of the speeds recorded at the speed traps, m/s.
    float speedtrapTotal() const {
        float total = 0;
        for (const auto& [trap, mps] : speedtrapSpeeds) total += mps;
        return total;
    }
    bool isHuman() const { return humanIndex.has_value(); }

    std::string name;
    bool isPlayer = false;  // the main human player
    std::shared_ptr<Car> car;
    std::shared_ptr<RaceDriver> driver;  // an opponent's computer driver
    std::optional<RaceOpponent> opponent;
    float progress = 0;  // metres along the route
    float lateral = 0;   // metres right of the racing line
    float gap = 0;       // the route projection's distance from the racing line
    int nextGate = 0;    // index into the session's gate list
    int lapsCompleted = 0;
    double lapStart = 0;  // race clock at which the current lap began
    std::optional<double> bestLap;
    std::vector<double> lapTimes;
    bool finished = false;
    std::optional<double> finishTime;
    bool knockedOut = false;
    bool dnf = false;  // disqualified: did not finish
    std::string dnfReason;
    std::map<int, float> speedtrapSpeeds;  // by trap index
    float wrongWayTime = 0;
    float offRouteTime = 0;
    int resets = 0;
    int resetStreak = 0;
    float lastResetProgress = -1000;  // progress at the last reset
    glm::vec3 lastPos{0.0f};          // car position at the end of the last tracking step
    float topSpeed = 0;
    int trafficHits = 0;
    int position = 0;
    std::optional<int> humanIndex;  // 0 the player, 1 … 3 the extra split-screen players
    int dragLane = 0;               // index into the session's drag lanes
    float dragPrevSteer = 0;        // last frame's steering, to tell a new push from a held one
    float engineTemp = 0;           // drag engine temperature 0 … 1
    int lastGear = 0;
    std::optional<int> shiftQuality;  // rating of the last drag up-shift, 0 … 2; none before the first
    std::vector<float> crashWindow;
    bool hudWrongWay = false;  // the wrong-way state last sent to the HUD
    double timeRemaining = 0;  // toll-booth time left
    std::shared_ptr<RaceDriver> autoDriver;  // drives a human's car under autopilot
};

}  // namespace sorvanne

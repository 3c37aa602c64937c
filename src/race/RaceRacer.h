#pragma once

// One car in a race, who started the race and what it came to.

#include "race/RaceData.h"
#include "race/RaceHUD.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sorvanne {

class Car;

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
    std::optional<RaceOpponent> opponent;
    float progress = 0;  // metres along the route
    std::optional<double> bestLap;
    bool finished = false;
    std::optional<double> finishTime;
    bool knockedOut = false;
    bool dnf = false;  // disqualified: did not finish
    std::map<int, float> speedtrapSpeeds;  // by trap index
    int position = 0;
    std::optional<int> humanIndex;  // 0 the player, 1 … 3 the extra split-screen players
};

}  // namespace sorvanne

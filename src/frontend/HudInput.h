#pragma once

// The per-frame values the in-race HUD shows: the player car's speed and drivetrain, the police
// pursuit and its blips, the minimap's world icons, and the AI's busted and evaded counts. Built
// once a frame from what the engine has, without changing any of it.

#include "frontend/MapIcons.h"

#include <cstdint>
#include <glm/vec2.hpp>
#include <optional>
#include <string>
#include <vector>

namespace sorvanne {

class AIWorld;
class AITestDriver;
class Car;

struct HudBlip {
    glm::vec2 pos{0};
    glm::vec2 dir{1, 0};  // (cos yaw, sin yaw)
    bool inPursuit = false;
    bool heli = false;
};

struct HudInput {
    float speed = 0;  // m/s
    float rpm = 0;
    float redline = 7000;
    float maxRpm = 8000;
    int gear = 1;  // 0 reverse, 1 neutral, 2 and up forward gears
    bool shifting = false;
    int shiftPotential = 0;
    float nos = 0;
    bool nosEngaged = false;
    float speedBreaker = 1;
    float heat = 1;
    bool inPursuit = false;
    bool cooldown = false;
    float timeUntilBusted = 0;  // −0.99 … 0.99; −1 in cooldown
    float cooldownRemaining = 60;
    float cooldownRequired = 60;
    float timeUntilHidden = 0;
    float timeUntilBackup = 0;
    float pursuitSeconds = 0;
    int copsEngaged = 0;
    int copsDestroyed = 0;
    int copsDamaged = 0;
    bool heliInvolved = false;
    std::string lastCopDestroyedType;
    int lastCopDestroyedRep = 0;
    int costToState = 0;
    int infractions = 0;
    bool kmh = true;
    std::optional<glm::vec2> playerPos;
    glm::vec2 playerDir{1, 0};
    std::vector<HudBlip> cops;
    std::vector<HudIcon> icons;  // the minimap's world icons
    float radarRange = 0;
    float radarDirection = 0;
    int bustedCount = 0;
    int evadedCount = 0;

    // What the single-screen game reads it from; every source may be missing.
    struct Sources {
        bool english = false;                 // the front end's language is English
        const AITestDriver* driver = nullptr;  // a traffic or helicopter test's car, in place of the player's
        const Car* car = nullptr;
        const AIWorld* ai = nullptr;
    };
    static HudInput build(const Sources& sources);
    // One car's gauges and place, without a pursuit: a split-screen player's HUD.
    static HudInput from(const Car& car, bool english);

    // The gauges a test driver's car shows at `speed` m/s: five 45 km/h bands over 2500–7000 rpm.
    void simulateGauges(float speed);
};

}  // namespace sorvanne

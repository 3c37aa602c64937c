#pragma once

#include <optional>

namespace sorvanne::platform {

// The controls of a pad with the extended game-controller layout at one moment. Sticks run
// −1…1 with y up; triggers 0…1. Controls a pad lacks are none.
struct GamePadSnapshot {
    float leftX = 0.0f;
    float leftY = 0.0f;
    float rightX = 0.0f;
    float rightY = 0.0f;
    float leftTrigger = 0.0f;
    float rightTrigger = 0.0f;
    bool a = false;
    bool b = false;
    bool x = false;
    bool y = false;
    bool leftShoulder = false;
    bool rightShoulder = false;
    bool dpadUp = false;
    bool dpadDown = false;
    bool dpadLeft = false;
    bool dpadRight = false;
    bool menu = false;                    // Start / Options
    std::optional<bool> options;          // Back / Share / Create
    std::optional<bool> leftThumb;        // left stick button
    std::optional<bool> touchpadButton;   // DualShock 4 and DualSense
};

}  // namespace sorvanne::platform

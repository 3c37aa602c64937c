#pragma once

#include <functional>

namespace sorvanne {

// One frame of driving controls, whoever drives: the player, a race driver, an autopilot.
struct DriverInput {
    float gas = 0.0f;         // 0…1
    float brake = 0.0f;       // 0…1
    float steerLeft = 0.0f;   // 0…1
    float steerRight = 0.0f;  // 0…1
    float handBrake = 0.0f;   // 0…1
    bool nos = false;
    bool shiftUp = false;    // the vehicle acts on the change from released to held
    bool shiftDown = false;
    bool lookBack = false;

    bool operator==(const DriverInput&) const = default;
};

// Passes a human's controls through whoever holds them (a race, a test rig): it may change the
// input and ask for or take away a reset.
using DriverFilter = std::function<void(DriverInput& input, bool& reset, float dt)>;

}  // namespace sorvanne

#pragma once

namespace sorvanne {

// What the drivetrain and the suspension read in one physics step.
struct Controls {
    float gas = 0;        // 0…1
    float brake = 0;      // 0…1
    float handBrake = 0;  // ≥ 0
    float steering = 0;   // right minus left, −1…1
    bool nos = false;
};

}  // namespace sorvanne

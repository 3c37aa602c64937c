#pragma once

namespace sorvanne {

// One frame of driving controls, whoever drives.
struct DriverInput {
    float gas = 0;         // 0…1
    float brake = 0;       // 0…1
    float steerLeft = 0;   // 0…1
    float steerRight = 0;  // 0…1
    float handBrake = 0;   // 0…1
    bool nos = false;
    bool shiftUp = false;    // held; acted on when it turns true
    bool shiftDown = false;  // held; acted on when it turns true
    bool lookBack = false;
};

}  // namespace sorvanne

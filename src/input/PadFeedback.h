#pragma once

namespace sorvanne {

// One frame of the car's force feedback for the pads; the default value quietens a pad.
struct PadFeedback {
    float speed = 0.0f;        // m/s
    float rpmFraction = 0.0f;  // engine rpm over the red line
    float slip = 0.0f;         // tyre slip measure
    float impact = 0.0f;       // strongest wall impact since the previous read, m/s
    bool lockedWheel = false;  // a brake-locked wheel on the ground while the car moves
    bool limiter = false;      // at the rev limiter with the gas pressed
    bool nos = false;          // nitrous burning
    bool grounded = false;     // some wheel touches the ground
};

}  // namespace sorvanne

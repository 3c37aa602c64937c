#pragma once

namespace sorvanne {

// The driving state read from pads in one frame. Held flags stay set while the control is down;
// camera, reset and toggle flags are set only in the frame of the press.
struct PadState {
    float gas = 0.0f;        // 0…1
    float brake = 0.0f;      // 0…1
    float steer = 0.0f;      // −1…1, negative to the left
    float handBrake = 0.0f;  // 0…1
    bool nos = false;
    bool lookBack = false;
    bool shiftUp = false;
    bool shiftDown = false;
    bool nextCamera = false;
    bool prevCamera = false;
    bool reset = false;
    bool toggleFreeCamera = false;
    bool photo = false;  // a two-finger touchpad tap

    // Pedals take the larger value, steering the larger magnitude (the first one on a tie),
    // flags are or-ed.
    void merge(const PadState& other);

    bool operator==(const PadState&) const = default;
};

}  // namespace sorvanne

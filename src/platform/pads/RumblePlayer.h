#pragma once

#include "platform/pads/GamePad.h"

#include <string>
#include <utility>

namespace sorvanne::platform {

// A continuous haptic event: strength 0…1 and sharpness 0…1 (how much of it the
// high-frequency motor carries).
struct HapticEvent {
    float intensity = 1.0f;
    float sharpness = 0.5f;
};

// Plays a continuous haptic event on a pad's two rumble motors, looping, with an intensity the
// game changes every frame. Each change is sent with a short hold, so the motors stop by
// themselves soon after the game stops sending.
class RumblePlayer {
public:
    RumblePlayer(GamePad& pad, HapticEvent event);

    // Starts silent; false with the pad's reason when it refuses rumble.
    bool start(std::string& error);

    // Scales the event by an intensity control 0…1; send errors are ignored.
    void setIntensity(float control);

    // Motor levels (low, high frequency) of an event under an intensity control.
    static std::pair<float, float> levels(const HapticEvent& event, float control);

private:
    GamePad& pad_;
    HapticEvent event_;
};

}  // namespace sorvanne::platform

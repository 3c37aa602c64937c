#include "platform/pads/RumblePlayer.h"

#include <algorithm>

namespace sorvanne::platform {
namespace {

// Long enough to bridge slow frames, short enough that a paused game goes quiet at once.
constexpr int kHoldMilliseconds = 250;

}  // namespace

RumblePlayer::RumblePlayer(GamePad& pad, HapticEvent event) : pad_(pad), event_(event) {}

bool RumblePlayer::start(std::string& error) { return pad_.rumble(0.0f, 0.0f, 0, error); }

void RumblePlayer::setIntensity(float control) {
    const auto [low, high] = levels(event_, control);
    std::string ignored;
    pad_.rumble(low, high, kHoldMilliseconds, ignored);
}

std::pair<float, float> RumblePlayer::levels(const HapticEvent& event, float control) {
    const float strength = std::clamp(event.intensity * control, 0.0f, 1.0f);
    return {strength, strength * std::clamp(event.sharpness, 0.0f, 1.0f)};
}

}  // namespace sorvanne::platform

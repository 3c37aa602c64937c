#pragma once

#include <cstdint>
#include <vector>

namespace sorvanne::platform {

// One adaptive-trigger effect; every value 0…1.
struct TriggerEffect {
    enum class Kind { feedback, vibration };
    Kind kind = Kind::feedback;
    float startPosition = 0.0f;
    float strength = 0.0f;   // feedback: resistance
    float amplitude = 0.0f;  // vibration
    float frequency = 0.0f;  // vibration

    static TriggerEffect feedback(float startPosition, float strength);
    static TriggerEffect vibration(float startPosition, float amplitude, float frequency);
};

// The DualSense effects packet that sets both trigger effects and leaves the rest alone.
std::vector<std::uint8_t> dualSenseEffectPacket(const TriggerEffect& left, const TriggerEffect& right);

}  // namespace sorvanne::platform

/*
 * Builds the byte packet that carries two adaptive-trigger effects to a DualSense. The factory
 * functions fill only the fields of their kind, and dualSenseEffectPacket encodes each effect into
 * its own trigger's block of a zeroed buffer.
 */
#include "platform/pads/TriggerEffect.h"

#include <algorithm>

namespace sorvanne::platform {
namespace {

// Layout of the DualSense effects state: enable bits at 0 and 1, right trigger at 10, left at 21.
constexpr size_t kPacketSize = 47;
constexpr size_t kRightTrigger = 10;
constexpr size_t kLeftTrigger = 21;
constexpr std::uint8_t kEnableRightTrigger = 0x04;
constexpr std::uint8_t kEnableLeftTrigger = 0x08;

// Trigger modes: continuous resistance from a position, and vibration from a position.
constexpr std::uint8_t kModeFeedback = 0x01;
constexpr std::uint8_t kModeVibration = 0x06;

std::uint8_t byte(float unit) { return std::uint8_t(std::clamp(unit, 0.0f, 1.0f) * 255.0f); }

// Feedback fills three bytes and vibration four. The start position comes first in feedback but
// last in vibration, so the two orders must not be merged.
void encode(const TriggerEffect& e, std::uint8_t* out) {
    if (e.kind == TriggerEffect::Kind::feedback) {
        out[0] = kModeFeedback;
        out[1] = byte(e.startPosition);
        out[2] = byte(e.strength);
    } else {
        out[0] = kModeVibration;
        out[1] = byte(e.frequency);
        out[2] = byte(e.amplitude);
        out[3] = byte(e.startPosition);
    }
}

}  // namespace

TriggerEffect TriggerEffect::feedback(float startPosition, float strength) {
    TriggerEffect e;
    e.kind = Kind::feedback;
    e.startPosition = startPosition;
    e.strength = strength;
    return e;
}

TriggerEffect TriggerEffect::vibration(float startPosition, float amplitude, float frequency) {
    TriggerEffect e;
    e.kind = Kind::vibration;
    e.startPosition = startPosition;
    e.amplitude = amplitude;
    e.frequency = frequency;
    return e;
}

std::vector<std::uint8_t> dualSenseEffectPacket(const TriggerEffect& left, const TriggerEffect& right) {
    std::vector<std::uint8_t> packet(kPacketSize, 0);
    // Both bits are set in every packet, so a default effect replaces what its trigger had.
    packet[0] = kEnableRightTrigger | kEnableLeftTrigger;
    encode(right, packet.data() + kRightTrigger);
    encode(left, packet.data() + kLeftTrigger);
    return packet;
}

}  // namespace sorvanne::platform

/*
 * Merges the keys held down and the pads' combined state into one frame of driving controls.
 * keyboardFrame builds a frame from two key sets alone; poll then joins it with the pad state,
 * taking the larger of two strengths and either of two switches. prevKeys carries the last key set
 * from one poll to the next, so polling twice with the same keys loses the key presses that the
 * first call reported.
 */
#include "input/GameInput.h"

#include "input/Controllers.h"

#include <algorithm>
#include <cmath>

namespace sorvanne {
namespace {

enum Key : std::uint16_t {
    kA = 0, kS = 1, kD = 2, kX = 7, kV = 9, kQ = 12, kW = 13, kE = 14, kR = 15,
    kN = 45, kSpace = 49, kLeftShift = 56, kLeft = 123, kRight = 124, kDown = 125, kUp = 126,
};

bool down(const KeySet& keys, std::uint16_t code) { return keys.count(code) > 0; }

}  // namespace

GameInput::Frame keyboardFrame(const KeySet& keys, const KeySet& prevKeys) {
    auto any = [&](std::uint16_t a, std::uint16_t b) { return down(keys, a) || down(keys, b); };
    auto fresh = [&](std::uint16_t code) { return down(keys, code) && !down(prevKeys, code); };
    GameInput::Frame f;
    f.driver.gas = any(kW, kUp) ? 1.0f : 0.0f;
    f.driver.brake = any(kS, kDown) ? 1.0f : 0.0f;
    // Opposite keys cancel: right and left held together give 1 - 1 = 0, so neither side steers.
    const float steer = (any(kD, kRight) ? 1.0f : 0.0f) - (any(kA, kLeft) ? 1.0f : 0.0f);
    f.driver.steerLeft = std::max(-steer, 0.0f);
    f.driver.steerRight = std::max(steer, 0.0f);
    f.driver.handBrake = down(keys, kSpace) ? 1.0f : 0.0f;
    f.driver.nos = any(kN, kLeftShift);
    f.driver.lookBack = down(keys, kX);
    f.driver.shiftUp = down(keys, kE);
    f.driver.shiftDown = down(keys, kQ);
    f.reset = fresh(kR);
    f.nextCamera = fresh(kV);
    return f;
}

GameInput& GameInput::shared() {
    static GameInput instance;
    return instance;
}

GameInput::Frame GameInput::poll(const KeySet& keys) {
    Controllers& pads = Controllers::shared();
    pads.start();
    return poll(keys, pads.poll());
}

GameInput::Frame GameInput::poll(const KeySet& keys, const PadState& pad) {
    const Frame k = keyboardFrame(keys, prevKeys);
    Frame f;
    f.driver.gas = std::max(k.driver.gas, pad.gas);
    f.driver.brake = std::max(k.driver.brake, pad.brake);
    f.driver.handBrake = std::max(pad.handBrake, k.driver.handBrake);
    // The keyboard wins a tie with the pad's steering.
    const float keySteer = k.driver.steerRight - k.driver.steerLeft;
    // The larger deflection wins whole, with no sum: pad 0.4 against no key gives 0.4, but against
    // a held left key gives -1.
    const float steer = std::fabs(keySteer) < std::fabs(pad.steer) ? pad.steer : keySteer;
    f.driver.steerLeft = std::max(-steer, 0.0f);
    f.driver.steerRight = std::max(steer, 0.0f);
    f.driver.nos = k.driver.nos || pad.nos;
    f.driver.shiftUp = k.driver.shiftUp || pad.shiftUp;
    f.driver.shiftDown = k.driver.shiftDown || pad.shiftDown;
    f.driver.lookBack = k.driver.lookBack || pad.lookBack;
    f.reset = k.reset || pad.reset;
    f.nextCamera = k.nextCamera || pad.nextCamera;
    f.prevCamera = pad.prevCamera;
    f.toggleFreeCamera = pad.toggleFreeCamera;
    // Both pending flags are only ever set here, so a press survives later polls until its reader
    // clears it. The frame has no photo field, which leaves pendingPhoto as that press's only
    // trace.
    if (pad.toggleFreeCamera) pendingToggle = true;
    if (pad.photo) pendingPhoto = true;
    prevKeys = keys;
    return f;
}

}  // namespace sorvanne

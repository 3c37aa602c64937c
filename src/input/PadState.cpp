/*
 * Joins the states of several pads into one, so that any of them can drive.
 */
#include "input/PadState.h"

#include <algorithm>
#include <cmath>

namespace sorvanne {

void PadState::merge(const PadState& other) {
    gas = std::max(gas, other.gas);
    brake = std::max(brake, other.brake);
    handBrake = std::max(handBrake, other.handBrake);
    // Magnitudes are compared but the signed value is taken: 0.3 merged with −0.8 steers −0.8.
    if (std::fabs(other.steer) > std::fabs(steer)) steer = other.steer;
    nos = nos || other.nos;
    lookBack = lookBack || other.lookBack;
    shiftUp = shiftUp || other.shiftUp;
    shiftDown = shiftDown || other.shiftDown;
    nextCamera = nextCamera || other.nextCamera;
    prevCamera = prevCamera || other.prevCamera;
    reset = reset || other.reset;
    toggleFreeCamera = toggleFreeCamera || other.toggleFreeCamera;
    photo = photo || other.photo;
}

}  // namespace sorvanne

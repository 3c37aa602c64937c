/*
 * Counts an engagement down and turns the time left into a torque share.
 */
#include "physics/Clutch.h"

#include <algorithm>

namespace sorvanne {

float Clutch::update(float dt) {
    if (time > 0) {
        time -= dt;
        if (state == State::engaging && time <= 0) {
            state = State::engaged;
            return 1;
        }
    }
    switch (state) {
        case State::engaged: return 1;
        case State::disengaged: return 0.25f;
        case State::engaging: break;
    }
    // An engagement of no length passes everything and avoids dividing by zero.
    if (engageTime <= 1e-6f) return 1;
    const float left = time / engageTime;
    if (left > 1) return 0.25f;
    // With half the time left, 1 - 0.75 · 0.5 gives 0.625.
    return 1 - 0.75f * std::max(left, 0.0f);
}

void Clutch::engage(float seconds) {
    state = State::engaging;
    time = engageTime = seconds;
}

}  // namespace sorvanne

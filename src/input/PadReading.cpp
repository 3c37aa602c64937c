/*
 * Detects button presses, shapes stick travel and numbers the pads.
 */
#include "input/PadReading.h"

#include <algorithm>
#include <cmath>

namespace sorvanne {

bool newlyPressed(ButtonMemory& prev, const std::string& name, bool down) {
    // A name not seen before starts as false, so a button already down fires at its first look.
    bool& was = prev[name];
    const bool fired = down && !was;
    was = down;
    return fired;
}

float deadZone(float value, float zone, float scale) {
    const float magnitude = std::fabs(value);
    if (magnitude < zone) return 0.0f;
    // With zone 0.2 and scale 0.8, −0.6 gives −0.5.
    return std::copysign(std::min((magnitude - zone) / scale, 1.0f), value);
}

PadIdentity newPadIdentity() {
    static PadIdentity next = 0;
    return ++next;
}

}  // namespace sorvanne

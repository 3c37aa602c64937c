#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

namespace sorvanne {

// Each pad remembers the last state of its named buttons; every consumer uses its own names
// ("menu.accept", "qr.accept", …), so each sees every press once.
using ButtonMemory = std::unordered_map<std::string, bool>;

// True when the button is down now and was not at the previous look under that name; the
// memory then holds the current state.
bool newlyPressed(ButtonMemory& prev, const std::string& name, bool down);

// 0 inside ±deadZone, else the travel beyond it divided by scale, capped at full travel.
float deadZone(float value, float deadZone, float scale);

// A pad's identity while it is connected, unique across both pad services; a pad that
// reconnects is a new pad with a new identity.
using PadIdentity = std::uint64_t;
PadIdentity newPadIdentity();

}  // namespace sorvanne

/*
 * Gives each race kind its text name, finds a kind by that name, and maps an event's kind onto the
 * one the HUD uses.
 */
#include "race/RaceHUD.h"

namespace sorvanne {
namespace {

// Indexed by the enum's integer value, so the order must follow RaceKind: drag is 2 and reads the
// third name.
constexpr std::array<std::string_view, 7> kNames = {"circuit",   "sprint",    "drag",   "knockout",
                                                    "speedtrap", "tollbooth", "pursuit"};

}  // namespace

std::string_view raceKindName(RaceKind kind) { return kNames[size_t(kind)]; }

std::optional<RaceKind> raceKindNamed(std::string_view name) {
    for (const RaceKind kind : kRaceKinds)
        if (raceKindName(kind) == name) return kind;
    return std::nullopt;
}

RaceKind raceKindOf(RaceEvent::Kind kind) {
    switch (kind) {
    case RaceEvent::Kind::sprint: return RaceKind::sprint;
    case RaceEvent::Kind::circuit: return RaceKind::circuit;
    case RaceEvent::Kind::knockout: return RaceKind::knockout;
    case RaceEvent::Kind::drag: return RaceKind::drag;
    case RaceEvent::Kind::speedtrap: return RaceKind::speedtrap;
    case RaceEvent::Kind::tollbooth: return RaceKind::tollbooth;
    case RaceEvent::Kind::challenge: return RaceKind::pursuit;
    }
    // Reached only by a value that no case lists.
    return RaceKind::sprint;
}

}  // namespace sorvanne

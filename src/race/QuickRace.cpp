/*
 * Looks an event up in a race system's database and starts it there as a quick race, returning
 * false when that fails.
 */
#include "race/QuickRace.h"

#include "core/Warn.h"
#include "race/RaceSystem.h"

namespace sorvanne::QuickRace {

bool start(const std::string& eventID, RaceSystem* system) {
    if (!system) system = RaceSystem::shared().get();
    const RaceEvent* event = system ? system->db->event(eventID) : nullptr;
    if (!event) {
        warn("Carrera rápida: no existe la prueba " + eventID);
        return false;
    }
    // The found pointer reaches into the database's list; the copy stands alone.
    const RaceEvent copy = *event;
    return system->start(copy, RaceContext::quickRace, std::nullopt, {}, nullptr) != nullptr;
}

}  // namespace sorvanne::QuickRace

#pragma once

// A single race outside the career, started by its event id (the command line's --race).

#include <string>

namespace sorvanne {

class RaceSystem;

namespace QuickRace {

// Starts the event as a quick race on `system` (none: the shared race system); false after saying
// so on standard error when there is no race system or no such event, or when it could not be set up.
bool start(const std::string& eventID, RaceSystem* system);

}  // namespace QuickRace
}  // namespace sorvanne

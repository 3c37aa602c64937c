/*
 * Turns an event and its racers into the set-up a human's HUD opens with, and drives the start
 * countdown. The countdown is stepped with the time of its phase until it returns true; taking it
 * off the HUDs is a separate call.
 */
#include "race/RaceHUDFeed.h"

#include <algorithm>
#include <cmath>

namespace sorvanne::RaceHUDFeed {

double timeLimit(const RaceEvent& event) { return event.timeLimit > 0 ? double(event.timeLimit) : kDefaultTimeLimit; }

int shiftLight(std::optional<int> quality) {
    if (!quality) return 0;
    return *quality == 0 ? 3 : *quality;
}

RaceHUDSetup setup(const RaceEvent& event, int laps, const std::vector<RaceRacer>& racers, int humanIndex) {
    RaceHUDSetup s;
    s.kind = raceKindOf(event.kind);
    s.laps = std::max(laps, 1);
    for (const RaceRacer& racer : racers) s.racers.push_back({racer.name, racer.humanIndex == humanIndex, false, 0, 0, 0});
    s.eventName = event.eventId;
    // A challenge without a finish hides the minimap; other events show it.
    s.showMinimap = !(event.kind == RaceEvent::Kind::challenge && !event.finish);
    if (event.kind == RaceEvent::Kind::tollbooth) {
        s.timeLimit = std::max(1.0, double(event.timeLimit));
        s.checkpointCount = int(event.checkpoints.size());
    } else if (event.kind == RaceEvent::Kind::speedtrap) {
        s.checkpointCount = int(event.speedtraps.size());
    }
    return s;
}

bool Countdown::step(double phaseTime, const std::vector<RaceHUD*>& huds,
                     const std::function<void(const std::string&)>& log) {
    // NaN counts as 0, which keeps the integer cast below defined. At 1.4 s the whole part is 1,
    // so 2 is due.
    const double t = std::isnan(phaseTime) ? 0.0 : std::clamp(phaseTime, 0.0, double(kCountdownFrom));
    const double whole = std::trunc(t);
    const int due = kCountdownFrom - int(whole);
    if (due != shown) {
        shown = due;
        for (RaceHUD* hud : huds) hud->showCountdown(std::max(due, 0));
        if (due > 0) log("  cuenta atrás " + std::to_string(due));
    }
    // Negated so that a NaN time keeps the countdown waiting instead of starting the race.
    if (!(phaseTime >= kCountdownFrom)) return false;
    for (RaceHUD* hud : huds) hud->showCountdown(0);
    log("  ¡YA!");
    return true;
}

void Countdown::clear(const std::vector<RaceHUD*>& huds) {
    for (RaceHUD* hud : huds) hud->showCountdown(-1);
}

}  // namespace sorvanne::RaceHUDFeed

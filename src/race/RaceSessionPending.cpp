// Placeholders of the progress rules and the input filter until their real bodies land: the
// course is not followed, gates never pass and the controls reach the car unchanged.
#include "race/RaceSession.h"

#include "race/RaceStandings.h"
#include "vehicle/Car.h"

namespace sorvanne {

// Holds the small state changes of racers and race that the other steps build on. finish() and
// dnf() mark a racer, and enterFinishing() moves the phase on from racing alone, so repeated calls
// change nothing. ranking() leaves the order to the standings, and makeAutoDriver() keeps one
// driver per racer.
void RaceSession::track(RaceRacer& racer, float) {
    if (racer.car) racer.lastPos = racer.car->position;
}
bool RaceSession::crossesGate(const RaceMarker&, glm::vec3, glm::vec3) { return false; }
void RaceSession::passGate(RaceRacer&, int) {}
void RaceSession::finish(RaceRacer& racer) {
    if (racer.finished) return;
    racer.finished = true;
    // Fixed by the first call only; the check above keeps a repeat from moving the time.
    racer.finishTime = clock;
}
void RaceSession::enterFinishing() {
    if (phase != Phase::racing) return;
    phase = Phase::finishing;
    // The count takes in racers who are already out, so a race that began with two cars still
    // holds for 6 seconds.
    finishHold = event.kind == RaceEvent::Kind::drag || racers.size() == 1 ? 1.5 : 6.0;
}
void RaceSession::dnf(RaceRacer& racer, const std::string& reason) {
    // The first verdict stands: a finisher cannot be disqualified later, and a second reason does
    // not replace the first.
    if (racer.finished || racer.knockedOut || racer.dnf) return;
    racer.dnf = true;
    racer.dnfReason = reason;
}
void RaceSession::checkHumans() {}
std::vector<RaceRacer*> RaceSession::ranking() { return RaceStandings::ranking(racers, event.rankByPoints); }
void RaceSession::resetRacer(RaceRacer&) {}
void RaceSession::others(const RaceRacer&, std::vector<RaceDriver::Other>& out) const { out.clear(); }
std::vector<RaceMarker> RaceSession::wanderGates(RoadNet&, const RaceMarker& from, float) { return {from}; }

void RaceSession::filter(RaceRacer&, DriverInput&, bool& reset, float) { reset = false; }
RaceDriver& RaceSession::makeAutoDriver(RaceRacer& racer) {
    // Unlike the grid's opponents, this driver gets no player car to refer to and default catch-up
    // settings.
    if (!racer.autoDriver)
        racer.autoDriver = std::make_shared<RaceDriver>(*racer.car, route, 0.75f, RaceCatchUpParams{}, 0.0f,
                                                        event.kind == RaceEvent::Kind::drag, nullptr, 1.0f);
    return *racer.autoDriver;
}
void RaceSession::autoShift(RaceRacer&, DriverInput&) {}
void RaceSession::dragAssist(RaceRacer&, DriverInput&, float) {}
void RaceSession::resolveCarContacts() {}

}  // namespace sorvanne

// What a running race tells its humans' HUDs, the results it settles and the cars it hands the
// engine to draw.
#include "race/RaceSession.h"

#include "race/RaceStandings.h"
#include "race/RaceSystem.h"
#include "vehicle/Car.h"

#include <algorithm>

namespace sorvanne {

// Carries the state of the race out to its viewers: the HUD of each human, the results table and
// the engine's list of cars to draw. updateHUD() first writes the standings into every racer's
// position, because the HUD calls after it read them. showResults() moves the phase on before it
// settles the race, then leaves the closing to end(), either at once or when the table is left.
void RaceSession::updateHUD() {
    const std::vector<RaceRacer*> ranked = ranking();
    for (size_t i = 0; i < ranked.size(); ++i) ranked[i]->position = int(i + 1);

    const int count = int(racers.size());
    const float length = routeLength();
    const bool lapRace = event.isLapRace();
    const bool showGate = !openChallenge();
    for (const size_t index : humanOrder) {
        RaceRacer& human = racers[index];
        RaceHUD* view = hud(human);
        if (!view) continue;
        view->setPosition(human.position, count);
        // The lap being driven is one more than those completed; the cap keeps a racer who has
        // done 3 of 3 laps at 3 instead of 4.
        view->setLap(std::min(human.lapsCompleted + 1, laps), laps);
        // A toll-booth race shows the time left, the other kinds the race clock. The lap time is
        // the clock since the lap began: at 95 s with lapStart 60 it reads 35.
        view->setTimer(event.kind == RaceEvent::Kind::tollbooth ? human.timeRemaining : clock,
                       lapRace ? std::optional<double>(clock - human.lapStart) : std::nullopt, human.bestLap);
        // Progress of 1500 m on a 6000 m route gives 25. An empty route has length 0 and must not
        // be divided by.
        view->setProgress(length > 0 ? std::min(human.progress / length, 1.0f) * 100 : 0.0f);

        std::vector<RaceHUDRacer> board;
        board.reserve(ranked.size());
        // Gaps are relative to the human who sees the board: with that human at 300 m, a racer at
        // 320 m gets +20 and one at 250 m gets -50. Racers who are out stay listed, but flagged.
        for (const RaceRacer* racer : ranked)
            board.push_back({racer->name, racer == &human, racer->knockedOut || racer->dnf,
                             racer->progress - human.progress, racer->position, 0});
        view->setRacers(board);

        std::vector<glm::vec3> blips;
        blips.reserve(racers.size());
        for (const RaceRacer& racer : racers)
            if (&racer != &human) blips.push_back(racer.car->position);
        view->setRacerBlips(blips);

        // An index below 0 or past the last gate clears the marker, as does an empty gate list.
        if (showGate && human.nextGate >= 0 && size_t(human.nextGate) < gates.size()) {
            const std::vector<float>& p = gates[size_t(human.nextGate)].marker.pos;
            view->setNextCheckpoint(glm::vec3(p.size() > 0 ? p[0] : 0.0f, p.size() > 1 ? p[1] : 0.0f,
                                              p.size() > 2 ? p[2] : 0.0f));
        } else {
            view->setNextCheckpoint(std::nullopt);
        }
        if (event.kind == RaceEvent::Kind::drag) view->setDrag(RaceHUDFeed::shiftLight(human.shiftQuality), human.engineTemp);
        if (event.kind == RaceEvent::Kind::speedtrap)
            view->setSpeedtrap(human.speedtrapTotal(), int(human.speedtrapSpeeds.size()), int(event.speedtraps.size()));
    }
}

void RaceSession::hudAll(const std::string& text) {
    for (RaceHUD* view : huds()) view->showMessage({RaceHUDMessage::Custom{text}});
}

void RaceSession::showResults() {
    // Setting the phase right after this check makes a second call return here, so a race is
    // settled once.
    if (phase != Phase::racing && phase != Phase::finishing) return;
    phase = Phase::results;
    if (script && script->state() == "racing") script->enter("postrace");
    const RaceStandings::Settlement settled =
        RaceStandings::settle(racers, event, context, clock, routeLength(), milestoneValue, log);
    // The race ends when the player leaves its results, if it is still there by then; without a
    // front end there is no table to leave and it ends at once.
    if (system.host.showResults) {
        // The front end may hold the callback for as long as it likes: the weak pointer does not
        // keep the session alive, and a call after its destruction does nothing. The outcome is
        // copied in because settled is gone by then.
        std::weak_ptr<RaceSession> weak = weak_from_this();
        const auto leave = [weak, outcome = settled.outcome] {
            if (const auto session = weak.lock()) session->end(outcome);
        };
        // True means the table is up and end() waits for the callback; false falls through to the
        // immediate end.
        if (system.host.showResults(settled.results, leave)) return;
    }
    end(settled.outcome);
}

void RaceSession::updateRacerDraw() {
    if (!system.host.extraCars) return;
    if (!drawnCars_) drawnCars_ = system.host.extraCars->add({});
    std::vector<SceneCar>* cars = drawnCars_.get();
    size_t used = 0;
    for (const RaceRacer& racer : racers) {
        if (racer.humanIndex) continue;
        // Entries are reused from frame to frame. The list grows before the reference below is
        // taken, since growth can move its elements.
        if (used == cars->size()) cars->emplace_back();
        SceneCar& drawn = (*cars)[used++];
        const Car& car = *racer.car;
        const auto parts = car.partMatrices();
        drawn.mesh = car.mesh;
        drawn.parts.assign(parts.begin(), parts.end());
        drawn.shadow = car.shadowMatrix();
    }
    // Drops entries left from a larger field: after 3 opponents, a frame with 2 leaves used at 2
    // and removes the third.
    cars->resize(used);
}

}  // namespace sorvanne

// The field of a race on its start grid.
#include "race/RaceSession.h"

#include "core/Warn.h"
#include "race/RaceGrid.h"
#include "race/RaceSystem.h"
#include "vehicle/Car.h"

#include <algorithm>
#include <cmath>

namespace sorvanne {

// Builds the starting field: each car is set on its grid slot and entered in racers, then measured
// against the route, and lastly given its rolling start or drag lane. The passes depend on that
// order, as the lane choice reads the lateral offset that the projection pass stores. Without a
// player car it returns false before racers is touched. orderHumans() lists the humans before the
// steps that go through them.
bool RaceSession::setupRacers(const RaceMarker& start, std::optional<int> requested) {
    const std::shared_ptr<Car> playerCar = system.host.playerCar ? system.host.playerCar() : nullptr;
    if (!playerCar) {
        warn("Carreras: sin coche del jugador");
        return false;
    }
    const size_t wanted = RaceGrid::opponentCount(event, requested);
    // The cut falls on the end of the event's list, since the loop below takes opponents from
    // index 0 up.
    const size_t opponentCount = std::min(wanted, RaceGrid::kMaxGridOpponents);
    if (opponentCount < wanted)
        warn("Carreras: " + system.db->entryName(event) + " trae " + std::to_string(wanted) +
             " rivales: la parrilla monta los " + std::to_string(opponentCount) + " primeros");
    const RaceRoute::Point head = route.sample(0);
    // The angle is measured from +x in the ground plane, so a route that sets off along (0, 1)
    // gives about 1.57 rad.
    const float yaw = std::atan2(head.tangent.y, head.tangent.x);
    const float half = RaceGrid::halfSpacing(head.left, head.right);
    // The player takes the last slot: 3 opponents and 1 extra human make n 5, with the opponents
    // on 0 to 2, the extra human on 3 and the player on 4.
    const int n = int(opponentCount + options.humans.size() + 1);
    const glm::vec3 marker(start.pos.size() > 0 ? start.pos[0] : 0.0f, start.pos.size() > 1 ? start.pos[1] : 0.0f,
                           start.pos.size() > 2 ? start.pos[2] : 0.0f);
    const auto place = [&](Car& car, int slot) {
        car.place(RaceGrid::slot(slot, n, marker, head.tangent, half), yaw, ground(), 3);
    };

    racers.clear();
    racers.reserve(size_t(n));
    const RaceCatchUpParams catchUp = RaceGrid::catchUp(event, options.catchUp);
    const bool drag = event.kind == RaceEvent::Kind::drag;
    for (size_t i = 0; i < opponentCount; ++i) {
        const RaceOpponent& opponent = event.opponents[i];
        std::string passedOver;
        const std::shared_ptr<Car> car = system.opponentCar(opponent, event, &passedOver);
        if (!passedOver.empty())
            warn("Carreras: " + system.db->entryName(event) + ".opponents[" + std::to_string(i) + "] «" +
                 opponent.name + "»: " + passedOver);
        if (!car) continue;  // its slot stays empty
        // Slots go by event index, not by place in racers: if opponent 1 has no car, opponent 2
        // still stands on slot 2 but becomes racers[1].
        place(*car, int(i));
        const float skill =
            RaceGrid::skill(opponent, context == RaceContext::quickRace, system.quickRaceDifficulty, catchUp.enabled);
        RaceRacer& racer =
            racers.emplace_back(RaceGrid::opponentName(opponent, *system.db, system.host.feString), false, car, opponent);
        racer.driver = std::make_shared<RaceDriver>(*car, route, skill, catchUp, 0.0f, drag, playerCar.get(),
                                                    opponent.minPerformance.value_or(0.0f));
    }
    for (size_t j = 0; j < options.humans.size(); ++j) {
        const QuickRaceOptions::Human& human = options.humans[j];
        place(*human.car, int(opponentCount + j));
        racers.emplace_back(human.name, false, human.car, std::nullopt).humanIndex = int(j + 1);
    }
    place(*playerCar, n - 1);
    racers.emplace_back(system.playerName, true, playerCar, std::nullopt);

    orderHumans();

    for (RaceRacer& racer : racers) {
        const RaceRoute::Projection on = route.project(racer.car->position, 0, 0, 120);
        racer.progress = on.dist;
        racer.lateral = on.lateral;
        // Gives lastPos a real position before track() first runs.
        racer.lastPos = racer.car->position;
        if (racer.driver) racer.driver->laneOffset = RaceGrid::laneOffset(on.lateral, head.left, head.right);
    }

    if (const std::optional<float> speed = RaceGrid::rollingStartSpeed(event)) {
        for (RaceRacer* human : humans()) RaceGrid::startRolling(*human->car, *speed);
    }
    if (drag) {
        dragLanes = RaceGrid::dragLanes(head.left, head.right);
        for (RaceRacer* human : humans()) {
            human->dragLane = RaceGrid::nearestLane(dragLanes, human->lateral);
            // Gear changes of a human's drag car are not left to the automatic box; a car without
            // a physics vehicle has no engine to switch over.
            if (human->car->vehicle) human->car->vehicle->engine.automatic = false;
        }
    }
    return true;
}

// Stores indices rather than pointers, so a reallocation of racers does no harm, but an insertion
// or removal ahead of a human makes its index name another racer until this runs again.
void RaceSession::orderHumans() {
    humanOrder.clear();
    for (size_t i = 0; i < racers.size(); ++i)
        if (racers[i].humanIndex) humanOrder.push_back(i);
    std::stable_sort(humanOrder.begin(), humanOrder.end(),
                     [this](size_t a, size_t b) { return *racers[a].humanIndex < *racers[b].humanIndex; });
}

}  // namespace sorvanne

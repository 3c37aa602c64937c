#include "race/RaceSession.h"

#include "ai/AIWorld.h"
#include "core/Warn.h"
#include "race/RaceSystem.h"

#include <algorithm>
#include <cstdio>

namespace sorvanne {
namespace {

// The gates the route is laid through: the event's, or a wander when it has none.
std::vector<RaceMarker> courseMarkers(RoadNet& net, const RaceEvent& event, const RaceMarker& start) {
    std::vector<RaceMarker> markers = RaceCourse::gateMarkers(event);
    if (markers.empty()) return RaceSession::wanderGates(net, start, RaceSession::kWanderMeters);
    return markers;
}

void printLine(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

}  // namespace

std::shared_ptr<RaceSession> RaceSession::create(RaceSystem& system, const RaceEvent& event, RaceContext context,
                                                 std::optional<int> opponents, QuickRaceOptions options) {
    AIWorld* world = system.host.ai ? system.host.ai() : nullptr;
    RoadNet* net = world ? &world->net : system.host.roads;
    if (!net || !system.host.ground) {
        warn("Carreras: sin red de carreteras (roads.json)");
        return nullptr;
    }
    const RaceMarker* start = RaceCourse::startMarker(event);
    if (!start) {
        warn("Carreras: " + event.id + " sin salida");
        return nullptr;
    }
    const RaceMarker startCopy = *start;
    auto session = std::make_shared<RaceSession>(system, event, context, std::move(options), *net, startCopy);
    if (!session->setupRacers(startCopy, opponents)) return nullptr;
    return session;
}

RaceSession::RaceSession(RaceSystem& system_, const RaceEvent& event_, RaceContext context_, QuickRaceOptions options_,
                         RoadNet& net, const RaceMarker& start)
    : system(system_), event(event_), context(context_), options(std::move(options_)),
      laps(RaceCourse::laps(event, options.laps)), barriers(system.world.lines(&event.barriers)),
      route(net, barriers, start, courseMarkers(net, event, start), laps),
      log(system.log ? system.log : std::function<void(const std::string&)>(printLine)) {
    if (!RaceCourse::gateMarkers(event).empty())
        gates = RaceCourse::gates(event, laps, route.gateDistances, route.length());
}

RaceHUD* RaceSession::hud(const RaceRacer& racer) const {
    if (!racer.humanIndex || !system.playerHUDs) return nullptr;
    const auto& list = *system.playerHUDs;
    const int index = *racer.humanIndex;
    return index >= 0 && size_t(index) < list.size() ? list[size_t(index)].get() : nullptr;
}

std::vector<RaceRacer*> RaceSession::humans() {
    std::vector<RaceRacer*> list;
    list.reserve(humanOrder.size());
    for (const size_t i : humanOrder) list.push_back(&racers[i]);
    return list;
}

RaceRacer* RaceSession::player() {
    for (RaceRacer& racer : racers)
        if (racer.isPlayer) return &racer;
    return nullptr;
}

bool RaceSession::setupRacers(const RaceMarker&, std::optional<int>) { return false; }

AIWorld* RaceSession::ai() const { return system.host.ai ? system.host.ai() : nullptr; }

PhysicsGround& RaceSession::ground() const { return *system.host.ground; }

}  // namespace sorvanne

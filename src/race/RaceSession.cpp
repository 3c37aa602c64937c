/*
 * Takes one race from creation to its outcome. create checks what the host offers and builds the
 * racers, begin changes the shared world and opens the HUDs and the script, and update then moves
 * the phase forward frame by frame: countdown, racing, finishing, results. In a frame the cars
 * move first, then come contacts, tracking and the script, and only then the rules of the phase.
 * end puts the world back and hands over the outcome, and does so once; begin must run once too,
 * as the overrides it opens may not be opened twice.
 */
#include "race/RaceSession.h"

#include "ai/AIWorld.h"
#include "ai/PoliceManager.h"
#include "core/TextFormat.h"
#include "core/Warn.h"
#include "race/RaceStandings.h"
#include "race/RaceSystem.h"
#include "vehicle/Car.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

namespace sorvanne {
namespace {

// The gates the route is laid through: the event's, or a wander when it has none.
std::vector<RaceMarker> courseMarkers(RoadNet& net, const RaceEvent& event, const RaceMarker& start) {
    std::vector<RaceMarker> markers = RaceCourse::gateMarkers(event);
    if (markers.empty()) return RaceSession::wanderGates(net, start, RaceSession::kWanderMeters);
    return markers;
}

glm::vec3 markerPoint(const RaceMarker& marker) {
    const std::vector<float>& p = marker.pos;
    return {p.size() > 0 ? p[0] : 0.0f, p.size() > 1 ? p[1] : 0.0f, p.size() > 2 ? p[2] : 0.0f};
}

// Such a racer no longer competes, though the frame loop still drives its car.
bool out(const RaceRacer& racer) { return racer.finished || racer.knockedOut || racer.dnf; }

}  // namespace

std::shared_ptr<RaceSession> RaceSession::create(RaceSystem& system, const RaceEvent& event, RaceContext context,
                                                 std::optional<int> opponents, QuickRaceOptions options) {
    AIWorld* world = system.host.ai ? system.host.ai() : nullptr;
    RoadNet* net = world ? &world->net : system.host.roads;
    if (!net) {
        warn("Carreras: sin red de carreteras (roads.json)");
        return nullptr;
    }
    // ground() dereferences this pointer without a test, so no session may exist without it.
    if (!system.host.ground) {
        warn("Carreras: sin suelo donde poner los coches");
        return nullptr;
    }
    const RaceMarker* start = RaceCourse::startMarker(event);
    if (!start) {
        warn("Carreras: " + event.id + " sin salida");
        return nullptr;
    }
    const RaceMarker startCopy = *start;
    auto session = std::make_shared<RaceSession>(system, event, context, std::move(options), *net, startCopy);
    // A session that fails here has not begun, so there are no overrides to undo.
    if (!session->setupRacers(startCopy, opponents)) return nullptr;
    return session;
}

// The route reads laps and barriers while it is built, so those members must be declared before it
// in the class; the order of this list doesn't decide that.
RaceSession::RaceSession(RaceSystem& system_, const RaceEvent& event_, RaceContext context_, QuickRaceOptions options_,
                         RoadNet& net, const RaceMarker& start)
    : system(system_), event(event_), context(context_), options(std::move(options_)),
      laps(RaceCourse::laps(event, options.laps)), barriers(system.world.lines(&event.barriers)),
      route(net, barriers, start, courseMarkers(net, event, start), laps),
      log(system.log ? system.log : std::function<void(const std::string&)>(report)) {
    const std::vector<RaceMarker> markers = RaceCourse::gateMarkers(event);
    // A wander keeps its gate list empty: the route is laid through markers made up for it, but
    // the race has no gates to pass.
    if (!markers.empty()) gates = RaceCourse::gates(event, laps, route.gateDistances, route.length());
    // What the route's bounds leave out of the event's course, told once a race.
    const std::string entry = "Carreras: " + system.db->entryName(event) + ": ";
    if (const int64_t asked = RaceCourse::askedLaps(event, options.laps); asked > laps)
        warn(entry + std::to_string(asked) + " vueltas de " + std::to_string(markers.size()) +
             " puertas pasan de lo que traza la ruta: se corren " + std::to_string(laps));
    if (gates.size() > route.gateDistances.size())
        warn(entry + "la ruta traza " + std::to_string(route.gateDistances.size()) + " de las " +
             std::to_string(gates.size()) + " puertas; las demás se miden al final de la ruta");
    if (!barriers.skipped.empty()) warn("Carreras: " + system.db->fileName + ": " + barriers.skipped);
    // Reset zones need x and y, speed traps x, y and z; one without them is never reached.
    std::string unplaced;
    const auto check = [&unplaced](const std::vector<float>& pos, size_t need, const std::string& where) {
        if (pos.size() < need) unplaced += (unplaced.empty() ? "" : ", ") + where;
    };
    for (size_t i = 0; i < event.resets.size(); ++i) check(event.resets[i].pos, 2, "resets[" + std::to_string(i) + "]");
    if (event.kind == RaceEvent::Kind::speedtrap)
        for (size_t i = 0; i < event.speedtraps.size(); ++i)
            check(event.speedtraps[i].pos, 3, "speedtraps[" + std::to_string(i) + "]");
    if (!unplaced.empty()) warn(entry + unplaced + " sin todas sus coordenadas: la carrera no los tiene en cuenta");
}

void RaceSession::begin() {
    AIWorld* world = ai();
    // Runs before the script and the forced pursuit can touch the police, so what it saves is the
    // state from before the race.
    overrides.open(event, {options.traffic, options.police}, system.world, world ? world->police.get() : nullptr);
    if (world) statsAtStart = world->stats;

    if (system.host.driverFilters) {
        // The filter holds the session weakly: a strong pointer would keep it alive for as long as
        // the filter is registered, and the session itself holds the registration.
        std::weak_ptr<RaceSession> weak = weak_from_this();
        filter_ = system.host.driverFilters->add([weak](DriverInput& input, bool& reset, float dt) {
            if (const auto session = weak.lock())
                if (RaceRacer* racer = session->player()) session->filter(*racer, input, reset, dt);
        });
    }

    for (RaceRacer* human : humans()) {
        RaceHUD* view = hud(*human);
        if (!view) continue;
        view->beginRace(RaceHUDFeed::setup(event, laps, racers, *human->humanIndex));
        if (!openChallenge()) view->setRoute(route.minimapPoints());
    }
    logDebugCourse();

    for (RaceRacer* human : humans()) human->timeRemaining = RaceHUDFeed::timeLimit(event);
    // Attached before either branch below, so the script sees prerace ahead of racing even when
    // there is no countdown.
    attachScript();
    if (script) script->enter("prerace");
    if (!event.doCountdown || event.rollingStart || event.kind == RaceEvent::Kind::challenge) {
        startRacing();
    } else {
        phase = Phase::countdown;
        phaseTime = 0;
    }
    log(RaceCourse::openingLine(event, racers.size(), route, gates.size(), barriers.lines.size()));
}

void RaceSession::logDebugCourse() {
    if (std::getenv("SORVANNE_DEBUG_LEGS")) {
        float lastDist = 0;
        // Without a start marker the first gate is measured from itself, so its straight distance
        // is 0.
        glm::vec3 last = event.start ? markerPoint(*event.start)
                         : gates.empty() ? glm::vec3(0.0f)
                                         : markerPoint(gates.front().marker);
        for (const RaceCourse::Gate& gate : gates) {
            const glm::vec3 at = markerPoint(gate.marker);
            log(format("  tramo → %s: ruta %.0f m · recta %.0f m", gate.marker.name.value_or("?").c_str(),
                       double(gate.dist - lastDist), double(glm::length(at - last))));
            lastDist = gate.dist;
            last = at;
        }
    }
    if (const char* value = std::getenv("SORVANNE_DEBUG_ROUTE")) {
        char* end = nullptr;
        double from = std::strtod(value, &end);
        // Only a value that reads whole as a number moves the start: "100x" is no number.
        if (end == value || *end != '\0' || !std::isfinite(from)) from = 0;
        // Counted, not summed: at a distance where 8 m is lost in rounding the sum would not move.
        for (int i = 0; i * 8 < 200; ++i) {
            // Gives 25 samples, 0 to 192 m past the start value; sample clamps, so those past the
            // end repeat the last point.
            const double s = from + 8.0 * i;
            const RaceRoute::Point p = route.sample(float(s));
            log(format("  ruta %.0f m: (%.1f, %.1f, %.1f) t (%.2f, %.2f) izq %.1f dcha %.1f", s, double(p.p.x),
                       double(p.p.y), double(p.p.z), double(p.tangent.x), double(p.tangent.y), double(p.left),
                       double(p.right)));
        }
    }
}

// An arrest is looked for before the dt test, so it counts even in a frame without time.
void RaceSession::update(float dt) {
    if (phase == Phase::racing && AIConfig::police) {
        AIWorld* world = ai();
        if (world && world->police && world->police->state == PoliceManager::State::busted)
            if (RaceRacer* racer = player()) dnf(*racer, "arrestado");
    }
    // Written as a negation so that a NaN dt is turned away along with zero and negative ones.
    if (!(dt > 0) || phase == Phase::done) return;
    phaseTime += dt;

    const RaceRacer* lead = player();
    const float playerProgress = lead ? lead->progress : 0.0f;
    const float length = routeLength();
    for (RaceRacer& racer : racers) {
        if (racer.humanIndex || !racer.driver) continue;
        RaceDriver& driver = *racer.driver;
        const bool running = !out(racer);
        if (running && phase == Phase::racing)
            driver.catchUpStep(dt, playerProgress, racer.progress, length, event.kind == RaceEvent::Kind::speedtrap);
        others(racer, scratchOthers);
        Car::Input input;
        // One flag marks cars whose race is over, the other the countdown; the comparison relies
        // on the later phases following finishing in the enum.
        input.driver = driver.drive(dt, racer.progress, racer.lateral, scratchOthers,
                                    phase >= Phase::finishing || !running, phase == Phase::countdown);
        racer.car->update(dt, input, ground());
        if (running && phase == Phase::racing &&
            (driver.stuckTime > kStuckLimit || racer.car->position.z < kFallLimit))
            resetRacer(racer);
    }
    // The same test for the player's car under autopilot, which the loop above skips because it
    // has a human index.
    if (autopilot && phase == Phase::racing) {
        RaceRacer* racer = player();
        if (racer && racer->autoDriver &&
            (racer->autoDriver->stuckTime > kStuckLimit || racer->car->position.z < kFallLimit)) {
            resetRacer(*racer);
            racer->autoDriver->resetState();
        }
    }
    // Contacts are settled once the cars have moved and before tracking, so progress is read from
    // the corrected positions.
    resolveCarContacts();
    for (RaceRacer& racer : racers) track(racer, dt);
    updateScript(dt);
    // Clears the request as it reads it, so the script ends the race once, and the phase step is
    // left out of that frame.
    if (std::exchange(scriptEndRequested, false)) {
        finishByScript();
        return;
    }

    switch (phase) {
    case Phase::countdown:
        // The rules first run in the next frame, as the switch has already chosen its case.
        if (countdown.step(phaseTime, huds(), log)) startRacing();
        break;
    case Phase::racing:
        clock += dt;
        rules(dt);
        // Once set, the grace runs down here whether or not racers are still on the road, then the
        // finish begins.
        if (humansGrace) {
            *humansGrace -= dt;
            if (*humansGrace <= 0) enterFinishing();
        }
        break;
    case Phase::finishing:
        clock += dt;
        finishHold -= dt;
        if (finishHold <= 0 || std::all_of(racers.begin(), racers.end(), out)) showResults();
        break;
    case Phase::results:
    case Phase::done: break;
    }
    // A race that ended in this frame has told its HUDs goodbye and handed its cars back.
    if (phase == Phase::done) return;
    updateHUD();
    updateRacerDraw();
}

// Reached from begin or from the countdown. The clock and the lap starts go to zero together, so
// the first lap time counts from the same moment.
void RaceSession::startRacing() {
    phase = Phase::racing;
    clock = 0;
    phaseTime = 0;
    if (script) script->enter("racing");
    for (RaceRacer& racer : racers) racer.lapStart = 0;
    RaceHUDFeed::Countdown::clear(huds());
    if ((event.kind == RaceEvent::Kind::challenge || event.pursuitRace) && ai()) {
        overrides.forcePursuit();
        pursuitStartTime = 0;
    }
}

void RaceSession::end(const RaceOutcome& outcome) {
    if (phase == Phase::done) return;
    // Set before anything is called, so a call back into end or abandon, from the script for one,
    // returns at once.
    phase = Phase::done;
    if (script && script->state() != "done") script->enter("done");
    if (system.host.fadeTo) system.host.fadeTo(0);
    filter_.reset();
    drawnCars_.reset();
    for (RaceRacer* human : humans())
        if (human->car->vehicle) human->car->vehicle->engine.automatic = true;
    // The world is restored before the starter's callback, which may begin another race.
    overrides.close();
    for (RaceHUD* view : huds()) view->endRace();
    // The starter may let go of the session from its callback.
    if (const auto done = std::exchange(onEnd, nullptr)) done(outcome);
}

void RaceSession::abandon() {
    if (phase == Phase::done) return;
    const RaceOutcome outcome = RaceStandings::abandoned(event, context, int(racers.size()));
    log("Carrera " + event.eventId + " abandonada");
    // Nothing of the session is used after this call, since the callback may release it.
    end(outcome);
}

// Humans without a HUD are skipped, so a place in this list need not be a human's index.
std::vector<RaceHUD*> RaceSession::huds() {
    std::vector<RaceHUD*> list;
    for (const size_t i : humanOrder)
        if (RaceHUD* view = hud(racers[i])) list.push_back(view);
    return list;
}

// Null for computer racers and for a human whose screen is not in the list, so callers test it.
RaceHUD* RaceSession::hud(const RaceRacer& racer) const {
    if (!racer.humanIndex) return nullptr;
    // Without the split screen's list the front end is the main player's HUD.
    if (!system.playerHUDs) return *racer.humanIndex == 0 && system.host.hud ? system.host.hud() : nullptr;
    const auto& list = *system.playerHUDs;
    const int index = *racer.humanIndex;
    return index >= 0 && size_t(index) < list.size() ? list[size_t(index)].get() : nullptr;
}

// The pointers lead into racers and should not be kept past a change to that list.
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

AIWorld* RaceSession::ai() const { return system.host.ai ? system.host.ai() : nullptr; }

PhysicsGround& RaceSession::ground() const { return *system.host.ground; }

}  // namespace sorvanne

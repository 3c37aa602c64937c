/*
 * Keeps one shared race service tied to an engine's identity and decides what each frame does with
 * it. A live session takes the whole frame; otherwise the player's car is tested against the
 * engage zones, and a fresh press of accept inside one leads to the start of a career race.
 * Starting a race hooks its end back into this object, which lets go of the session first and then
 * passes the outcome to the starter and, for career races, to the career. Attaching replaces
 * another engine's service, and detaching abandons a running race before the shared pointer is
 * cleared.
 */
#include "race/RaceSystem.h"

#include "core/GameData.h"
#include "core/Warn.h"
#include "input/Controllers.h"
#include "vehicle/CarPreset.h"

#include <cmath>
#include <cstdio>

namespace sorvanne {
namespace {

constexpr uint16_t kReturn = 36, kKeypadEnter = 76;

}  // namespace

std::shared_ptr<RaceSystem>& RaceSystem::shared() {
    static std::shared_ptr<RaceSystem> instance;
    return instance;
}

std::shared_ptr<RaceSystem> RaceSystem::attach(const Host& host) {
    std::shared_ptr<RaceSystem>& current = shared();
    // A repeated attach for the same engine keeps the running session and ignores the callbacks in
    // the new host.
    if (current && current->host.engine == host.engine) return current;
    auto db = RaceDatabase::load(*host.data);
    // A failed load returns before the assignment, so the service shared until now stays in place.
    if (!db) return nullptr;
    current = std::make_shared<RaceSystem>(host, db);
    report("Carreras: " + std::to_string(db->events.size()) + " pruebas · " + std::to_string(db->bins.size()) + " bins · " +
           std::to_string(db->milestones.size()) + " hitos · " + std::to_string(db->barrierGroups.size()) +
           " grupos de vallas");
    return current;
}

void RaceSystem::detach(const void* engine) {
    std::shared_ptr<RaceSystem>& current = shared();
    // A late detach from an engine that has already been replaced must not drop its successor's
    // service.
    if (!current || current->host.engine != engine) return;
    // While the engine still stands, so the race can put back what it changed.
    if (current->session) current->session->abandon();
    // Another holder of the pointer can keep the object alive past this, so the abandon above does
    // not rely on the destructor.
    current.reset();
}

// The world is built from the members, not the moved-from parameters; this works because host and
// db are declared before world.
RaceSystem::RaceSystem(Host host_, std::shared_ptr<const RaceDatabase> db_)
    : host(std::move(host_)), db(std::move(db_)), world(host.scene, db) {
    world.roads = host.roads;
    log = [](const std::string& line) { report(line); };
}

RaceSystem::~RaceSystem() {
    if (session) session->abandon();
}

void RaceSystem::setWorldEvents(const std::vector<RaceEvent>& events) {
    worldEvents.clear();
    for (const RaceEvent& event : events) {
        if (!event.engage) continue;
        if (event.engage->pos.size() < 3) {
            warn("Carreras: la prueba «" + event.id + "» tiene un punto de enganche sin x, y, z; no se ofrece");
            continue;
        }
        worldEvents.push_back(event);
    }
}

// The first match in list order wins where zones overlap. Distance is horizontal and strict: with
// radius 10, a car 6 and 8 away on the two axes is at exactly 10 and gets no offer. The returned
// pointers refer into worldEvents and do not survive setWorldEvents.
RaceSystem::Offer RaceSystem::offer(glm::vec3 car, bool accept) {
    const RaceEvent* offered = nullptr;
    for (const RaceEvent& event : worldEvents) {
        const std::vector<float>& p = event.engage->pos;
        const float dx = p[0] - car.x, dy = p[1] - car.y;
        if (std::sqrt(dx * dx + dy * dy) < event.engage->radius && std::abs(p[2] - car.z) < kEngageHeight) {
            offered = &event;
            break;
        }
    }
    Offer result;
    if (!offered) {
        promptEvent.reset();
        // Recorded outside the zones too, so a key already held while driving in does not count as
        // a press.
        prevAccept = accept;
        return result;
    }
    if (promptEvent != offered->id) {
        promptEvent = offered->id;
        result.prompt = offered;
    }
    if (accept && !prevAccept) result.accepted = offered;
    prevAccept = accept;
    return result;
}

bool RaceSystem::acceptHeld() const {
    if (host.keys && (host.keys->count(kReturn) || host.keys->count(kKeypadEnter))) return true;
    for (const auto& pad : Controllers::shared().pads)
        if (pad->controller && pad->controller->snapshot().a) return true;
    return false;
}

// The names are indexed by the event kind's numeric value, so their order must match the
// enumeration and a new kind needs an entry.
std::string RaceSystem::promptText(const RaceEvent& event) {
    static const char* const kKindNames[] = {"Sprint", "Circuito", "Eliminación", "Drag", "Radar", "Peaje", "Desafío"};
    return event.eventId + " · " + kKindNames[size_t(event.kind)] + " — Intro / ✕";
}

std::shared_ptr<RaceSession> RaceSystem::start(const RaceEvent& event, RaceContext context,
                                              std::optional<int> opponents, QuickRaceOptions options,
                                              std::function<void(const RaceOutcome&)> onEnd) {
    if (session) session->abandon();
    if (host.dismissScreens) host.dismissScreens();
    auto created = RaceSession::create(*this, event, context, opponents, std::move(options));
    if (!created) return nullptr;
    if (log) created->log = log;
    // The callback is stored in the session itself; a strong pointer in it would keep the session
    // alive through its own member.
    std::weak_ptr<RaceSession> weakSession = created;
    created->onEnd = [this, weakSession, context, onEnd = std::move(onEnd)](const RaceOutcome& outcome) {
        // A session abandoned for the next one is no longer the running one.
        if (session == weakSession.lock()) session.reset();
        if (onEnd) onEnd(outcome);
        if (context != RaceContext::career) return;
        // A win is recorded once its outro has played, which may take later frames.
        auto record = [toCareer = careerOutcome, outcome] {
            if (toCareer) toCareer(outcome);
        };
        if (outcome.playerWon && host.outroMovies)
            host.outroMovies(outcome.event, std::move(record));
        else
            record();
    };
    // Set before begin, so a race that ends while beginning is found and released by its end
    // callback.
    session = created;
    created->begin();
    // Queued once the race is set up.
    if (context == RaceContext::career && host.introMovies) host.introMovies(event);
    return created;
}

std::shared_ptr<Car> RaceSystem::opponentCar(const RaceOpponent& opponent, const RaceEvent& event,
                                             std::string* passedOver) {
    const RaceCars::Source& cars = host.cars;
    // A partly filled source counts as none, and passedOver is then left untouched.
    if (!cars.preset || !cars.hasModel || !cars.hasSpecs || !cars.build) return nullptr;
    return RaceCars::opponentCar(opponent, event, rng, cars, passedOver);
}

void RaceSystem::update(float dt) {
    if (session) {
        // The race may end inside its frame and let go of itself.
        const std::shared_ptr<RaceSession> running = session;
        running->update(dt);
        return;
    }
    if (!host.drivenCar) return;
    const auto car = host.drivenCar();
    if (!car) return;
    if (careerFreeRoam) careerFreeRoam(dt);
    const Offer step = offer(*car, acceptHeld());
    if (step.prompt && host.hud)
        if (RaceHUD* view = host.hud()) view->showMessage({RaceHUDMessage::Custom{promptText(*step.prompt)}});
    // A refused start has still used up the press: accept must be released and pressed again.
    if (!step.accepted || (host.startsAllowed && !host.startsAllowed())) return;
    const RaceEvent event = *step.accepted;  // the offers may change while the race starts
    start(event, RaceContext::career, std::nullopt, {}, nullptr);
}

}  // namespace sorvanne

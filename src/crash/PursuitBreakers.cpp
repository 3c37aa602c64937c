/*
 * Groups props around the data's crash moments and makes each group collapse as one. The
 * constructor claims the pieces near each marker, trigger sets them moving and opens a time
 * window, and update wrecks police cars that come close while the window is open. Once its pieces
 * are all back in place, reset arms the group again. A prop knows its group by index into the
 * list, so the list must keep its order.
 */
#include "crash/PursuitBreakers.h"

#include "ai/AIVehicle.h"
#include "ai/AIWorld.h"
#include "crash/CrashWorld.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <glm/geometric.hpp>
#include <string_view>

namespace sorvanne {
namespace {
namespace pursuitbreakers {

constexpr float kReach = 45;   // m, horizontal from the marker
constexpr float kHeight = 40;  // m, either way

constexpr std::array<std::string_view, 24> kPieceWords{
    "support", "scaffold", "watertower", "gasstationroof", "gaspump", "woodroof", "torus", "drivein",
    "sailboat", "amphitheater", "gazebo", "billboard", "radiotower", "seafoodpatio", "greenhouse", "hugemetal",
    "crane", "hinkley", "boothroof", "busstoproof", "huge_wood_roof", "aluminumroof", "smallwoodroof",
    "fishmarketsign"};

float horizontalDistance(glm::vec3 a, glm::vec3 b) { return glm::length(glm::vec2(a) - glm::vec2(b)); }

}  // namespace pursuitbreakers
}  // namespace

bool PursuitBreakers::isPiece(const std::string& typeName) {
    // A word may stand anywhere in the name, in the same case: "watertower" also takes in
    // "watertowercontainer".
    return std::any_of(pursuitbreakers::kPieceWords.begin(), pursuitbreakers::kPieceWords.end(),
                       [&](std::string_view word) { return typeName.find(word) != std::string::npos; });
}

PursuitBreakers::PursuitBreakers(const CrashData& data, SmackableField& field) {
    using namespace pursuitbreakers;
    for (const CrashMoment& moment : data.moments) {
        Breaker b;
        b.name = moment.name;
        b.pos = moment.pos;
        for (const std::unique_ptr<Smackable>& owned : field.all) {
            Smackable& p = *owned;
            // A prop within reach of two markers goes to the one that comes first in the data. The
            // negated comparisons also leave out props with a NaN position.
            if (p.breakerGroup || !(horizontalDistance(p.pos, moment.pos) < kReach) ||
                !(std::abs(p.pos.z - moment.pos.z) < kHeight) || !isPiece(p.type.name))
                continue;
            // Claimed at once so that a later marker cannot take it too.
            p.breakerGroup = int(list.size());
            b.members.push_back(&p);
        }
        // A marker without pieces is not listed, and the next one then uses the same index; no
        // prop carries it yet.
        if (!b.members.empty()) list.push_back(std::move(b));
    }
}

PursuitBreakers::Breaker* PursuitBreakers::of(const Smackable& prop) {
    // Returns null for a prop outside any group and for an index the list does not have.
    if (!prop.breakerGroup || *prop.breakerGroup < 0 || size_t(*prop.breakerGroup) >= list.size()) return nullptr;
    return &list[size_t(*prop.breakerGroup)];
}

void PursuitBreakers::trigger(Breaker& b, CrashWorld& world) {
    // Further hits on a collapsing group change nothing until reset arms it again.
    if (b.triggered) return;
    b.triggered = true;
    b.triggeredAt = world.time;
    b.stopTimer = kWindow;
    for (Smackable* p : b.members) {
        if (p->state == Smackable::State::gone) continue;
        // A piece already moving keeps its hit time but still gets the push below.
        if (p->state != Smackable::State::moving) {
            p->state = Smackable::State::moving;
            p->lastHitTime = world.time;
        }
        const glm::vec2 away = glm::vec2(p->pos) - glm::vec2(b.pos);
        const float d = glm::length(away);
        // A piece within 0.1 m of the marker has no clear direction, so it goes along x instead of
        // being divided by almost nothing.
        const glm::vec2 dir = d > 0.1f ? away / d : glm::vec2(1, 0);
        // Separate declarations fix the order of the draws, which would be unspecified among the
        // arguments of one call.
        const float f1 = rng.nextFloat(), f2 = rng.nextFloat(), f3 = rng.nextFloat(), f4 = rng.nextFloat(),
                    f5 = rng.nextFloat();
        const float k = 0.5f + 1.5f * f1;
        // Added to the present motion. With every draw at 0.5 the push is 1.25 outward and 0.75
        // up, and the spin is zero.
        p->vel += glm::vec3(k * dir.x, k * dir.y, 1.5f * f2);
        p->ang += glm::vec3(1.6f * f3 - 0.8f, 1.6f * f4 - 0.8f, 0.6f * f5 - 0.3f);
    }
    ++world.ai.stats.breakersTriggered;
    world.log("derrumbe «" + b.name + "» con " + std::to_string(b.members.size()) + " piezas");
    if (onTrigger) onTrigger(b);
}

void PursuitBreakers::update(float dt, CrashWorld& world) {
    using namespace pursuitbreakers;
    for (Breaker& b : list) {
        if (!b.triggered || !(b.stopTimer > 0)) continue;
        // The window closes after this step's loop, so the step in which the timer runs out still
        // catches cars.
        b.stopTimer -= dt;
        for (const std::shared_ptr<AIVehicle>& v : world.ai.vehicles) {
            // Cars whose damage total has reached 1 are passed over, so wrecks are not counted
            // again.
            if (!v->isCop() || !(v->damage.total < 1)) continue;
            if (v->copRole != AIVehicle::CopRole::pursuit && v->copRole != AIVehicle::CopRole::roadblock) continue;
            if (!(horizontalDistance(v->pos, b.pos) < kWreckRadius)) continue;
            v->damage.destroy();
            v->immobilized = kCopStopTime;
            ++world.ai.stats.copsImmobilized;
            // Brings the crash body up to date with the wrecked vehicle before the outcome is
            // handled; body() builds it if none is cached.
            world.body(v, CrashBody::Role::cop).refresh();
            world.copDestroyed(*v);
            ++b.immobilized;
        }
    }
}

void PursuitBreakers::reset(const Smackable& prop) {
    Breaker* b = of(prop);
    if (!b) return;
    // A single piece still moving, sleeping or gone keeps the whole group from being armed.
    const bool allBack = std::all_of(b->members.begin(), b->members.end(), [](const Smackable* p) {
        return p->state == Smackable::State::attached || p->state == Smackable::State::loose;
    });
    if (!allBack) return;
    // This also ends the police window, since update skips a group that is not triggered; the next
    // trigger sets the timer afresh.
    b->triggered = false;
    b->immobilized = 0;
}

}  // namespace sorvanne

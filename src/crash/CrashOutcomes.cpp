// What the crash world's contacts do besides the impulse: damage by zone, wrecked cops, reports to
// the police, the AI world's counters, sounds; AI cars taking over their step's velocity change;
// props that stay out of sight vanishing and coming back; and the diagnostic log.
#include "crash/CrashWorld.h"

#include "ai/AIModel.h"
#include "ai/AIVehicle.h"
#include "ai/AIWorld.h"
#include "ai/PoliceManager.h"
#include "core/MathUtil.h"
#include "core/TextFormat.h"
#include "platform/Dispatch.h"
#include "vehicle/Car.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <glm/geometric.hpp>
#include <glm/matrix.hpp>

namespace sorvanne {
namespace {
namespace crashoutcomes {

constexpr float kSlowHit = 2.2352f;     // 5 mph
constexpr float kDamagingHit = 4.47f;   // 10 mph
constexpr size_t kLogLimit = 400, kLogDrop = 100;

std::string displayName(const CrashBody& b) {
    if (const Car* car = b.car()) return car->specs ? car->specs->model : "?";
    if (const AIVehicle* v = b.ai()) return v->typeName;
    if (const Smackable* p = b.smack()) return p->type.name + "/" + Smackable::stateName(p->state);
    return "?";
}

// The damage level of a ratio; a value beyond the integers (only absurd impulses or parameters
// give one) counts as the highest level.
int damageLevel(float value) {
    // NaN would pass through clamp, and converting it or an out-of-range float to int is
    // undefined, hence this test and the clamp before the cast. Fractions are cut: 0.99 is level
    // 0, 1.7 is level 1.
    if (std::isnan(value)) return 2;
    return int(std::clamp(std::trunc(value), -1.0f, 2.0f));
}

}  // namespace crashoutcomes
}  // namespace

// Runs damage for both bodies first, then the log, the player's consequences and the sound, so
// later steps see the updated state. Counters depend on firstContact so that a lasting contact
// counts once; damage does not, and can build up over repeated contacts. Both bodies must be set.
void CrashWorld::handle(const CrashEvent& e, bool firstContact, float momentMassA, float momentMassB) {
    using namespace crashoutcomes;
    const float v = e.closing, J = e.impulse;
    const glm::vec3 P = e.point;
    CrashBody& a = *e.a;
    CrashBody& b = *e.b;
    AIStats& stats = ai.stats;
    PoliceManager& police = *ai.police;
    if (e.kind == CrashEvent::Kind::carCar && firstContact) ++stats.carImpacts;

    struct Side {
        CrashBody& self;
        CrashBody& other;
        glm::vec3 normal;
        float momentMass;
    };
    // The event's normal points toward a, so b's side takes it negated: each side sees a normal
    // pointing toward itself.
    for (const Side& side : {Side{a, b, e.normal, momentMassA}, Side{b, a, -e.normal, momentMassB}}) {
        CrashBody& self = side.self;
        if (v < 1 || !self.damageSpecs || self.smack()) continue;
        const DamageSpecs& ds = *self.damageSpecs;
        // An attached prop skips these exemptions. Once it is off its mount, it hurts a car only
        // if its type allows, and a cop only if it also weighs more than 2000.
        if (const Smackable* p = side.other.smack(); p && p->state != Smackable::State::attached) {
            if (p->type.noCarEffect) continue;
            if (self.role == Role::cop && p->type.mass <= 2000) continue;
        }
        // Far from the AI centre damage is dropped: a suppressDist of 50 cuts it off beyond 200,
        // and 0 disables the cutoff.
        if (ds.suppressDist > 0 && glm::length(self.origin - ai.center) > 4 * ds.suppressDist) continue;
        // Written negated so that NaN is refused too; the ratio below divides by this product.
        if (!(ds.force * 1000 > 0)) continue;
        Car* car = self.car();
        AIVehicle* vehicle = self.ai();
        if (!car && !vehicle) continue;
        DamageState& state = car ? car->damage : vehicle->damage;

        // When momentMass equals the body's mass this is twice the impulse: J = 12000 gives 24000,
        // and a force of 20 then makes the ratio 24000 / 20000 = 1.2.
        const float d = 2 * J * self.mass / side.momentMass;
        const glm::mat3 Rt = glm::transpose(self.R);
        // The transposed rotation is its inverse, so the point and normal reach the zone lookup in
        // the body's own frame.
        const DamageZone zone = DamageZone::of(Rt * (P - self.origin), Rt * side.normal, self.root);
        const size_t z = size_t(zone.rawValue());
        const float ratio = d / (ds.force * 1000);
        const int target = std::min(damageLevel(ratio * ds.visual[z]), 2);
        // Kept so that the destruction check below fires only on the hit that carries the total
        // across 1.
        const float totalBefore = state.total;
        if (ds.hitPoints > 0 && state.total < 1) {
            // With ratio 1.2, zone factor 10 and 40 hit points, delta is 0.3; a threshold of 5
            // asks for more than 0.125, so it counts. Weaker hits add nothing, however many there
            // are.
            const float delta = ratio * ds.hitPoint[z] / ds.hitPoints;
            if (delta > ds.hpThreshold / ds.hitPoints) state.total += delta;
        }
        bool raised = false;
        // Zone levels only rise here. An AI vehicle whose model has no damage parts still loses
        // hit points but keeps its zones unchanged.
        if (target >= 1 && (!vehicle || vehicle->model->hasDamageParts) && state.zones[z] < target) {
            state.zones[z] = target;
            state.markBroken(zone);
            raised = true;
        }
        if (ds.shockForce > 0 && ds.shockTime > 0) {
            // The velocity-like change d / mass relative to shockForce: 24000 / 1500 / 40 = 0.4.
            // Values up to 0.2 are ignored, and a weaker hit never lowers a shock already present.
            const float s = d / std::max(self.mass, 1.0f) / ds.shockForce;
            if (s > 0.2f) state.shock = std::min(std::max(state.shock, s), 1.0f);
        }
        if (car) {
            if (raised) {
                car->applyDamageVisuals();
                if (debug)
                    log("daño " + displayName(self) + " zona " + zone.name() + " nivel " + std::to_string(state.zones[z]));
            }
        } else {
            if (debug)
                log(format("golpe %s zona %s ratio %.2f vida %.2f", vehicle->typeName.c_str(), zone.name(), double(ratio),
                           double(state.total)));
            if (vehicle->isCop() && totalBefore < 1 && state.total >= 1) copDestroyed(*vehicle);
        }
    }

    if (debug && firstContact) {
        if (a.role == Role::racer || b.role == Role::racer)
            log(format("corredor: %s × %s J=%.0f v=%.1f en (%.0f, %.0f, %.1f)", displayName(a).c_str(),
                       displayName(b).c_str(), double(J), double(v), double(P.x), double(P.y), double(P.z)));
        const Smackable* p = a.smack() ? a.smack() : b.smack();
        if (e.kind == CrashEvent::Kind::carSmackable && p)
            log(format("rompible %s (%s, fuerza de rotura %.0f) %s J=%.0f en (%.0f, %.0f)", p->type.name.c_str(),
                       p->def.model.c_str(), double(p->type.detachForce), Smackable::stateName(p->state), double(J),
                       double(p->pos.x), double(p->pos.y)));
    }

    // Both orders are tried because the player can be either body. A human role feeds the
    // counters, but police reports and costs need the player role.
    for (const auto& [self, other] : {std::pair<CrashBody*, CrashBody*>{&a, &b}, {&b, &a}}) {
        if (self->role != Role::player && self->role != Role::human) continue;
        const bool player = self->role == Role::player;
        if (other->role == Role::traffic) {
            if (!firstContact) continue;
            ++stats.playerHitsTraffic;
            if (player && v >= kSlowHit) police.reportTrafficHit();
        } else if (AIVehicle* cop = other->ai(); cop && other->role == Role::cop && player) {
            if (firstContact) {
                ++stats.playerHitsCops;
                police.reportCopHit(*cop, v);
            }
            // Outside the firstContact check, so a contact that begins gently and hardens still
            // counts. The flag limits this to once per cop, and only a running pursuit adds the
            // 250.
            if (v > kDamagingHit && !cop->damagedByPerp) {
                cop->damagedByPerp = true;
                ++stats.copsDamaged;
                if (police.pursuing()) {
                    ++police.copsDamaged;
                    police.costToState += 250;
                }
            }
        } else if (Smackable* prop = other->smack(); prop && firstContact) {
            ++stats.smackablesHit;
            // Set even without a pursuit, so a prop knocked earlier is not charged when hit again
            // later. Respawning clears it.
            if (!prop->hitByPlayer) {
                prop->hitByPlayer = true;
                if (player && police.pursuing() && prop->type.costToState >= 1) {
                    police.costToState += prop->type.costToState;
                    police.infractions.insert("damage");
                }
            }
            if (PursuitBreakers::Breaker* breaker = breakers.of(*prop);
                breaker && player && prop->state == Smackable::State::moving && prop->type.detachForce >= 0)
                breakers.trigger(*breaker, *this);
        }
    }

    // A continuing contact is heard again only above 6 m/s; the sound moves with the mean velocity
    // of the two bodies.
    if (firstContact || v > 6) sounds.play(CrashSounds::names(e), P, 0.5f * (a.lin + b.lin), platform::mediaTime());
}

// Hands the velocity change summed over the step back to the AI vehicles. Bodies without one, or
// with a negligible change, are left as they were.
void CrashWorld::settleAI(std::span<CrashBody* const> bodies) {
    for (CrashBody* body : bodies) {
        AIVehicle* v = body->ai();
        if (!v || !(glm::length(body->dvSum) > 0.01f || std::abs(body->dwSum.z) > 0.01f)) continue;
        // right is the heading turned a quarter clockwise: yaw 0 gives heading (1, 0) and right
        // (0, -1).
        const glm::vec2 heading(std::cos(v->yaw), std::sin(v->yaw)), right(std::sin(v->yaw), -std::cos(v->yaw));
        const glm::vec2 lin(body->lin), dv(body->dvSum);
        // An AI vehicle in the player role keeps only its forward speed and never enters the
        // dynamic state here.
        if (body->role == Role::player) {
            v->speed = std::max(glm::dot(lin, heading), 0.0f);
            continue;
        }
        if (!v->dyn) {
            // A light knock leaves a driving car on its course at its new forward speed. A change
            // of 3 along the heading is soft; the same 3 sideways exceeds 1.5 and is not. Parked
            // cars go dynamic either way.
            const bool soft = std::abs(glm::dot(dv, right)) <= 1.5f && std::abs(body->dwSum.z) <= 0.35f && glm::length(dv) <= 4;
            if (soft && v->mode != AIVehicle::Mode::parked) {
                v->speed = std::max(glm::dot(lin, heading), 0.0f);
                continue;
            }
            v->dynTime = 0;
            // A fresh spin replaces whatever yaw rate was left over, while a car already dynamic
            // adds to its current one.
            v->yawRate = body->dwSum.z;
        } else {
            v->yawRate += body->dwSum.z;
        }
        v->dyn = true;
        v->dynVel = lin;
        v->dynCalm = 0;
        v->knock = glm::vec2(0.0f);
        v->knockSpin = 0;
        v->lastCrash = time;
        // Cops keep their mode: the police take them back once they calm down.
        if (v->kind == AIVehicle::Kind::traffic) {
            // Traffic does not resume driving from here: its motion now lives in dynVel, so the
            // driving speed is zeroed.
            v->crashed = true;
            v->mode = AIVehicle::Mode::parked;
            v->speed = 0;
        }
    }
}

// Works in ticks of just over half a second and advances the timers by the time really gathered,
// so they do not depend on the frame rate.
void CrashWorld::updateSmackableLifetime(float dt) {
    lifeTick += dt;
    if (!(lifeTick > 0.5f)) return;
    const float T = lifeTick;
    lifeTick = 0;
    // Tests a box of half width o, rising 1.5 o above x, against the view; without a frustum,
    // anything within 120 of the AI centre counts as visible.
    const auto visible = [this](glm::vec3 x, float o) {
        if (ai.frustum) return ai.frustum->intersects({x - glm::vec3(o, o, 0), x + glm::vec3(o, o, 1.5f * o)});
        return glm::length(x - ai.center) < 120;
    };
    for (const std::unique_ptr<Smackable>& owned : smackables.all) {
        Smackable& p = *owned;
        // Props still in place do not age; only displaced and vanished ones have timers.
        if (p.state == Smackable::State::attached || p.state == Smackable::State::loose) continue;
        const float o = glm::length(p.root) + 0.5f;
        if (p.state != Smackable::State::gone) {
            // Being near or seen restarts the count, so only an unbroken spell out of sight
            // removes a prop.
            if (glm::length(p.pos - ai.center) <= 40 || visible(p.pos, o)) {
                p.offscreen = 0;
            } else {
                p.offscreen += T;
                // The limit is at least one second: a killOffScreen of 0.3 acts as 1.
                if (p.offscreen > (p.type.killOffScreen < 1 ? 1.0f : p.type.killOffScreen)) {
                    p.state = Smackable::State::gone;
                    p.goneTime = 0;
                }
            }
            continue;
        }
        p.goneTime += T;
        // Tests the home position, not where the prop vanished, so that it does not pop up in
        // view. While this fails goneTime keeps growing, and the return is tried again each tick.
        if (p.goneTime > p.type.respawnTime && !visible(p.pos0, o) && glm::length(p.pos0 - ai.center) > 60) {
            p.pos = p.pos0;
            p.q = p.q0;
            p.vel = p.ang = glm::vec3(0.0f);
            // A detach force of exactly 0 means the prop stands unattached; any other value fixes
            // it again.
            p.state = p.type.detachForce == 0 ? Smackable::State::loose : Smackable::State::attached;
            p.offscreen = p.goneTime = 0;
            p.hitByPlayer = false;
            breakers.reset(p);
        }
    }
}

// Makes the wreck dynamic from its present planar velocity without spin, unless it already is. The
// log line comes after the police are notified, so it shows the count as they leave it.
void CrashWorld::copDestroyed(AIVehicle& cop) {
    cop.lights = false;
    if (!cop.dyn) cop.beginDynamic(cop.planarVel(), 0);
    ai.police->notifyCopDestroyed(cop);
    log("policía destruido: " + cop.typeName + " (" + std::to_string(ai.stats.copsDestroyed) + " en total)");
}

// Lines are stored whether or not debug is on; debug only adds the console output.
void CrashWorld::log(const std::string& text) {
    char stamp[48];
    std::snprintf(stamp, sizeof stamp, "%.2f s: ", double(time));
    logLines.push_back(stamp + text);
    if (debug) std::printf("  choque · %s\n", text.c_str());
    // Drops the oldest lines in blocks, so the erase is rare: the 401st line brings the list down
    // to 301.
    if (logLines.size() > crashoutcomes::kLogLimit)
        logLines.erase(logLines.begin(), logLines.begin() + crashoutcomes::kLogDrop);
}

}  // namespace sorvanne

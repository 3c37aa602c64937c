// The race between a human's controls and the car: resets, the autopilot, the grid hold, the
// coast after the finish and the drag lanes; and the contacts between the racers' cars when
// crash physics does not take them.
#include "race/RaceSession.h"

#include "ai/AIWorld.h"
#include "core/TextFormat.h"
#include "physics/PhysicsMath.h"
#include "vehicle/Car.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <glm/geometric.hpp>

namespace sorvanne {
namespace {
namespace racefilter {

constexpr float kCoastBrake = 0.4f;
constexpr float kDebugAvoidReach = 150;
// Compared with a squared distance, so 64 means 8 m.
constexpr float kContactReach2 = 64;  // squared metres between car centres
constexpr float kContactHeight = 2.5f;
constexpr float kContactSlop = 0.02f;  // extra separation, metres
constexpr float kRestitution = 0.3f;

// The tiny nudge gives a zero vector a direction, about (0.71, 0.71), where normalising it as it
// is would divide by zero.
glm::vec2 unitOf(glm::vec2 v) {
    v += glm::vec2(1e-6f);
    return glm::normalize(v);
}

}  // namespace racefilter
}  // namespace

// Rewrites the input in place, and later steps win over earlier ones: the autopilot replaces the
// human's controls first, then a blown engine and the phase cut what is left. The grid hold
// therefore binds the autopilot too.
void RaceSession::filter(RaceRacer& racer, DriverInput& input, bool& reset, float dt) {
    if (reset) {
        reset = false;
        resetRacer(racer);
    }
    const bool drag = event.kind == RaceEvent::Kind::drag;
    if (autopilot) {
        RaceDriver& driver = makeAutoDriver(racer);
        others(racer, scratchOthers);
        DriverInput driven = driver.drive(dt, racer.progress, racer.lateral, scratchOthers, phase > Phase::racing,
                                          phase == Phase::countdown);
        // Outside a drag race the human's shift buttons survive the autopilot; in one, autoShift
        // decides the up-shifts.
        if (!drag) {
            driven.shiftUp = input.shiftUp;
            driven.shiftDown = input.shiftDown;
        }
        input = driven;
        if (drag) autoShift(racer, input);

        const AIWorld* world = ai();
        // Prints only in every sixth sixtieth of a second of race clock, to keep the log readable.
        // The side distance is positive to the car's left.
        if (world && std::getenv("SORVANNE_DEBUG_AVOID") && int64_t(std::floor(clock * 60)) % 6 == 0) {
            const Car& car = *racer.car;
            const glm::vec2 f(std::cos(car.yaw), std::sin(car.yaw)), side(-f.y, f.x);
            for (const auto& v : world->vehicles) {
                const glm::vec3 d = v->pos - car.position;
                if (!(glm::length(d) <= racefilter::kDebugAvoidReach)) continue;
                log(format("     t %.2f %s delante %.0f lado %.1f dz %.1f v %.0f modo %s", clock,
                           v->typeName.c_str(), double(glm::dot(glm::vec2(d), f)),
                           double(glm::dot(glm::vec2(d), side)), double(d.z), double(v->speed),
                           AIVehicle::name(v->mode)));
            }
        }
    }
    if (engineBlown && racer.isPlayer) {
        input.gas = 0;
        input.nos = false;
    }
    switch (phase) {
    case Phase::countdown:
        // Gas stays: the player may rev on the grid.
        input.brake = input.steerLeft = input.steerRight = 0;
        input.handBrake = 1;
        input.nos = false;
        break;
    case Phase::racing:
        if (drag && !autopilot) dragAssist(racer, input, dt);
        break;
    case Phase::finishing:
    case Phase::results:
    case Phase::done:
        // Racers still on the road keep their controls while others have finished. One that is out
        // rolls to a stop, and braking harder than the coast brake is kept.
        if (racer.finished || racer.knockedOut || racer.dnf) {
            input.gas = 0;
            input.nos = false;
            input.brake = std::max(input.brake, racefilter::kCoastBrake);
        }
        break;
    }
}

// Builds the racer's driver on first use and returns the same one afterwards, so its state carries
// over between frames.
RaceDriver& RaceSession::makeAutoDriver(RaceRacer& racer) {
    if (!racer.autoDriver) {
        // The potentials are worked out with catch-up on, then the autopilot drives without it.
        const RaceCatchUpParams catchUp{true, 0.2f, 1000, 0.00005f, 0.001f};
        const float lane = racer.isPlayer ? 0.0f : racer.lateral;
        racer.autoDriver = std::make_shared<RaceDriver>(*racer.car, route, 0.75f, catchUp, lane,
                                                        event.kind == RaceEvent::Kind::drag, nullptr, 1.0f);
        racer.autoDriver->catchUp.enabled = false;
    }
    return *racer.autoDriver;
}

// Shifts up just before the engine's shift point: with a point of 7000 rpm it asks from 6950. It
// never shifts down, leaves gears 0 and 1 and the top gear alone, and waits until the previous
// change has run out its timer.
void RaceSession::autoShift(RaceRacer& racer, DriverInput& input) {
    const PVehicle* vehicle = racer.car->vehicle.get();
    if (!vehicle) return;
    const EngineRacer& engine = vehicle->engine;
    const int gear = engine.gear;
    const int top = int(engine.tranny.GEAR_RATIO.size()) - 1;
    input.shiftDown = false;
    input.shiftUp =
        gear >= 2 && gear < top && engine.rpm >= engine.shiftPoint(gear, gear + 1) - 50 && engine.gearShiftTimer <= 0;
}

// Turns the stick into lane choices and steers the car along the chosen lane itself, so the
// human's own steering never reaches the car.
void RaceSession::dragAssist(RaceRacer& racer, DriverInput& input, float) {
    const int lanes = int(dragLanes.size());
    const float s = input.steerRight - input.steerLeft;
    // Only a new push of the stick changes lanes, not one held over several frames.
    if (std::abs(s) > 0.5f && std::abs(racer.dragPrevSteer) <= 0.5f && !autopilot && lanes > 0)
        racer.dragLane = std::clamp(racer.dragLane + (s > 0 ? 1 : -1), 0, lanes - 1);
    // Stored each frame for the test above: a stick going from 0 to 0.8 moves one lane, and
    // holding it at 0.8 moves no further.
    racer.dragPrevSteer = s;
    // Clamped again because the stored lane may not come from the step above. Without lanes the
    // car follows the route itself.
    const float offset = lanes > 0 ? dragLanes[size_t(std::clamp(racer.dragLane, 0, lanes - 1))] : 0.0f;

    const Car& car = *racer.car;
    // The aim point moves out with speed: 14 m at rest, 50 m at 50 m/s, and 60 m from 62.5 m/s up.
    const float ahead = std::clamp(0.8f * std::abs(car.speed) + 10, 14.0f, 60.0f);
    const RaceRoute::Point at = route.sample(racer.progress + ahead);
    // The tangent turned clockwise points right of travel, so a positive offset lies to the right.
    const glm::vec3 target = at.p + offset * glm::vec3(at.tangent.y, -at.tangent.x, 0);
    const glm::vec2 d = racefilter::unitOf(glm::vec2(target - car.position));
    const glm::vec2 f = racefilter::unitOf(glm::vec2(std::cos(car.yaw), std::sin(car.yaw)));
    // The cross product is positive for a target on the left, so the minus sign makes A positive
    // for steering right. Full lock comes once the sine of the angle reaches 1/2.2, about 27
    // degrees off the heading.
    const float A = std::clamp(-2.2f * (f.x * d.y - f.y * d.x), -1.0f, 1.0f);
    input.steerLeft = A < 0 ? -A : 0.0f;
    input.steerRight = A > 0 ? A : 0.0f;
    input.handBrake = 0;
}

// Tests each pair of cars once as two flat rotated boxes, pushes touching ones apart along the
// axis of least overlap and bounces them off each other. Heading and spin are not changed.
void RaceSession::resolveCarContacts() {
    // Active crash physics handles these contacts, and doing both would push the cars twice.
    if (const AIWorld* world = ai(); world && world->crash && world->crash->active()) return;
    for (size_t i = 0; i < racers.size(); ++i) {
        for (size_t j = i + 1; j < racers.size(); ++j) {
            Car* a = racers[i].car.get();
            Car* b = racers[j].car.get();
            if (!a || !b || !a->vehicle || !b->vehicle) continue;
            const glm::vec3 between = b->position - a->position;
            if (glm::dot(between, between) > racefilter::kContactReach2 ||
                std::abs(between.z) > racefilter::kContactHeight)
                continue;

            const glm::vec2 fa(std::cos(a->yaw), std::sin(a->yaw)), sa(-fa.y, fa.x);
            const glm::vec2 fb(std::cos(b->yaw), std::sin(b->yaw)), sb(-fb.y, fb.x);
            const glm::vec2 d(between);
            // Two rectangles are apart exactly when a gap shows along one of their four edge
            // directions.
            const glm::vec2 axes[] = {fa, sa, fb, sb};
            float depth = 0;
            glm::vec2 normal(0.0f);
            bool touching = true;
            for (size_t k = 0; k < 4 && touching; ++k) {
                const glm::vec2 H = axes[k];
                // For aligned cars 4.2 m apart nose to tail with half lengths of 2.2 m, the first
                // axis gives 2.2 + 2.2 − 4.2 = 0.2 m.
                const float overlap = a->halfLength * std::abs(glm::dot(H, fa)) +
                                      a->halfWidth * std::abs(glm::dot(H, sa)) +
                                      b->halfLength * std::abs(glm::dot(H, fb)) +
                                      b->halfWidth * std::abs(glm::dot(H, sb)) - std::abs(glm::dot(H, d));
                if (!(overlap > 0)) {
                    touching = false;
                } else if (k == 0 || overlap < depth) {
                    depth = overlap;
                    // Kept pointing from a to b, which the signs of the pushes and kicks below
                    // rely on.
                    normal = glm::dot(H, d) >= 0 ? H : -H;
                }
            }
            if (!touching) continue;

            RigidBody& ra = a->vehicle->rb;
            RigidBody& rb = b->vehicle->rb;
            const float ma = RaceDriver::massOf(a->vehicle->specs), mb = RaceDriver::massOf(b->vehicle->specs);
            // World x is the body's z and world y its −x; height is left alone.
            const auto push = [](RigidBody& body, glm::vec2 by) {
                body.position.z += by.x;
                body.position.x -= by.y;
            };
            // Each car moves by the other's share of the mass: at 1000 kg against 3000 kg the
            // light one takes three quarters of the separation.
            push(ra, -normal * (depth + racefilter::kContactSlop) * mb / (ma + mb));
            push(rb, normal * (depth + racefilter::kContactSlop) * ma / (ma + mb));

            const glm::vec2 va(physicsToWorld(ra.linearVel)), vb(physicsToWorld(rb.linearVel));
            const float closing = glm::dot(vb - va, normal);
            // Cars already moving apart keep their velocities; an impulse here would pull them
            // together again.
            if (!(closing < 0)) continue;
            // With 1000 kg each and closing at 10 m/s the impulse is 1.3 × 10 / 0.002 = 6500,
            // which changes each car by 6.5 m/s and leaves them parting at 3 m/s.
            const float impulse = -(1 + racefilter::kRestitution) * closing / (1 / ma + 1 / mb);
            const auto kick = [](RigidBody& body, glm::vec2 by) {
                body.linearVel.z += by.x;
                body.linearVel.x -= by.y;
            };
            kick(ra, -normal * (impulse / ma));
            kick(rb, normal * (impulse / mb));
        }
    }
}

}  // namespace sorvanne

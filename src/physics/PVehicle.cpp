/*
 * Advances one car by fixed steps and keeps its box out of walls and ground. A step turns driver
 * input into controls, runs the engine and then the suspension on the shared rigid body,
 * integrates, and finally corrects penetration, walls before ground. Both collision passes move
 * the body out first and then change its velocities through the same impulse routine. Physics
 * space has y up: world (x, y, z) becomes (-y, z, x), so wall tests in the world plane read
 * (pos.z, -pos.x).
 */
#include "physics/PVehicle.h"

#include "core/Collision.h"
#include "physics/PhysicsMath.h"

#include <cmath>

namespace sorvanne {
namespace {

// Entries absent from a short list stay 1, whereas momentScale ignores a list with fewer than
// three values altogether.
glm::vec3 tensorScale(const std::vector<float>& s) {
    glm::vec3 t(1.0f);
    for (int i = 0; i < 3 && i < static_cast<int>(s.size()); ++i) t[i] = s[i];
    return t;
}

glm::vec3 momentScale(const std::vector<float>& s) {
    return s.size() >= 3 ? glm::vec3(s[0], s[1], s[2]) : glm::vec3(1.0f);
}

float firstOr(const std::vector<float>& values, float fallback) { return values.empty() ? fallback : values[0]; }

float cross2(const glm::vec2& a, const glm::vec2& b) { return a.x * b.y - a.y * b.x; }

// Pedals near the ends of their travel count as fully pressed or released.
float deadBand(float x) { return x > 0.95f ? 1 : x < 0.05f ? 0 : x; }

}  // namespace

PVehicle::PVehicle(const VehicleSpecs& s, const glm::vec3& dimension, PhysicsGround& g)
    : specs(s),
      rb(s.mass, dimension, tensorScale(s.tensorScale)),
      engine(s),
      susp(s, dimension),
      ground(g),
      simTime(kPhysicsStep) {
    // Computed once from mass and gravity; restHeight() and place() both rely on it, so a later
    // change to either spec would leave them out of date.
    for (int axle = 0; axle < 2; ++axle)
        staticCompression[axle] = susp.staticCompression(axle, specs.mass, specs.rigidbody.GRAVITY);
}

// Height of the body's centre above the ground at rest: the half height plus the mean over both
// axles of ride height less static compression. RIDE_HEIGHT is in inches and needs two entries.
float PVehicle::restHeight() const {
    const std::vector<float>& ride = specs.chassis.RIDE_HEIGHT;
    return rb.dimension.y +
           ((ride[0] * kInchToM - staticCompression[0]) + (ride[1] * kInchToM - staticCompression[1])) * 0.5f;
}

void PVehicle::place(const glm::vec3& world, float yaw, float probe) {
    rb.orientation = yawOrientation(yaw);
    // The ground is looked for from probe above the given point; without a hit, the given height
    // itself serves as ground.
    const std::optional<GroundHit> hit = ground.ground(world.x, world.y, world.z + probe, 0);
    const float h = hit ? hit->z : world.z;
    rb.position = {-world.y, h + restHeight(), world.x};
    rb.linearVel = rb.angularVel = rb.force = rb.torque = glm::vec3(0.0f);
    susp.reset();
    engine.reset();
    // The springs start at their resting compression, matching the height from restHeight(), so
    // the car neither drops nor hops after being placed.
    for (Tire& t : susp.tires) {
        const float c = staticCompression[t.axleIndex];
        t.compression = c > 0 ? c : 0;
    }
    controls = Controls{};
}

void PVehicle::step(const DriverInput& input) {
    const float dt = kPhysicsStep;
    simTime += dt;
    rb.force.y += specs.rigidbody.GRAVITY * rb.mass;
    fetchInput(input);
    engine.simulate(dt, controls, susp, glm::length(rb.linearVel));
    susp.simulate(dt, rb, controls, engine, ground, simTime);
    // Cleared before the collision passes, so after a step the flag tells whether this step had an
    // impact.
    rb.hadCollision = false;
    rb.integrate(dt);
    collideWalls();
    collideGround();
}

void PVehicle::fetchInput(const DriverInput& input) {
    const float g = deadBand(input.gas), b = deadBand(input.brake);
    controls.nos = input.nos;
    controls.gas = g;
    controls.brake = b;
    controls.handBrake = std::max(input.handBrake, 0.0f);

    // A shift fires on the press, not while the button is held, hence the remembered state of the
    // previous step.
    if (input.shiftUp && !prevShiftUp) engine.shift(+1);
    if (input.shiftDown && !prevShiftDown) engine.shift(-1);
    prevShiftUp = input.shiftUp;
    prevShiftDown = input.shiftDown;

    // Brake from standstill selects reverse; gas, or letting go, selects first again.
    const float F = inverseRotate(rb.orientation, rb.linearVel).z;
    if (engine.gear != 0) {
        if (F < 2.5f && b > 0 && g == 0) engine.doGearChange(0);
    } else if (F > -5 && (b == 0 || g > 0)) {
        engine.doGearChange(2);
    }

    const bool pedals = g > 0 || b > 0;
    // In reverse the pedals swap roles: the brake pedal drives backwards and the gas pedal brakes.
    // With neither pressed, braking eases with speed: rolling back at 8 m/s gives 1 - 0.75 * 0.8 =
    // 0.4, and beyond 10 m/s it stays at 0.25.
    if (engine.gear == 0) {
        controls.gas = b;
        controls.brake = g;
        if (!pedals) controls.brake = -F / 10 > 1 ? 0.25f : 1 - 0.75f * std::max(-F / 10, 0.0f);
    } else if (!pedals && F < 8) {
        controls.brake = 1 - 0.75f * std::max(F / 8, 0.0f);  // holds the car when coasting slowly
    }
    // Comes after the pedal logic so that the handbrake also cancels the automatic coasting brake.
    if (controls.handBrake != 0) controls.brake = 0;
    controls.steering = input.steerRight - input.steerLeft;
}

void PVehicle::collideWalls() {
    const glm::vec3 dim = rb.dimension;
    const std::vector<Wall> walls = ground.walls({rb.position.z, -rb.position.x}, dim.z + 3);
    if (walls.empty()) return;
    const VehicleSpecs::RigidBodySpecs& r = specs.rigidbody;
    const glm::vec3 scale = momentScale(r.WORLD_MOMENT_SCALE);

    // The second pass deals with another wall, as in a corner, that the car still crosses after
    // the first push.
    for (int pass = 0; pass < 2; ++pass) {
        const glm::vec3 pos = rb.position;
        const glm::vec2 P(pos.z, -pos.x);
        float best = 0;
        glm::vec2 bestN(0.0f);
        glm::vec3 corner(0.0f);
        for (const float sx : {-1.0f, 1.0f}) {
            for (const float sz : {-1.0f, 1.0f}) {
                const glm::vec3 c = pos + rotate(rb.orientation, {sx * dim.x, 0, sz * dim.z});
                const glm::vec2 C(c.z, -c.x);
                const glm::vec2 rr = C - P;
                for (const Wall& w : walls) {
                    // Walls whose top is within 0.2 m of the body's underside are passed over, as
                    // are walls wholly above the roof.
                    if (!((pos.y - dim.y) + 0.2f < w.zMax && w.zMin < pos.y + dim.y)) continue;
                    const glm::vec2 d = w.b - w.a;
                    const float den = cross2(rr, d);
                    // Skips walls parallel to the line from centre to corner, and walls of zero
                    // length, which would otherwise divide by zero below.
                    if (std::fabs(den) < 1e-9f) continue;
                    const glm::vec2 ap = w.a - P;
                    // t runs from the body's centre to the corner and u along the wall; both
                    // within 0 to 1 means the wall cuts between centre and corner.
                    const float t = cross2(ap, d) / den, u = cross2(ap, rr) / den;
                    if (t < 0 || t > 1 || u < 0 || u > 1) continue;
                    glm::vec2 n = glm::vec2(-d.y, d.x) / glm::length(d);
                    // The normal is turned to the centre's side, so depth is how far the corner
                    // has passed through and the push leads back out.
                    if (glm::dot(P - w.a, n) < 0) n = -n;
                    const float depth = -glm::dot(C - w.a, n);
                    if (depth > best) {
                        best = depth;
                        bestN = n;
                        corner = c;
                    }
                }
            }
        }
        if (best <= 0) return;

        // The extra 5 mm leaves the corner clear of the wall instead of exactly on it.
        const float depth = best + 0.005f;
        rb.position.z += depth * bestN.x;
        rb.position.x -= depth * bestN.y;

        const glm::vec3 normal(-bestN.y, 0, bestN.x);
        const glm::vec3 v = rb.pointVelocity(corner);
        const float impact = applyImpact(corner, normal, firstOr(r.WALL_ELASTICITY, 0), firstOr(r.WALL_FRICTION, 0.5f),
                                         scale);
        lastImpact = std::max(lastImpact, impact);
        // The impact is a speed change in m/s: 25 raises the timer to (25 - 10) / 30 = 0.5, and 40
        // or more to 1. A longer timer already running is kept.
        if (impact > 10) susp.collisionTimer = std::max(susp.collisionTimer, clampf((impact - 10) / 30, 0, 1));

        // Nose against the wall at low speed: the suspension turns the car away on gas and steering.
        if (glm::dot(v, v) < 56.25f && glm::dot(rb.linearVel, rb.linearVel) < 6.25f) {
            // v was taken before the impulse, linearVel after it: the contact must be under 7.5
            // m/s and the body now under 2.5 m/s. With s = 0.2 the turn is 0.8, with s = -0.2 it
            // is -0.8, so it is strongest head-on.
            const glm::vec3 f = rotate(rb.orientation, {0, 0, 1});
            const float s = glm::dot(normal, rotate(rb.orientation, {1, 0, 0}));
            if (glm::dot(normal, f) <= 0 && glm::dot(corner - rb.position, f) > 0.75f * dim.z)
                susp.wallNoseTurn = (s > 0 ? 1.0f : -1.0f) - s;
        }
    }
}

// Tests the eight box corners, drawn in to 90% sideways and lengthwise, and answers the deepest
// one alone. Ground up to 1 m above a corner is still found.
void PVehicle::collideGround() {
    const VehicleSpecs::RigidBodySpecs& r = specs.rigidbody;
    const glm::vec3 dim = rb.dimension;
    float best = 0;
    glm::vec3 point(0.0f), normal(0.0f);
    for (const float sx : {-1.0f, 1.0f})
        for (const float sy : {-1.0f, 1.0f})
            for (const float sz : {-1.0f, 1.0f}) {
                const glm::vec3 p = rb.position + rotate(rb.orientation, {sx * 0.9f * dim.x, sy * dim.y, sz * 0.9f * dim.z});
                const std::optional<GroundHit> hit = ground.ground(p.z, -p.x, p.y, 1.0f);
                if (!hit || !(hit->z - p.y > best)) continue;
                best = hit->z - p.y;
                point = p;
                normal = worldToPhysics(hit->normal);
            }
    if (best <= 0) return;
    rb.position.y += best;
    if (normal.y < 0) normal = -normal;
    applyImpact(point, normal, firstOr(r.GROUND_ELASTICITY, 0), firstOr(r.GROUND_FRICTION, 0.5f),
                momentScale(r.GROUND_MOMENT_SCALE));
}

// Applies a normal impulse and friction at a point and returns the normal impulse per unit mass. A
// point already moving away from the surface is left alone and gives 0.
float PVehicle::applyImpact(const glm::vec3& at, const glm::vec3& normal, float elasticity, float friction,
                            const glm::vec3& scale) {
    const glm::vec3 r = at - rb.worldCenterOfGravity();
    const glm::vec3 v = rb.pointVelocity(at);
    const float vn = glm::dot(v, normal);
    if (vn >= 0) return 0;

    // A larger scale makes the body harder to turn by the impact.
    const glm::quat q = rb.orientation;
    const glm::vec3 I = rb.inertia * scale;
    // As the body's own step does: an axis without positive inertia (a scale of 0) is not divided by.
    auto invI = [&](const glm::vec3& x) {
        // The inertia is per body axis, so the vector is turned into the body frame, divided there
        // and turned back.
        const glm::vec3 local = inverseRotate(q, x);
        return rotate(q, {perMass(local.x, I.x), perMass(local.y, I.y), perMass(local.z, I.z)});
    };

    const float m = rb.mass;
    const float invM = perMass(1, m);
    // A hit in line with the centre of gravity at vn = -4 with elasticity 0.5 gives j / m = 6, so
    // the body leaves at 2 m/s. Off-centre hits also spin the body, which makes j smaller.
    const float j = -(elasticity + 1) * vn / (invM + glm::dot(normal, glm::cross(invI(glm::cross(r, normal)), r)));
    glm::vec3 J = j * normal;

    const glm::vec3 vt = v - vn * normal;
    const float L = glm::length(vt);
    if (L > 1e-4f) {
        const glm::vec3 t = vt / L;
        float jt = L / (invM + glm::dot(t, glm::cross(invI(glm::cross(r, t)), r)));
        // jt would just stop the sliding; friction may supply no more than its share of the normal
        // impulse, so a fast slide is slowed, not stopped.
        jt = std::min(friction * j, jt);
        J -= jt * t;
    }

    rb.linearVel += glm::vec3(perMass(J.x, m), perMass(J.y, m), perMass(J.z, m));
    rb.angularVel += invI(glm::cross(r, J));
    rb.hadCollision = true;
    return perMass(j, m);
}

}  // namespace sorvanne

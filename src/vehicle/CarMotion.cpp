// Moving a car: placement, the per-frame update in fixed physics steps and the arcade model of cars
// driven without physics.
#include "vehicle/Car.h"

#include "core/Collision.h"
#include "physics/PhysicsMath.h"

#include <algorithm>
#include <cmath>
#include <glm/gtc/matrix_transform.hpp>

namespace sorvanne {

DriverInput Car::driverInput(const Input& input) {
    if (input.driver) return *input.driver;
    DriverInput d;
    d.gas = input.throttle;
    d.brake = input.brake;
    d.steerLeft = std::max(input.steer, 0.0f);
    d.steerRight = std::max(-input.steer, 0.0f);
    d.handBrake = input.handBrake ? 1.0f : 0.0f;
    return d;
}

void Car::place(glm::vec3 at, float heading, PhysicsGround& ground, float probe) {
    // The vehicle keeps the ground of its first placement for all later steps and resets.
    if (!vehicle && specs) vehicle = std::make_unique<PVehicle>(*specs, glm::vec3(bodyHalf.y, bodyHalf.z, bodyHalf.x), ground);
    position = at;
    yaw = heading;
    speed = 0;
    vz = 0;
    if (vehicle) {
        vehicle->place(at, heading, probe);
        // Previous and drawn pose both jump to the new place, and leftover time is cleared, so the
        // next update does not blend across the gap from the old one. syncFromPhysics reads the
        // drawn pose and so comes last.
        prevPos = renderPos = vehicle->rb.position;
        prevRot = renderRot = vehicle->rb.orientation;
        accumulator = 0;
        syncFromPhysics();
        return;
    }
    // Without a hit the car stays at the height it was given.
    if (const auto hit = ground.ground(at.x, at.y, at.z + probe, 0)) position.z = hit->z;
}

void Car::update(float dt, const Input& input, PhysicsGround& collision) {
    // The same controls drive the car whether they came as pedals or as a driver's input.
    lastDriver = driverInput(input);
    if (!vehicle) {
        // The arcade model needs the world's walls; on any other ground the car stands still.
        if (auto* world = dynamic_cast<CollisionWorld*>(&collision)) updateArcade(dt, lastDriver, *world);
        return;
    }

    // A stalled frame costs at most 15 steps; what it leaves over is dropped.
    accumulator += std::min(dt, 0.25f);
    int steps = 0;
    // The pose is saved before each step, so after the loop prevPos and prevRot lie exactly one
    // step behind the vehicle, as the blend below needs.
    while (accumulator >= kPhysicsStep && steps < 15) {
        prevPos = vehicle->rb.position;
        prevRot = vehicle->rb.orientation;
        vehicle->step(lastDriver);
        for (size_t j = 0; j < wheelSpin.size() && j < vehicle->susp.tires.size(); ++j) {
            const Tire& tire = vehicle->susp.tires[j];
            // A locked wheel stands still and a loaded wheel with grip turns at road speed over
            // radius. A wheel in the air or short of traction shows its own angular velocity.
            float rate = tire.av;
            if (tire.brakeLocked) rate = 0;
            else if (tire.compression > 0 && tire.traction >= 1) rate = tire.roadSpeed / tire.radius;
            wheelSpin[j] += rate * kPhysicsStep;
        }
        accumulator -= kPhysicsStep;
        ++steps;
    }
    float alpha = 0;
    // At the step limit the unspent time is discarded, so slow frames cannot pile up a debt. Alpha
    // then stays 0 and the pose before the last step is drawn.
    if (steps == 15) accumulator = 0;
    else alpha = std::clamp(accumulator / kPhysicsStep, 0.0f, 1.0f);

    renderPos = prevPos + (vehicle->rb.position - prevPos) * alpha;
    glm::quat to = vehicle->rb.orientation;
    // A quaternion and its negative are the same rotation; matching signs makes the blend take the
    // shorter way round.
    if (glm::dot(prevRot, to) < 0) to = -to;
    renderRot = glm::slerp(prevRot, to, alpha);
    syncFromPhysics();
    // Physics height is y. The check follows the sync so that reset() keeps the current heading.
    if (vehicle->rb.position.y < -60) reset();
}

// Lifts the car 2 units above where it is, with its heading kept, on the ground the vehicle
// already holds. Arcade cars are left alone.
void Car::reset() {
    if (!vehicle) return;
    place(physicsToWorld(vehicle->rb.position) + glm::vec3(0, 0, 2), yaw, vehicle->ground, 50);
}

// Needs a vehicle and an up-to-date renderPos and renderRot. Angles and position follow the
// blended pose that is drawn, while speed, vz and wheel contact come from the latest physics step.
void Car::syncFromPhysics() {
    const glm::vec3 f = physicsToWorld(rotate(renderRot, {0, 0, 1}));
    yaw = std::atan2(f.y, f.x);
    // Rounding can push the component slightly past 1, where asin would return NaN.
    pitch = std::asin(std::clamp(f.z, -1.0f, 1.0f));
    const glm::vec3 r = physicsToWorld(rotate(renderRot, {1, 0, 0}));
    roll = std::asin(std::clamp(-r.z, -1.0f, 1.0f));
    position = glm::vec3(bodyWorld() * glm::vec4(modelAxleMid, 0, 0, 1));
    // Turned into the body's frame, z is the forward part: sideways sliding does not count and
    // reversing is negative.
    speed = inverseRotate(vehicle->rb.orientation, vehicle->rb.linearVel).z;
    vz = vehicle->rb.linearVel.y;
    grounded = vehicle->susp.numWheelsOnGround > 0;
    steer = (vehicle->susp.steerWheels[0] + vehicle->susp.steerWheels[1]) / 2;
    spin = wheelSpin[2];
}

// Maps model axes to physics axes: model X is physics z, model Y is minus physics x and model Z is
// physics y.
glm::mat4 Car::worldRotation(const glm::quat& q) {
    glm::mat4 m(1.0f);
    m[0] = glm::vec4(physicsToWorld(rotate(q, {0, 0, 1})), 0);
    m[1] = glm::vec4(-physicsToWorld(rotate(q, {1, 0, 0})), 0);
    m[2] = glm::vec4(physicsToWorld(rotate(q, {0, 1, 0})), 0);
    return m;
}

// Dereferences the vehicle, so callers must check for one first. It uses the blended pose, not the
// latest step.
glm::mat4 Car::bodyWorld() const {
    // Half the body height plus the suspension's rest length.
    const float h = vehicle->restHeight();
    // Offset from the body's centre to the middle of the axles: a front axle at 1.2 with a
    // wheelbase of 2.6 gives -0.1.
    const float a = specs ? specs->chassis.FRONT_AXLE - 0.5f * specs->chassis.WHEEL_BASE : 0.0f;
    // The level the body rests on its wheels, under the physics axle midpoint.
    const glm::vec3 p = renderPos + rotate(renderRot, {0, -h, a});
    // The last shift puts the model's own axle middle on p, so wheels and physics line up even if
    // the model's origin lies elsewhere.
    return glm::translate(glm::mat4(1.0f), physicsToWorld(p)) * worldRotation(renderRot) *
           glm::translate(glm::mat4(1.0f), glm::vec3(-modelAxleMid, 0, 0));
}

glm::vec3 Car::velocity() const {
    if (vehicle) return physicsToWorld(vehicle->rb.linearVel);
    return glm::vec3(std::cos(yaw), std::sin(yaw), 0) * speed;
}

ChaseCamera& Car::camera() {
    if (!camera_) camera_ = std::make_unique<ChaseCamera>(specs);
    return *camera_;
}

// Speed is settled first, then steering and heading, then the move, then height, and last the
// tilt, which samples the ground at the new place.
void Car::updateArcade(float dt, const DriverInput& controls, CollisionWorld& collision) {
    const float throttle = controls.gas, brake = controls.brake;
    const float steerInput = controls.steerLeft - controls.steerRight;
    float v = speed;
    // Thrust fades linearly to nothing at 75 m/s; at 37.5 half of it is left. A car rolling
    // backwards gets the full push.
    if (throttle > 0) v += dt * 9.5f * throttle * (1 - std::max(v, 0.0f) / 75);
    // Above 0.5 m/s the brake slows the car hard; below it the same pedal reverses.
    if (brake > 0) v -= dt * brake * (v > 0.5f ? 26.0f : 5.7f);
    const float sign = v > 0 ? 1.0f : v < 0 ? -1.0f : 0.0f;
    // Drag works against the motion: at 20 m/s it takes 0.96 m/s each second.
    v -= dt * sign * (0.0009f * v * v + 0.6f);
    float turnFactor = 1;
    if (controls.handBrake > 0) {
        // Keeps 35 % of the speed per second at any frame rate, since the powers of split time
        // steps multiply to the same total.
        v *= std::pow(0.35f, dt);
        turnFactor = 1.6f;
    }
    // The cap at 1 stops a frame longer than 0.125 s from overshooting the target.
    steer += std::min(8 * dt, 1.0f) * (steerInput - steer);
    // Without this the constant drag would push a coasting car back and forth across zero.
    if (throttle == 0 && brake == 0 && std::abs(v) < 0.05f) v = 0;
    v = std::clamp(v, -15.0f, 75.0f);

    // Turns fastest around 3 m/s, less at speed, and not at all standing.
    float turn = std::min(std::abs(v) / 3, 1.0f) * dt * steer * turnFactor * 1.9f / (1 + std::abs(v) / 22);
    // Reversing swings the heading the other way for the same steering.
    yaw += v < 0 ? -turn : turn;
    speed = v;

    const float step = dt * v;
    if (step != 0) {
        const glm::vec3 heading(std::cos(yaw), std::sin(yaw), 0);
        // When reversing, the probe points behind the car. A hit leaves the position as it was and
        // bounces the car back at a quarter of its speed.
        const float direction = step > 0 ? 1.0f : -1.0f;
        // The probe reaches half a body length beyond the step.
        if (collision.hitsWall(position, position + direction * (std::abs(step) + halfLength) * heading))
            speed = -0.25f * v;
        else
            position += step * heading;
    }
    spin += step / wheelRadius;

    const auto ground = collision.ground(position.x, position.y, position.z, 2.5f);
    // A car up to 0.6 above the ground, or below it, is set on it unless it is rising, so small
    // dips do not launch it.
    if (ground && position.z - ground->z < 0.6f && vz <= 0) {
        position.z = ground->z;
        vz = 0;
        grounded = true;
    } else {
        vz += dt * -9.8f;
        position.z += dt * vz;
        grounded = false;
        // Looks again after the fall, from 1 higher, to catch a drop that passed through the
        // surface. The car counts as grounded from the next update.
        const auto below = collision.ground(position.x, position.y, position.z + 1, 2.5f);
        if (below && below->z > position.z) {
            position.z = below->z;
            vz = 0;
        }
        if (position.z < -50) vz = 0;
    }

    // In the air the car keeps its last pitch and roll.
    if (!grounded) return;
    const float L = 0.8f * halfLength, W = 0.8f * halfWidth;
    const glm::vec3 forward(std::cos(yaw), std::sin(yaw), 0), left(-forward.y, forward.x, 0);
    // A corner with no ground under it counts as level with the car, so a gap does not tip it
    // wildly.
    auto height = [&](const glm::vec3& p) {
        const auto hit = collision.ground(p.x, p.y, position.z, 2.5f);
        return hit ? hit->z : position.z;
    };
    const float frontLeft = height(position + L * forward + W * left);
    const float frontRight = height(position + L * forward - W * left);
    const float rearLeft = height(position - L * forward + W * left);
    const float rearRight = height(position - L * forward - W * left);
    // With L = 2 and the front 0.4 higher on average, this is atan2(0.4, 4), about 0.1 rad nose
    // up. Roll is positive when the left side is higher.
    const float targetPitch = std::atan2((frontLeft + frontRight) / 2 - (rearLeft + rearRight) / 2, 2 * L);
    const float targetRoll = std::atan2((frontLeft + rearLeft) / 2 - (frontRight + rearRight) / 2, 2 * W);
    const float rate = std::min(10 * dt, 1.0f);
    pitch += rate * (targetPitch - pitch);
    roll += rate * (targetRoll - roll);
}

}  // namespace sorvanne

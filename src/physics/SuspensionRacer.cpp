/*
 * Lays out the four tyres and computes the chassis side of the car: static spring compression,
 * centre of gravity, aerodynamic forces and steering. Driver input becomes a speed-dependent limit
 * in degrees, then a rate-limited angle given as a fraction of a turn, the unit ackerman takes to
 * aim the two front wheels. The previous angle, the last limit and the input averages carry over
 * between steps, so the steering calls depend on their order. prepareTires clears the per-step
 * tyre values before new forces are gathered.
 */
#include "physics/SuspensionRacer.h"

#include "physics/PhysicsMath.h"

#include <cmath>

namespace sorvanne {

const PTable SuspensionRacer::gripVsSpeed{{0.833f, 0.958f, 1.008f, 1.0167f, 1.033f, 1.033f, 1.033f, 1.0167f, 1, 1}, 0, 1};
const PTable SuspensionRacer::tractionVsSpeed{{0.909f, 1.045f, 1.09f, 1.09f, 1.09f, 1.09f, 1.09f, 1.045f, 1, 1}, 0, 1};
const PTable SuspensionRacer::steeringRange{{40, 20, 10, 5.5f, 4.5f, 3.25f, 2.9f, 2.9f, 2.9f, 2.9f}, 0, 160};
const PTable SuspensionRacer::steeringSpeedT{{1, 1, 1, 0.56f, 0.5f, 0.35f, 0.3f, 0.3f, 0.3f, 0.3f}, 0, 160};
const PTable SuspensionRacer::steeringRangeCoeff{{1, 1.05f, 1.1f, 1.2f, 1.3f, 1.4f}, 0, 1};
const PTable SuspensionRacer::steeringInputSpeedCoeff{{1, 1.05f, 1.1f, 1.5f, 2.2f, 3.1f}, 0, 10};
const PTable SuspensionRacer::steeringInputCoeff{{1, 1.05f, 1.1f, 1.2f, 1.3f, 1.4f}, 0, 1};
// Each value has its negative at the mirrored place, so left and right steering respond alike.
const PTable SuspensionRacer::steerRemap{{-1, -0.712f, -0.453f, -0.303f, -0.216f, -0.148f, -0.116f, -0.08f, -0.061f,
                                          -0.034f, 0, 0.034f, 0.061f, 0.08f, 0.116f, 0.148f, 0.216f, 0.303f, 0.453f,
                                          0.712f, 1},
                                         -1, 1};
const PGraph SuspensionRacer::postCollisionSteer{{{0, 0.2f}, {0.2f, 0.5f}, {0.5f, 0.7f}, {0.7f, 1}}};
const PGraph SuspensionRacer::burnoutFriction{{{0, 1}, {5, 0.8f}, {9, 0.9f}, {12.6f, 0.833f}, {17.1f, 0.72f}, {25, 0.65f}}};
const PTable SuspensionRacer::driftRearFriction{{1.1f, 0.95f, 0.87f, 0.77f, 0.67f, 0.6f, 0.51f, 0.43f, 0.37f, 0.34f}, 0, 1};
const PGraph SuspensionRacer::driftStabilizer{
    {{0, 0}, {0.2618f, 0.1f}, {0.5236f, 0.45f}, {0.7854f, 0.85f}, {1.0472f, 0.95f}, {1.55334f, 1.15f}, {1.5708f, 0}}};
const PGraph SuspensionRacer::jumpStabilization{{{0, 0}, {0.4f, 0.15f}, {2, 5}}};

SuspensionRacer::SuspensionRacer(const VehicleSpecs& specs, const glm::vec3& dimension)
    : chassis(specs.chassis), tireInfo(specs.tires), tranny(specs.transmission) {
    tires.reserve(4);
    for (int i = 0; i < 4; ++i) {
        // The index order is front left, front right, rear left, rear right: i / 2 is the axle and
        // an even i is the left side. Other methods rely on it when they read tires[2] and
        // tires[3].
        const int a = i / 2;
        Tire tire(tireInfo.radius(a), i, tireInfo, specs.brakes);
        // SECTION_WIDTH is in millimetres. With a track of 1.6 m and a width of 200, half is (1.6
        // − 0.2) / 2 = 0.7 m.
        const float half = (chassis.TRACK_WIDTH[a] - 0.001f * tireInfo.SECTION_WIDTH[a]) * 0.5f;
        const float z = a == 0 ? chassis.FRONT_AXLE : chassis.FRONT_AXLE - chassis.WHEEL_BASE;
        tire.localArm = {i % 2 == 0 ? -half : half, -dimension.y, z};
        tires.push_back(tire);
    }
    inputAverage.reset(0);
    inputSpeedCoeffAverage.reset(0);
}

void SuspensionRacer::reset() {
    for (Tire& t : tires) {
        t.av = 0;
        t.traction = 1;
        t.brakeLocked = false;
        t.lastSign = 1;
        t.slip = t.lastTorque = 0;
        t.roadSpeed = t.angularAcc = 0;
        t.compression = 0;
        t.normal = {0, 1, 0, -1};
        t.airTime = 0;
    }
    steerPrevious = 0;
    steerWheels = {0, 0};
    steerLastMaximum = 45;
    inputAverage.reset(0);
    inputSpeedCoeffAverage.reset(0);
    collisionTimer = wallNoseTurn = wallSideTurn = 0;
    yawControl = 1;
    driftState = 0;
    driftValue = 0;
    boState = 0;
    boTime = 0;
    boTraction = 1;
    boAllow = 0;
    numWheelsOnGround = 0;
}

// The spin is set to roll without slip: 20 m/s on a radius of 0.32 m gives 62.5 rad/s. Steering,
// wall contact and compression are left alone, unlike in reset().
void SuspensionRacer::matchSpeed(float speed) {
    for (Tire& t : tires) {
        t.av = speed / t.radius;
        t.roadSpeed = speed;
        t.brakeLocked = false;
        t.angularAcc = 0;
        t.traction = 1;
        t.slip = 0;
        t.brake = 0;
        t.lateralSpeed = 0;
    }
    boState = 0;
    boTime = 0;
    boTraction = 1;
    boAllow = 0;
    driftState = 0;
    driftValue = 0;
}

float SuspensionRacer::staticCompression(int axle, float mass, float gravity) const {
    const float k = chassis.SPRING_STIFFNESS[axle] * kLbfPerInToNPerM;
    const float p = chassis.SPRING_PROGRESSION[axle];
    const float b = chassis.FRONT_WEIGHT_BIAS * 0.01f;
    // One wheel carries half of its axle's share. With k = 20000 N/m and F = 4000 N, p = 0 gives x
    // = 0.2 m and p = 1 gives about 0.171 m. The linear form also serves p = 0, where the
    // quadratic would divide by zero.
    const float F = mass * std::fabs(gravity) * (axle == 0 ? b : 1 - b) * 0.5f;
    // The root of k·x·(1 + p·x) = F.
    const float x = p <= 0 ? F / k : (std::sqrt(k * k + 4 * p * k * F) - k) / (2 * p * k);
    // Without a spring to hold the weight (a stiffness of 0 or below) there is no finite rest; the car
    // then rests at its ride height rather than placed at an infinite one.
    return std::isfinite(x) ? x : 0;
}

void SuspensionRacer::setCOG(RigidBody& rb) const {
    const float rear = chassis.FRONT_AXLE - chassis.WHEEL_BASE;
    // In the air the centre of gravity sits midway between the axles. On the ground, FRONT_AXLE
    // 1.3, WHEEL_BASE 2.6 and a bias of 52 give z = −1.3 + 0.52 · 2.6 = 0.052.
    const float f = numWheelsOnGround != 0 ? chassis.FRONT_WEIGHT_BIAS * 0.01f : 0.5f;
    const float z = rear + f * (chassis.FRONT_AXLE - rear);
    const float y = chassis.ROLL_CENTER * kInchToM -
                    (rb.dimension.y + std::max(chassis.RIDE_HEIGHT[0], chassis.RIDE_HEIGHT[1]) * kInchToM);
    rb.cog = {0, y, z};
}

// A locked wheel stands still whatever its stored spin. A loaded wheel with full grip follows the
// road, and otherwise its own spin counts.
float SuspensionRacer::wheelAngularVelocity(int wheel) const {
    const Tire& t = tires[wheel];
    if (t.brakeLocked) return 0;
    if (t.compression > 0 && t.traction >= 1) return t.roadSpeed / t.radius;
    return t.av;
}

void SuspensionRacer::prepareTires(const ChassisState& s) {
    const bool reverse = s.gear == 0;
    const float rel = clampf(s.speed / 37.99755f, 0, 1);  // against 85 mph
    // Forward slip allowance grows from 0.5 at 10 m/s to 1.5 at 71 m/s; 40.5 m/s gives 1.0.
    const float excess = (s.speed - 10) / 61;
    for (Tire& t : tires) {
        t.maxSlip = reverse ? 71 : excess > 1 ? 1.5f : std::max(excess, 0.0f) + 0.5f;
        t.force = glm::vec3(0.0f);
        t.lateralForce = t.longitudeForce = t.driveTorque = t.brakeTorque = 0;
        t.tractionCircle = {1, 1};
        t.tractionBoost = reverse ? 2 : tractionVsSpeed.value(rel) * 1.1f;
        t.gripBoost = gripVsSpeed.value(rel) * 1.2f;
        t.driftFriction = 1;
        t.dragReduction = gameBreaker * 0.85f + 0.15f;
    }
}

void SuspensionRacer::doAerodynamics(const ChassisState& s, RigidBody& rb) const {
    auto bodyPoint = [&](const glm::vec3& p) { return s.position + s.right * p.x + s.up * p.y + s.forward * p.z; };

    glm::vec3 dragAt = s.cog;
    // Lifting off the gas lowers the drag point by up to 0.1 m, so drag also pitches the nose
    // down.
    if (s.groundFraction >= 0.5f) dragAt.y -= 0.1f * (1 - s.gas);
    rb.resolveForce(-chassis.DRAG_COEFFICIENT * s.speed * (2 - s.gas) * s.velocity, bodyPoint(dragAt));

    const float a = s.groundFraction >= 0.5f ? 1 : std::max(s.up.y, 0.0f);
    // Near standstill the direction falls back to forward, which avoids dividing by a speed of
    // about zero.
    const glm::vec3 c = s.speed > 1e-4f ? s.velocity / s.speed : s.forward;
    float D = chassis.AERO_COEFFICIENT * s.speed * a *
              std::max(std::sqrt(std::max(glm::dot(c, s.forward), 0.0f)), 0.4f) * 2 * 1000;
    if (numWheelsOnGround == 0) D *= 0.8f;
    if (D <= 0) return;
    glm::vec3 at = s.cog;
    // AERO_CG is a percentage from the rear axle to the front, so 50 is midway. With no wheel down
    // the force acts at the centre of gravity and adds no torque.
    if (numWheelsOnGround != 0) {
        const float frontArm = tires[0].localArm.z, rearArm = tires[2].localArm.z;
        at.z = rearArm + (frontArm - rearArm) * chassis.AERO_CG * 0.01f;
    }
    rb.resolveForce(-D * s.up, bodyPoint(at));
}

float SuspensionRacer::calculateMaxSteering(const ChassisState& s) {
    const float v = s.localVelocity.z;
    const float average = std::fabs(inputAverage.value);
    float base = steeringRange.value(v) *
                 (1 + 1.45f * steeringSpeedT.value(v) * (1 - 0.5f * (s.gas + 1 - 0.5f * (s.brake + s.handBrake)))) *
                 steeringRangeCoeff.value(average);
    // The limit is cut for a while after a collision, more at speed: at standstill the factor is g
    // + (1 − g) = 1, and from about 53 m/s it is g alone.
    if (collisionTimer > 0 && collisionTimer < 1) {
        const float g = postCollisionSteer.value(1 - collisionTimer);
        base *= g + (1 - std::min(v / 53.19657f, 1.0f)) * (1 - g);
    }
    // Allow counter-steer as far as the rear is sliding.
    const float rearRight = tires[3].slipAngle * 360, rearLeft = tires[2].slipAngle * 360;
    // slipAngle is a fraction of a turn, hence the 360. Without matching rear slip, an average
    // input of 0.5 or more keeps the limit from falling below the last one, so held steering is
    // not wound back.
    if (s.steering > 0 && rearRight > 0)
        base = std::max(base, rearRight);
    else if (s.steering < 0 && rearLeft < 0)
        base = std::max(base, -rearLeft);
    else if (average >= 0.5f)
        base = std::max(base, steerLastMaximum);
    steerLastMaximum = std::min(base, 45.0f);
    return steerLastMaximum;
}

float SuspensionRacer::calculateSteeringSpeed(const ChassisState& s, float now) {
    // A faster change of input raises the steering rate. The division needs a non-zero s.dt.
    inputSpeedCoeffAverage.record(steeringInputSpeedCoeff.value(std::fabs((s.steering - steerLastInput) / s.dt)), now);
    return steeringSpeedT.value(s.localVelocity.z) * 180 * inputSpeedCoeffAverage.value *
           steeringInputCoeff.value(std::fabs(inputAverage.value));
}

float SuspensionRacer::doHumanSteering(const ChassisState& s, float now) {
    float prev = steerPrevious;
    if (prev >= 180) prev -= 360;
    const float maxSteer = calculateMaxSteering(s);
    const float target = clampf(s.steering * maxSteer * tireInfo.STEERING, -45, 45);
    const float remapped = steerRemap.value(s.steering);
    const float rate = calculateSteeringSpeed(s, now);
    const float step = tireInfo.STEERING * rate * s.dt;
    // The angle moves towards the target by at most step: with STEERING 1, rate 180 and dt 1/60
    // the step is 3 degrees, so from 10 towards 20 it reaches 13.
    const float angle = clampf(target, prev - step, prev + step);
    // These updates come last because the limit and the rate above must still see the previous
    // step's input and average.
    steerLastInput = remapped;
    steerPrevious = angle;
    inputAverage.record(remapped, now);
    return angle / 360;
}

// Full input with STEERING 1 gives 45 / 360 = 0.125 of a turn at once, with no speed limit, rate
// limit or stored history.
float SuspensionRacer::directSteering(const ChassisState& s) const { return tireInfo.STEERING * 45 * s.steering / 360; }

SuspensionRacer::Ackerman SuspensionRacer::ackerman(float steer, const ChassisState& s) {
    // Fractions above half a turn wrap to negative angles: 0.9 becomes 5.65 and then −0.63 rad, a
    // left turn.
    float x = steer * kTwoPi;
    if (x > kPi) x -= kTwoPi;
    const float wheelBase = chassis.WHEEL_BASE;
    // The outer wheel turns less, on the same turning centre.
    const float b = std::fabs(x) * wheelBase / (wheelBase + std::fabs(x) * chassis.TRACK_WIDTH[0]);
    Ackerman result;
    // The inner wheel takes x and the outer one b. For x = 0.5, a wheel base of 2.6 and a track of
    // 1.6, the right wheel gets 0.5 and the left 1.3 / 3.4 = 0.38 rad.
    result.la = x < 0 ? x : b;
    result.rat = x < 0 ? -b : x;
    result.left = s.forward * std::cos(result.la) + s.right * std::sin(result.la);
    result.right = s.forward * std::cos(result.rat) + s.right * std::sin(result.rat);
    steerWheels = {result.la, result.rat};
    return result;
}

void SuspensionRacer::doWallSteer(const ChassisState& s, RigidBody& rb) const {
    if (wallNoseTurn == 0 || numWheelsOnGround < 3 || s.gas <= 0) return;
    const float k = s.gas * s.steering * 0.125f;
    // This acts only when the steering does not oppose the sign of wallNoseTurn. It builds on
    // s.angularVelocity, so whatever rb.angularVel held before is replaced.
    if (wallNoseTurn * k >= 0) rb.angularVel = s.angularVelocity + s.up * (std::fabs(wallNoseTurn) * k);
}

}  // namespace sorvanne

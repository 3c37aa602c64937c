// The wheel-level work of one suspension step: drive torque split, suspension and tyre forces,
// brakes and yaw control, burn-out and drift, help in the air and damping at rest.
#include "core/Collision.h"
#include "physics/EngineRacer.h"
#include "physics/PhysicsMath.h"
#include "physics/SuspensionRacer.h"

#include <cmath>

namespace sorvanne {
namespace {

constexpr float kDriftSpeed = 13.4109f;  // 30 mph
constexpr float kDriftSlip = 1.0f / 30;  // turns

// State 0 makes doDriveForces ignore the burn-out and lets tuneWheelParams start a new one.
void clearBurnout(SuspensionRacer& susp) {
    susp.boState = 0;
    susp.boTime = 0;
    susp.boTraction = 1;
    susp.boAllow = 0;
}

// Reads the compression stored by the last doWheelForces, so doDriveForces sees where the wheels
// stood one step earlier.
bool onGround(const Tire& t) { return t.compression > 0; }

}  // namespace

// The order carries the data: prepareTires clears the torques before doDriveForces adds to them,
// and doWheelForces then uses them up. s is taken once, ahead of this step's forces, and the
// helpers keep reading that start-of-step state after the body has changed.
void SuspensionRacer::simulate(float dt, RigidBody& rb, const Controls& controls, const EngineRacer& engine,
                               PhysicsGround& ground, float now) {
    setCOG(rb);
    const ChassisState s = ChassisState::make(dt, rb, controls, numWheelsOnGround, engine.gear, engine.nosBoost);
    collisionTimer = std::max(collisionTimer - dt, 0.0f);
    prepareTires(s);
    doAerodynamics(s, rb);
    doDriveForces(s, engine.driveTorque);
    // Must be set before doWheelForces, because doDrifting, reached from there, adds its yaw
    // torque through this pointer.
    driftRB = &rb;
    doWheelForces(s, rb, ground, now, engine.maxSpeedometer(), !aiDriver);
    wallNoseTurn = wallSideTurn = 0;
    doJumpStabilizer(s, rb, ground);
    doSleep(s, rb);
}

void SuspensionRacer::doDriveForces(const ChassisState& s, float T) {
    if (T == 0) return;
    const std::vector<float>& diff = tranny.DIFFERENTIAL;
    const float split = tranny.TORQUE_SPLIT;
    float shares[2] = {split, 1 - split};

    // A centre differential moves torque toward the axle that turns slower.
    if (diff.size() >= 3 && diff[2] > 0 && (onGround(tires[0]) || onGround(tires[1])) &&
        (onGround(tires[2]) || onGround(tires[3]))) {
        // Each axle's part is weighted by the other axle's speed. With split 0.5, c 0.5, F 100 and
        // R 150, D is 125 and the front gets 0.25 + 0.5 · 75 / 125 = 0.55, the rear 0.45.
        const float c = diff[2];
        const float F = tires[0].av + tires[1].av, R = tires[2].av + tires[3].av;
        const float D = std::fabs(R * split + F * (1 - split));
        if (D > 1e-6f) {
            shares[0] = clampf((1 - c) * split + c * std::fabs(R * split) / D, 0, 1);
            shares[1] = clampf((1 - c) * (1 - split) + c * std::fabs(F * (1 - split)) / D, 0, 1);
        }
    }

    for (int axle = 0; axle < 2; ++axle) {
        const float k = shares[axle];
        const float L = T * k;
        if (std::fabs(L) <= 1e-6f) continue;
        Tire& left = tires[2 * axle];
        Tire& right = tires[2 * axle + 1];
        float N[2] = {1, 1};  // torque, left and right
        float O[2] = {1, 1};  // traction
        const float d = static_cast<int>(diff.size()) > axle ? diff[axle] : 0;
        float b;
        bool biased = true;
        // Bit 0 changes the right wheel's traction, bit 1 the left one's. With boTraction 0.8 an
        // odd state sends 0.4 of the torque left and 0.6 right, so the wheel with less grip is
        // pushed harder. State 3 counts as right, since bit 0 is tested first.
        if (boState & 1) {
            O[1] = boTraction;
            b = boTraction * 0.5f;
        } else if (boState & 2) {
            O[0] = boTraction;
            b = 1 - boTraction * 0.5f;
        } else {
            biased = false;
            b = 0.5f;
            // Steering into a slide under power: less torque to the outer wheel.
            const float y = k * (left.lateralSpeed + right.lateralSpeed) / 2 - s.localVelocity.x;
            const float q = k * (left.slip + right.slip) / 2;
            if (s.steering * y > 0 && L * q > 0) {
                // z is the strength of the help, up to 1. The scaled slip has to exceed the
                // forward speed by more than 1 m/s to start it and by 20 m/s to reach 1.
                float z = std::min((q - s.localVelocity.z - 1) / 19, 1.0f);
                if (z > 0) {
                    const float a = std::atan2(y, std::fabs(q - s.localVelocity.z));
                    const float w = (std::fabs(s.steering * a * 180 / kPi) - 1) / 15;
                    if (w <= 1) z *= std::max(w, 0.0f);
                    if (z > 0) {
                        if (y > 0) {
                            N[0] = 1 - z / 2;
                            N[1] = 1 - z;
                            O[0] = 1 + z;
                        } else {
                            N[0] = 1 - z;
                            N[1] = 1 - z / 2;
                            O[1] = 1 + z;
                        }
                    }
                }
            }
        }

        float share[2] = {b, 1 - b};
        if (onGround(left) && onGround(right) && !biased && d > 0) {
            // The same cross-weighting as between the axles: with d 0.5, left at 60 rad/s and
            // right at 40, S is 50 and the slower right wheel gets 0.25 + 0.5 · 30 / 50 = 0.55. A
            // near-zero S keeps the even split.
            const float Y = (1 - b) * left.av, Z = b * right.av;
            const float S = std::fabs(Y + Z);
            if (S > 1e-6f) {
                share[0] = clampf(b * (1 - d) + std::fabs(Z) * d / S, 0, 1);
                share[1] = clampf((1 - b) * (1 - d) + std::fabs(Y) * d / S, 0, 1);
            }
        }

        for (int side = 0; side < 2; ++side) {
            Tire& t = side == 0 ? left : right;
            // The part of a wheel in the air is dropped, not passed to the other side. A locked
            // wheel takes no torque but still gets the traction factor.
            if (!onGround(t)) continue;
            if (!t.brakeLocked) t.driveTorque += L * share[side] * N[side];
            t.tractionBoost *= O[side];
        }
    }
}

void SuspensionRacer::doWheelForces(const ChassisState& s, RigidBody& rb, PhysicsGround& ground, float now,
                                    float maxSpeedometer, bool humanSteering) {
    const float steer = humanSteering ? doHumanSteering(s, now) : directSteering(s);
    const Ackerman wheels = ackerman(steer, s);
    doWallSteer(s, rb);
    tuneWheelParams(s, maxSpeedometer);

    const VehicleSpecs::Chassis& c = chassis;
    float C[2], E[2], V[2], G[2], K[2], B[2], X[2], H[2], P[2];
    for (int a = 0; a < 2; ++a) {
        C[a] = c.SHOCK_STIFFNESS[a] * kLbfPerInToNPerM;
        E[a] = c.SHOCK_EXT_STIFFNESS[a] * kLbfPerInToNPerM;
        V[a] = c.SHOCK_VALVING[a] * kInchToM;
        G[a] = 1 - c.SHOCK_DIGRESSION[a];
        K[a] = c.SPRING_STIFFNESS[a] * kLbfPerInToNPerM;
        B[a] = c.SWAYBAR_STIFFNESS[a] * kLbfPerInToNPerM;
        X[a] = c.TRAVEL[a] * kInchToM;
        H[a] = c.RIDE_HEIGHT[a] * kInchToM;
        P[a] = c.SPRING_PROGRESSION[a];
    }

    // Taken from last step's compressions before the loop overwrites them, so both ends of a bar
    // act with equal and opposite force. The more compressed side gets the positive part, which
    // resists roll.
    const float sway0 = (tires[0].compression - tires[1].compression) * B[0];
    const float sway1 = (tires[2].compression - tires[3].compression) * B[1];
    const float sway[4] = {sway0, -sway0, sway1, -sway1};

    const float dt = s.dt;
    const float quarterMass = s.mass / 4;
    const float blowout = s.mass * c.SHOCK_BLOWOUT * 9.81f;
    float lift = 0;
    int count = 0;

    for (int i = 0; i < 4; ++i) {
        const int a = i / 2;
        Tire& t = tires[i];
        t.updatePosition(rb, s.worldCog, dt, ground, 2 * s.dimension.y);
        const glm::vec3 n(t.normal);
        const glm::vec3& h = i == 0 ? wheels.left : i == 1 ? wheels.right : s.forward;
        const glm::vec3 l = PM::unitCross(n, h);

        const float e = clampf(glm::dot(s.up, n), 0, 1);
        // With a ride height of 0.15 m and flat ground 0.10 m below the mounting point, x is about
        // 0.05 m of compression. The -1 of a missed probe makes x negative for ride heights under
        // a metre.
        const float x = t.normal.w + e * H[a];
        if (t.compression == 0) lift = std::max(lift, x - X[a]);
        float compression = std::max(x, 0.0f);
        // Past full travel the spring stops shortening and the excess goes into lift: with 0.10 m
        // of travel and x at 0.13 m, the whole body is raised 0.03 m after the loop.
        if (compression > X[a]) {
            t.bottomOutTime = now;
            lift = std::max(lift, compression - X[a]);
            compression = X[a];
        }

        // Ground tilted more than about 78° from the car's up axis carries no load, yet the
        // compression is still stored below and keeps airTime at 0.
        if (compression > 0 && e > 0.2f) {
            ++count;
            float v = (compression - t.compression) / dt;
            // With valving 0.1 m/s and exponent 0.5, a shock speed of 0.4 m/s counts as 0.1 ·
            // 4^0.5 = 0.2, so sharp bumps are softened while slow movement stays linear.
            if (V[a] > 1e-6f && G[a] < 1 && std::fabs(v) > V[a])
                v = std::copysign(V[a] * std::pow(std::fabs(v) / V[a], G[a]), v);
            float damper = v * (v > 0 ? C[a] : E[a]);
            // Only a compression can blow the shock out: a rebound pulls, negative, and always stays.
            if (damper > blowout) damper = 0;
            const float Fs = std::max(sway[i] + compression * K[a] * (compression * P[a] + 1) + damper, 0.0f);
            const float hn = glm::dot(h, n);
            // The load the tyre feels: about Fs when the heading lies in the ground plane, 0.64 ·
            // Fs when the dot product hn is 0.3, and no less than 0.3 · Fs.
            const float W = std::max(4 * (glm::dot(n, n) - hn * hn) - 3, 0.3f) * Fs;
            const float latVel = glm::dot(l, t.velocity);
            // Never more than what stops a quarter of the car sideways within the step.
            const float cap = std::fabs(quarterMass * latVel / dt);
            // Has to run before t.force is built, because updateLoaded also sets longitudeForce.
            // For a 1200 kg car sliding at 0.1 m/s with a step of 1/60 s, cap is 300 · 0.1 · 60 =
            // 1800 N.
            const float Q = clampf(t.updateLoaded(latVel, glm::dot(h, t.velocity), s.speed, W, dt), -cap, cap);
            const glm::vec3 g = PM::unitCross(l, n);
            t.force = s.up * Fs + g * t.longitudeForce + l * Q;
            t.airTime = 0;
        } else {
            t.force = glm::vec3(0.0f);
            t.updateFree(dt);
            t.airTime = compression != 0 ? 0 : t.airTime + dt;
        }
        t.compression = compression;
    }

    if (count > 0) {
        glm::vec3 sumF(0.0f), sumT(0.0f);
        for (Tire& t : tires) {
            const glm::vec3& arm = t.localArm;
            t.position = s.position + s.right * arm.x + s.up * (arm.y + t.compression - H[t.axleIndex]) +
                         s.forward * arm.z;
            sumF += t.force;
            sumT += glm::cross(t.position - s.position - s.worldCog, t.force);
        }
        // Brings only the yaw part of the torque to YAW_SPEED times its size; 1 changes nothing.
        sumT += s.up * ((tireInfo.YAW_SPEED - 1) * glm::dot(s.up, sumT));
        rb.resolve(sumF, sumT);
    }

    if (lift > 0) {
        for (Tire& t : tires) t.position.y += lift;
        rb.position.y += lift;
    }

    // Landing keeps the pitch rate and halves yaw and roll.
    if (count > 0 && numWheelsOnGround == 0) {
        const glm::vec3& w = s.localAngularVelocity;
        rb.angularVel = s.right * w.x + s.up * (w.y / 2) + s.forward * (w.z / 2);
    }
    // Updated after the landing test, which needs the old count. doDrifting has also used the old
    // one by now, while doJumpStabilizer and doSleep see the new one.
    numWheelsOnGround = count;
}

float SuspensionRacer::calcYawControlLimit(float speed, float maxSpeedometer) const {
    const std::vector<float>& table = tireInfo.YAW_CONTROL;
    if (maxSpeedometer <= 0 || table.empty()) return 0;
    const int last = static_cast<int>(table.size()) - 1;
    // With five entries and a speed of 30 out of 80, p is 1.5 and the result lies halfway between
    // entries 1 and 2.
    const float p = std::min(std::fabs(speed) / maxSpeedometer, 1.0f) * static_cast<float>(last);
    // A NaN speed must not reach the index conversion.
    if (!(p > 0)) return table[0];
    const int i = static_cast<int>(std::floor(p));
    if (i >= last) return table[last];
    return table[i] + (table[i + 1] - table[i]) * (p - static_cast<float>(i));
}

void SuspensionRacer::tuneWheelParams(const ChassisState& s, float maxSpeedometer) {
    const float dt = s.dt;
    // The hand brake takes this from 1 to 0.5 in 0.025 s, and recovery needs half a second.
    if (s.handBrake >= 0.5f)
        yawControl = std::max(yawControl - 20 * dt, 0.5f);
    else
        yawControl = std::min(yawControl + dt, 1.0f);

    const float slip = s.slipAngle * kTwoPi;  // radians
    const float mph = s.localVelocity.z * kMsToMph;
    const float limit = calcYawControlLimit(s.speed, maxSpeedometer);
    const float m = std::min(std::fabs(slip) * limit * s.speed / 30, 0.35f);
    const float q = slip > 0.3f && s.handBrake > 0.2f && mph < 80 ? s.handBrake + 0.5f : s.handBrake;
    const float Y = yawControl * (1 - driftValue);

    const float split = tranny.TORQUE_SPLIT;
    // Brake and gas together below 10 mph nearly release the driven wheels (0.2 of the brake at 4
    // mph), so they can spin while any undriven ones hold the car.
    const bool launch = s.brake > 0.5f && s.gas > 0.8f && std::fabs(mph) < 10;
    int most = 0;
    for (int i = 0; i < 4; ++i) {
        Tire& t = tires[i];
        const bool front = i < 2;
        const bool driven = front ? split > 0 : split < 1;
        t.brake = launch && driven ? std::fabs(mph) * 0.05f : s.brake;
        float b = 1;
        if (front) {
            t.eBrake = 0;
        } else {
            t.eBrake = q;
            const float z = std::fabs(slip) < 0.3490658f && q > 0.5f ? 1 + std::fabs(s.forward.y)
                                                                      : m + 1 + std::fabs(s.forward.y);
            b = Y * (z - 1) + 1;
        }
        t.lateralBoost = 1;
        // Multiplied into the old value to keep the factors doDriveForces has just applied.
        t.tractionBoost = s.nosBoost * s.tractionScale * b * t.tractionBoost;
        if (t.slip > tires[most].slip) most = i;
    }

    const float greatest = tires[most].slip;
    if (s.gear != 2 || s.gas < 1) {
        clearBurnout(*this);
    } else if (boState == 0) {
        if (mph < 20 && greatest > 0.5f) {
            const float f = burnoutFriction.value(greatest);
            boTraction = f / 1.4f;
            boState = static_cast<int>(std::floor((1.5f - f) * 6)) + most % 2;
            boTime = 2;
            boAllow = 0;
        }
    } else if (mph > 5 && std::fabs(slip) > 0.5f) {
        clearBurnout(*this);
    } else if (greatest >= 0.5f) {
        boAllow = 0;
        // While a wheel keeps spinning, the state steps down by one about every two seconds until
        // it reaches 0; more than a second of grip ends it sooner.
        boTime -= dt;
        if (boTime < 0) {
            boState -= 1;
            boTime = 2;
        }
    } else {
        boAllow += dt;
        if (boAllow > 1) clearBurnout(*this);
    }

    doDrifting(s);
}

void SuspensionRacer::doDrifting(const ChassisState& s) {
    const bool drifting = driftState == 1 || driftState == 2;
    // Full drift builds up in 0.125 s and fades in 0.5 s, steered by the state the previous step
    // left.
    driftValue += s.dt * (drifting ? 8.0f : -2.0f);
    const bool entering = s.speed > kDriftSpeed && (s.handBrake > 0.5f || std::fabs(s.slipAngle) > kDriftSlip);

    if (driftValue <= 0) {
        driftState = 0;
        driftValue = 0;
        if (entering) driftState = 1;
        return;
    }

    const float yaw = s.localAngularVelocity.y;
    const float sa = s.slipAngle;
    bool classify = true;
    if (driftValue >= 1) {
        driftState = 2;
        driftValue = 1;
    } else if (driftState <= 1) {
        // A build-up once begun is not called off: state 1 stays until driftValue reaches 1, and
        // only then is the slide classified.
        if (entering) driftState = 1;
        classify = false;
    }
    if (classify) {
        // A drift is held when yaw runs against a slip of 12° to 90° and the averaged input does
        // not point along the slip. Otherwise gas and steering along the slip can hold it: at full
        // gas and steering 0.5 the slip must exceed 24°. Failing both, more than 12° at full gas
        // gives state 1, and less starts the fade.
        if (yaw * sa < 0 && std::fabs(sa) <= 0.25f && std::fabs(sa) > kDriftSlip && s.speed > kDriftSpeed &&
            sa * inputAverage.value <= 0)
            driftState = 2;
        else if (sa * s.gas * s.steering > kDriftSlip && s.speed > kDriftSpeed)
            driftState = 2;
        else if (std::fabs(sa) * s.gas > kDriftSlip)
            driftState = 1;
        else
            driftState = 3;
    }

    if (driftRB == nullptr) return;
    const float slip = sa * kTwoPi;
    if (slip * yaw < 0 && numWheelsOnGround >= 2)
        driftRB->torque += s.up * (driftValue * yaw * (-4 * driftStabilizer.value(std::fabs(slip))) * s.inertia.y);
    // Steering of the same sign as the slip weighs most: at full drift, 0.6 rad of slip, steering
    // 0.25 and 0.4 rad/s of yaw give 0.3 + 1 + 0.2 = 1.5 as the table input.
    const float counter = slip * s.steering > 0 ? 4 * std::fabs(s.steering) : 0;
    const float friction =
        driftRearFriction.value(driftValue * (0.5f * std::fabs(slip) + counter + 0.5f * std::fabs(yaw)));
    tires[2].driftFriction = tires[3].driftFriction = friction;
}

void SuspensionRacer::doJumpStabilizer(const ChassisState& s, RigidBody& rb, PhysicsGround& ground) {
    const glm::vec3& p = s.position;
    glm::vec3 d(0, 1, 0);
    float h = 0;
    // The physics point (x, y, z) goes in as (z, -x, y), the ground's Z-up order. Without a hit h
    // stays 0, which switches off the levelling below.
    if (const std::optional<GroundHit> hit = ground.ground(p.z, -p.x, p.y, 0.5f)) {
        d = worldToPhysics(hit->normal);
        if (d.y < 0) d = -d;
        h = p.y - hit->z;
    }
    if (numWheelsOnGround > 0) {
        jumpTime = jumpAltitude = 0;
        return;
    }
    jumpTime += s.dt;
    jumpAltitude = std::max(jumpAltitude, h);
    const float o = glm::dot(d, s.up);

    // Extra pull down in the air, more when falling back after a real jump.
    float r = 3;
    // r is an acceleration, multiplied by the mass at the end: falling 3 m above the ground at 20
    // m/s, it becomes 3 + 0.5 · 10 · 1 = 8 m/s².
    if (jumpTime > 1 && o > 0.96f && jumpAltitude > 2 && s.velocity.y < 0 && h < 6)
        r = 3 + (1 - clampf(h / 6, 0, 1)) * 10 * clampf(s.speed / 20, 0, 1);

    glm::vec3 tau(0.0f);
    if (s.up.y > 0.8f) {
        const glm::vec3 M = s.localAngularVelocity * s.inertia;
        const float j = -jumpStabilization.value(glm::length(s.localAngularVelocity)) * clampf(s.speed / 5, 0, 1);
        tau = s.right * (M.x * j) + s.forward * (M.z * j);
    }

    // Turn the body level with the ground below.
    if (d.y > 0.9f && s.up.y > 0.1f && o > 0.8f && h > 1e-6f) {
        const float A = clampf(s.speed / 5, 0, 1);
        const float a = 1 - clampf(h / 15, 0, 1);
        const float t = s.mass * A;
        // c is the body's forward axis laid into the ground plane, e its right axis. Each gives
        // torque only when more than about 8° off: 1200 kg at 7.5 m height, at least 5 m/s and cf
        // 0.95 give 0.5 · 1200 · 40 · 0.05 = 1200 N·m.
        const glm::vec3 c = PM::unitCross(s.right, d);
        const float cf = glm::dot(c, s.forward);
        if (cf < 0.99f) tau += PM::unitCross(c, s.forward) * (a * t * 40 * (cf - 1));
        const glm::vec3 e = PM::unitCross(d, s.forward);
        const float re = glm::dot(s.right, e);
        if (re < 0.99f) tau += PM::unitCross(e, s.right) * (a * t * 20 * (re - 1));
    }

    rb.resolve({0, -r * s.mass, 0}, tau);
}

void SuspensionRacer::doSleep(const ChassisState& s, RigidBody& rb) {
    const float speed = s.speed;
    const float spin = glm::length(s.angularVelocity);
    if (speed < 0.5f && numWheelsOnGround == 4 && s.brake + s.handBrake > 0 && s.gas == 0 && spin < 0.25f &&
        !rb.hadCollision) {
        rb.damp(speed < 1e-6f ? 1 : 1 - speed);
        // Spin left in the wheels would turn into slip in the next step.
        for (Tire& t : tires) t.av = 0;
        return;
    }
    if (speed < 1 && spin < 0.25f && s.gas <= 0) {
        // Creeping: the accumulated push is added again in body axes with its sideways force and
        // yaw torque turned against themselves in proportion to how slow the car is.
        const float fade = -(1 - speed);
        // At 0.3 m/s fade is -0.7, so 30% of the sideways force and of the yaw torque remains.
        const glm::vec3 Fb = inverseRotate(rb.orientation, rb.force);
        const glm::vec3 Tb = inverseRotate(rb.orientation, rb.torque);
        rb.resolve(s.right * (fade * Fb.x) + s.up * Fb.y + s.forward * Fb.z,
                   s.right * Tb.x + s.up * (fade * Tb.y) + s.forward * Tb.z);
        const glm::vec3& v = s.localVelocity;
        const glm::vec3& w = s.localAngularVelocity;
        rb.linearVel = s.right * (speed * v.x) + s.up * v.y + s.forward * v.z;
        rb.angularVel = s.right * w.x + s.up * (speed * w.y) + s.forward * w.z;
    }
}

}  // namespace sorvanne

/*
 * Turns one wheel's ground contact, speeds and torques into tyre force and spin. The wheel is
 * first placed with updatePosition; then updateLoaded handles a wheel that carries load and
 * updateFree one in the air. Spin, traction, load, the brake lock and the sign of the spin carry
 * over, so each step builds on the one before. driveTorque and brakeTorque are added to here but
 * not cleared, which the owner has to do between steps.
 */
#include "physics/Tire.h"

#include "core/Collision.h"
#include "physics/PhysicsMath.h"

#include <cmath>

namespace sorvanne {

const std::array<PTable, 7>& TireTables::loadSensitivity() {
    static const std::array<PTable, 7> tables{
        PTable{{0, 0, 0, 0, 0, 0}, 0, 10},          PTable{{0, 1.2f, 2.3f, 3, 3, 2.8f}, 0, 10},
        PTable{{0, 1.7f, 3.2f, 4.3f, 5.1f, 5.2f}, 0, 10}, PTable{{0, 1.8f, 3.5f, 4.9f, 5.8f, 6.1f}, 0, 10},
        PTable{{0, 1.83f, 3.6f, 5, 5.96f, 6.4f}, 0, 10},  PTable{{0, 1.86f, 3.7f, 5.1f, 6.13f, 6.7f}, 0, 10},
        PTable{{0, 1.9f, 3.8f, 5.2f, 6.3f, 7.1f}, 0, 10},
    };
    return tables;
}

// The floor of 0.1 m, which a NaN radius also falls back to, keeps the divisions by radius finite.
Tire::Tire(float r, int index, const VehicleSpecs::Tires& tires, const VehicleSpecs::Brakes& brakes)
    : radius(r > 0.1f ? r : 0.1f), wheelIndex(index), axleIndex(index / 2) {
    staticGrip = tires.STATIC_GRIP[axleIndex];
    dynamicGrip = tires.DYNAMIC_GRIP[axleIndex];
    gripScale = tires.GRIP_SCALE[axleIndex];
    brakeSpec = brakes.BRAKES[axleIndex] * kLbFtToNm * 4;
    eBrakeSpec = brakes.EBRAKE * kLbFtToNm * 10;
    brakeLock = brakes.BRAKE_LOCK[axleIndex];
}

void Tire::updatePosition(const RigidBody& body, const glm::vec3& worldCog, float dT, PhysicsGround& ground,
                          float vehicleHeight) {
    worldArm = rotate(body.orientation, localArm);
    position = body.position + worldArm;
    velocity = body.linearVel + glm::cross(body.angularVel, worldArm - worldCog);
    // The probe reaches as far as the wheel can travel in one step: radius 0.33 m at 20 m/s and
    // 1/60 s gives 0.66 m, capped at half the car's height.
    const float step = std::min(vehicleHeight / 2, radius + std::max(-velocity.y * dT, 0.0f) +
                                                       dT * std::sqrt(velocity.x * velocity.x + velocity.z * velocity.z));
    const std::optional<GroundHit> hit = ground.ground(position.z, -position.x, position.y, step);
    if (!hit) {
        normal.w = -1;
        return;
    }
    glm::vec3 n = worldToPhysics(hit->normal);
    if (n.y < 0) n = -n;
    // Not renormalised: the tyre code was tuned against this nearly-vertical cap.
    if (n.y >= 0.9999f) n.y = 0.9999f;
    normal = glm::vec4(n, n.y * (hit->z - position.y));
}

float Tire::updateLoaded(float y, float x, float v, float L, float dT) {
    // load still holds last step's value, 0 after updateFree, so this must come before the
    // assignment below. Without it a landing wheel could start with a large slip.
    if (load <= 0 && !brakeLocked) av = x / radius;  // lands rolling
    const float prev = roadSpeed;
    roadSpeed = x;
    load = std::max(L, 0.0f);
    lateralSpeed = y;

    if (!brakeLocked) {
        if (std::fabs(x) < 1) {
            // A damper at walking pace instead of a torque that would flip the wheel's spin.
            driveTorque *= 1 - eBrake;
            brakeTorque -= x * L * (brake + eBrake) / radius;
        } else {
            const float torque = brake * brakeSpec + eBrake * eBrakeSpec;
            brakeTorque += av > 0 ? -torque : torque;
        }
    }

    slipAngle = std::atan2(y, std::fabs(x)) / kTwoPi;
    slip = av * radius - x;
    const float S = std::sqrt(y * y + slip * slip);

    float r = 1;
    // Rear tyres have 0.85 of their grip up to 13.4 m/s and all of it from 22.35 m/s; 17.9 m/s
    // gives 0.925.
    if (wheelIndex >= 2 && !brakeLocked && av >= 0) r = 0.85f + 0.15f * clampf((v - 13.4109f) / 8.9406f, 0, 1);

    float u = 1, k = 0;
    if (S > 1e-6f && (y != 0 || x != 0)) {
        u = r * dynamicGrip * tractionBoost;
        k = load * u / S;
        checkForBrakeLock(std::fabs(x) * load * u / std::sqrt(y * y + x * x));
    }

    float Fx, Fy;
    // traction is last step's result here: after a slide or a landing the friction branch runs,
    // and only a gripping wheel uses the load tables.
    if (traction < 1 || brakeLocked) {
        Fy = -k * y;
        Fx = k * slip;
        if (v < 0.44703f && u > 0.1f) {
            Fy /= u;
            Fx /= u;
            lateralForce = Fy;
        }
        const float Fb = (driveTorque + brakeTorque) / radius;
        if (((Fx > 0 && Fb > 0) || (Fx < 0 && Fb < 0)) && std::fabs(Fx) > std::fabs(Fb)) Fx = Fb;
    } else {
        brakeLocked = false;
        Fx = (driveTorque + brakeTorque) / radius;
        Fy = computeLateralForce(load, std::fabs(slipAngle));
        if (y > 0) Fy = -Fy;
    }

    const float a = (x - prev) / dT;
    if (traction >= 1 && !brakeLocked) Fx += (radius * angularAcc - a) * 10 / radius;

    const bool driven = x * (driveTorque + brakeTorque) > 0 && !brakeLocked;
    // Raised for the grip test: 900 N counts as 1350 N and already breaks a limit of 1200 N, while
    // a force that fits is divided back below.
    if (driven) Fx *= 1.5f;

    float A = Fy * lateralBoost * tractionCircle.x;
    float B = Fx * tractionCircle.y;
    const float F = std::sqrt(A * A + B * B);
    const float M = r * load * staticGrip * tractionBoost * driftFriction;
    traction = 1;
    if (F > 0.001f && M < F) {
        const float t = M / F;
        traction = t;
        A *= t;
        B *= t;
        // A deeper slide tolerates less slip: with maxSlip 0.5 and t 0.8 the limit is 0.32, and a
        // slip of 0.64 m/s lowers traction to 0.4.
        const float limit = maxSlip * t * t;
        if (std::fabs(slip) > limit) traction *= limit / std::fabs(slip);
    } else {
        if (driven) B /= 1.5f;
        if (std::fabs(slip) > maxSlip) traction = maxSlip / std::fabs(slip);
    }

    lateralForce = lateralGrip * A;
    longitudeForce = driveGrip * B;
    if (x > 1)
        longitudeForce += dragReduction * lateralForce * std::sin(-kTwoPi * slipAngle) / gripScale;  // cornering drag
    else
        lateralForce *= std::min(std::fabs(y), 1.0f);

    if (brakeLocked) {
        angularAcc = 0;
    } else if (traction < 1) {
        lastTorque = (driveTorque + brakeTorque - radius * longitudeForce + lastTorque) * 0.5f;
        // Blends by traction: near 0 the torques set the spin, near 1 the wheel follows the road's
        // acceleration.
        const float g = (lastTorque - 2 * av * rollingResistance) / 10 - traction * slip / (dT * radius);
        angularAcc = g + traction * (a / radius - g);
    } else {
        angularAcc = a / radius;
    }
    av += dT * angularAcc;

    checkSign();
    return lateralForce;
}

float Tire::computeLateralForce(float L, float angle) const {
    const auto& tables = TireTables::loadSensitivity();
    // A slip angle of 5° gives b = 2.5, halfway between tables 2 and 3. From 12° on, or for NaN,
    // the last table is used, which keeps k + 1 in range.
    const float b = angle * 360 * 0.5f;  // in units of 2°
    const float x = L * 0.001f * 0.8f;
    const float scale = gripScale * 1000 * gripBoost * 2.5f;
    if (!(b < 6)) return scale * tables[6].value(x);
    const int k = static_cast<int>(std::floor(b));
    const float lo = tables[k].value(x);
    return scale * (lo + (b - static_cast<float>(k)) * (tables[k + 1].value(x) - lo));
}

// Spin counts 100 per rad/s against the brakes, so a fast wheel resists locking. With both brakes
// off a is 0 and the wheel is released.
void Tire::checkForBrakeLock(float x) {
    const float a = (brake * brakeLock * brakeSpec + eBrake * eBrakeSpec) * 1.2f;
    if (x * radius + std::fabs(av) * 100 < a) {
        av = 0;
        brakeLocked = a > 1;
    } else {
        brakeLocked = false;
    }
}

void Tire::updateFree(float dT) {
    // Zero load and traction also tell the next updateLoaded that the wheel is landing.
    load = slip = traction = slipAngle = 0;
    checkForBrakeLock(0);
    if (brakeLocked) {
        angularAcc = 0;
        av = 0;
    } else {
        const float torque = eBrake * eBrakeSpec + brake * brakeSpec;
        brakeTorque += av > 0 ? -torque : torque;
        angularAcc = (driveTorque + brakeTorque) / 10;
        av += dT * angularAcc;
    }
    checkSign();
    lateralForce = longitudeForce = 0;
}

// A wheel cannot change direction within one step: it is stopped at 0 first, and lastSign 1 then
// lets the next step turn it either way.
void Tire::checkSign() {
    if ((lastSign == 2 && av > 0) || (lastSign == 0 && av < 0)) av = 0;
    lastSign = av > 1e-6f ? 0 : av < -1e-6f ? 2 : 1;
}

}  // namespace sorvanne

/*
 * Gathers one step's body and control values, with the velocities also turned into body axes and
 * the pedals and steering clamped.
 */
#include "physics/ChassisState.h"

#include "physics/PhysicsMath.h"

namespace sorvanne {

ChassisState ChassisState::make(float dt, const RigidBody& rb, const Controls& controls, int numWheelsOnGround,
                                int gear, float nosBoost) {
    ChassisState s;
    const glm::quat& q = rb.orientation;
    s.right = rotate(q, {1, 0, 0});
    s.up = rotate(q, {0, 1, 0});
    s.forward = rotate(q, {0, 0, 1});
    s.position = rb.position;
    s.localVelocity = inverseRotate(q, rb.linearVel);
    s.velocity = rb.linearVel;
    s.angularVelocity = rb.angularVel;
    s.localAngularVelocity = inverseRotate(q, rb.angularVel);
    s.cog = rb.cog;
    s.worldCog = rotate(q, rb.cog);
    s.dimension = rb.dimension;
    s.inertia = rb.inertia;
    s.gas = clampf(controls.gas, 0, 1);
    s.brake = clampf(controls.brake, 0, 1);
    s.handBrake = controls.handBrake;
    s.steering = clampf(controls.steering, -1, 1);
    // A share of four wheels: 3 on the ground give 0.75.
    s.groundFraction = static_cast<float>(numWheelsOnGround) / 4;
    // Below a forward speed of 1, reversing included, the angle is 0, as tiny speeds would make it
    // jump. A sideways 1 with 10 forwards gives about 0.0997 rad, or 0.016 turns.
    s.slipAngle = s.localVelocity.z >= 1 ? std::atan2(s.localVelocity.x, s.localVelocity.z) / kTwoPi : 0;
    s.mass = rb.mass;
    s.speed = glm::length(rb.linearVel);
    s.dt = dt;
    s.gear = gear;
    s.nosBoost = nosBoost;
    s.tractionScale = 1;
    return s;
}

}  // namespace sorvanne

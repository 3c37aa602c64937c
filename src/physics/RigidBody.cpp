/*
 * Gathers forces and torques on a box and turns them into motion once per step. Loads added
 * through resolve or resolveForce build up until integrate applies them to the velocities, moves
 * the pose and clears both sums, so they must be added anew for each step.
 */
#include "physics/RigidBody.h"

#include "physics/PhysicsMath.h"

namespace sorvanne {

RigidBody::RigidBody(float m, const glm::vec3& dim, const glm::vec3& s) : mass(m), dimension(dim) {
    // The solid box formula takes full edge lengths, hence the doubling.
    const glm::vec3 e = 2.0f * dim;
    inertia = {m * (e.y * e.y + e.z * e.z) / 12 * s.x, m * (e.x * e.x + e.z * e.z) / 12 * s.y,
               m * (e.x * e.x + e.y * e.y) / 12 * s.z};
}

void RigidBody::integrate(float dt) {
    linearVel += force * perMass(dt, mass);
    position += dt * linearVel;
    angularVel += invWorldTensor(torque * dt);
    linearVel = glm::clamp(linearVel, glm::vec3(-300.0f), glm::vec3(300.0f));
    angularVel = glm::clamp(angularVel, glm::vec3(-30.0f), glm::vec3(30.0f));

    const glm::quat old = orientation;
    const float w2 = glm::dot(angularVel, angularVel);
    if (w2 > 0) {
        const float w = std::sqrt(w2);
        const float h = dt * w * 0.5f;
        const glm::vec3 axis = angularVel / w * std::sin(h);
        const glm::quat turned = glm::quat(std::cos(h), axis.x, axis.y, axis.z) * old;
        const float len = glm::length(turned);
        orientation = len > 0 ? turned / len : glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
    }
    // The position is the box centre, so it shifts by the change of the rotated offset; the turn
    // then leaves the centre of gravity in place.
    position += rotate(old, cog) - rotate(orientation, cog);
    force = torque = glm::vec3(0.0f);
}

glm::vec3 RigidBody::worldCenterOfGravity() const { return position + rotate(orientation, cog); }

glm::vec3 RigidBody::pointVelocity(const glm::vec3& p) const {
    return linearVel + glm::cross(angularVel, p - worldCenterOfGravity());
}

glm::vec3 RigidBody::invWorldTensor(const glm::vec3& v) const {
    // The moments are principal ones, so the division is per component only in body axes.
    glm::vec3 local = inverseRotate(orientation, v);
    for (int i = 0; i < 3; ++i) local[i] = perMass(local[i], inertia[i]);
    return rotate(orientation, local);
}

void RigidBody::resolve(const glm::vec3& f, const glm::vec3& t) {
    force += f;
    torque += t;
}

void RigidBody::resolveForce(const glm::vec3& f, const glm::vec3& at) {
    force += f;
    torque += glm::cross(at - worldCenterOfGravity(), f);
}

void RigidBody::damp(float x) {
    const float k = 1 - x;
    linearVel *= k;
    angularVel *= k;
    force *= k;
    torque *= k;
}

}  // namespace sorvanne

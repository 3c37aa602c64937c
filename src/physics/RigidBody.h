#pragma once

#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>

namespace sorvanne {

// The one rigid body of a physics vehicle: a box with an offset centre of gravity, integrated with
// semi-implicit Euler steps in the Y-up physics frame. It turns about its centre of gravity.
class RigidBody {
public:
    // Inertia of a solid box of half-extents `dimension`, each axis scaled by `tensorScale`.
    RigidBody(float mass, const glm::vec3& dimension, const glm::vec3& tensorScale);

    void integrate(float dt);

    // Velocity of a physics-frame point moving with the body.
    glm::vec3 pointVelocity(const glm::vec3& p) const;
    // The inverse inertia tensor in the physics frame applied to v.
    glm::vec3 invWorldTensor(const glm::vec3& v) const;
    // The centre of gravity in the physics frame.
    glm::vec3 worldCenterOfGravity() const;

    void resolve(const glm::vec3& force, const glm::vec3& torque);
    void resolveForce(const glm::vec3& f, const glm::vec3& at);
    // Scales velocities and accumulated force and torque by 1 − x.
    void damp(float x);

    glm::vec3 position{0.0f};
    glm::quat orientation{1.0f, 0.0f, 0.0f, 0.0f};  // body → physics frame
    glm::vec3 linearVel{0.0f};
    glm::vec3 angularVel{0.0f};  // physics frame, rad/s
    glm::vec3 force{0.0f};
    glm::vec3 torque{0.0f};
    float mass = 0;
    glm::vec3 inertia{0.0f};    // principal moments, body axes
    glm::vec3 dimension{0.0f};  // half-extents, body axes
    glm::vec3 cog{0.0f};        // body axes
    bool hadCollision = false;
};

}  // namespace sorvanne

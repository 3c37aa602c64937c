#pragma once

#include "physics/Controls.h"
#include "physics/RigidBody.h"

#include <glm/vec3.hpp>

namespace sorvanne {

// The body and the controls as one suspension step sees them, built afresh every step.
struct ChassisState {
    // From the body after its centre of gravity is set for this step.
    static ChassisState make(float dt, const RigidBody& rb, const Controls& controls, int numWheelsOnGround, int gear,
                             float nosBoost);

    glm::vec3 right{0.0f}, up{0.0f}, forward{0.0f};  // body axes in the physics frame
    glm::vec3 position{0.0f};
    glm::vec3 localVelocity{0.0f};  // x to the right, z forwards
    glm::vec3 velocity{0.0f};
    glm::vec3 angularVelocity{0.0f};
    glm::vec3 localAngularVelocity{0.0f};  // y is the yaw rate
    glm::vec3 cog{0.0f};       // body axes
    glm::vec3 worldCog{0.0f};  // offset from position, physics frame
    glm::vec3 dimension{0.0f};
    glm::vec3 inertia{0.0f};
    float gas = 0, brake = 0, handBrake = 0, steering = 0;
    float groundFraction = 0;
    float slipAngle = 0;  // turns
    float mass = 0;
    float speed = 0;
    float dt = 0;
    int gear = 0;
    float nosBoost = 1;
    float tractionScale = 1;
};

}  // namespace sorvanne

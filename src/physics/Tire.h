#pragma once

#include "physics/PTable.h"
#include "physics/RigidBody.h"
#include "physics/VehicleSpecs.h"

#include <array>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

namespace sorvanne {

class PhysicsGround;

namespace TireTables {
// Lateral force against load (units of 1.25 kN) for slip angles 0°, 2° … 12°.
const std::array<PTable, 7>& loadSensitivity();
}  // namespace TireTables

// One wheel of a physics vehicle, in the Y-up physics frame: its ground contact, spin, slip and
// the forces it puts on the body.
class Tire {
public:
    Tire(float radius, int index, const VehicleSpecs::Tires& tires, const VehicleSpecs::Brakes& brakes);

    // Places the wheel on the body and asks the ground below it.
    void updatePosition(const RigidBody& body, const glm::vec3& worldCog, float dT, PhysicsGround& ground,
                        float vehicleHeight);

    // A wheel on the ground; returns the lateral force.
    float updateLoaded(float latVel, float fwdVel, float bodySpeed, float load, float dT);
    // A wheel in the air.
    void updateFree(float dT);

    // Slip angle in turns, not negative.
    float computeLateralForce(float load, float slipAngle) const;
    void checkForBrakeLock(float x);
    // Stops a wheel whose spin changed direction since the last step.
    void checkSign();

    glm::vec4 normal{0.0f, 1.0f, 0.0f, -1.0f};  // xyz ground normal, w plane term; w = −1: no ground
    glm::vec3 position{0.0f};
    glm::vec3 force{0.0f};
    float airTime = 0;
    glm::vec3 localArm{0.0f};
    glm::vec3 worldArm{0.0f};
    glm::vec3 velocity{0.0f};
    float compression = 0;  // > 0: touching the ground
    float bottomOutTime = 0;
    float lateralGrip = 1;
    float driveGrip = 1;
    float rollingResistance = 1;
    float radius = 0;
    int wheelIndex = 0;
    int axleIndex = 0;
    float staticGrip = 0;
    float dynamicGrip = 0;
    float gripScale = 0;
    float brakeSpec = 0;   // N·m at full brake
    float eBrakeSpec = 0;  // N·m at full hand brake
    float brakeLock = 0;
    float brake = 0;
    float eBrake = 0;
    float av = 0;  // rad/s
    float load = 0;
    float lateralForce = 0;
    float longitudeForce = 0;
    float driveTorque = 0;
    float brakeTorque = 0;
    float lateralBoost = 1;
    float tractionBoost = 1;
    float slip = 0;  // m/s: av · radius − road speed
    float lastTorque = 0;
    float roadSpeed = 0;
    float angularAcc = 0;
    float traction = 1;  // 1 gripping, below 1 sliding, 0 in the air
    float slipAngle = 0;  // turns
    glm::vec2 tractionCircle{1.0f, 1.0f};
    float maxSlip = 0.5f;
    float gripBoost = 1;
    float driftFriction = 1;
    float lateralSpeed = 0;
    bool brakeLocked = false;
    int lastSign = 1;  // 0 positive, 1 zero, 2 negative
    float dragReduction = 0;

};

}  // namespace sorvanne

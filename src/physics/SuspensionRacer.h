#pragma once

#include "physics/AverageWindow.h"
#include "physics/ChassisState.h"
#include "physics/PGraph.h"
#include "physics/PTable.h"
#include "physics/RigidBody.h"
#include "physics/Tire.h"
#include "physics/VehicleSpecs.h"

#include <array>
#include <glm/vec3.hpp>
#include <vector>

namespace sorvanne {

class EngineRacer;
class PhysicsGround;

// The chassis of one physics vehicle: its four tyres (0 front left, 1 front right, 2 rear left,
// 3 rear right; axle = wheel / 2), steering, and the state the wheel forces keep from step to step.
// The specs must come through PhysicsFile (two entries in every per-axle array).
class SuspensionRacer {
public:
    static const PTable gripVsSpeed;
    static const PTable tractionVsSpeed;
    static const PTable steeringRange;
    static const PTable steeringSpeedT;
    static const PTable steeringRangeCoeff;
    static const PTable steeringInputSpeedCoeff;
    static const PTable steeringInputCoeff;
    static const PTable steerRemap;
    static const PGraph postCollisionSteer;
    static const PGraph burnoutFriction;
    static const PTable driftRearFriction;
    static const PGraph driftStabilizer;
    static const PGraph jumpStabilization;

    struct Ackerman {
        glm::vec3 left{0.0f}, right{0.0f};  // front wheel headings
        float la = 0, rat = 0;               // their angles, radians
    };

    // `dimension`: the body's half-extents in the physics frame.
    SuspensionRacer(const VehicleSpecs& specs, const glm::vec3& dimension);

    void reset();
    void matchSpeed(float speed);

    // Metres of spring compression of one wheel of an axle at rest under the car's weight.
    float staticCompression(int axle, float mass, float gravity) const;
    void setCOG(RigidBody& rb) const;
    float wheelAngularVelocity(int wheel) const;

    // One step: aerodynamics, drive torque, steering, suspension and tyre forces on the body, then the
    // help in the air and the damping at rest.
    void simulate(float dt, RigidBody& rb, const Controls& controls, const EngineRacer& engine, PhysicsGround& ground,
                  float now);

    // Per-step tyre factors from speed and gear; clears the tyres' forces and torques.
    void prepareTires(const ChassisState& s);
    void doAerodynamics(const ChassisState& s, RigidBody& rb) const;

    // Steering angles in turns: smoothed for a human, direct for the race system's drivers.
    float doHumanSteering(const ChassisState& s, float now);
    float directSteering(const ChassisState& s) const;
    float calculateMaxSteering(const ChassisState& s);
    float calculateSteeringSpeed(const ChassisState& s, float now);
    Ackerman ackerman(float steer, const ChassisState& s);
    void doWallSteer(const ChassisState& s, RigidBody& rb) const;

    // The drivetrain's torque spread over the axles and wheels on the ground.
    void doDriveForces(const ChassisState& s, float driveTorque);
    void doWheelForces(const ChassisState& s, RigidBody& rb, PhysicsGround& ground, float now, float maxSpeedometer,
                       bool humanSteering);
    // Brakes, hand brake, yaw control and burn-out for this step, then the drift.
    void tuneWheelParams(const ChassisState& s, float maxSpeedometer);
    float calcYawControlLimit(float speed, float maxSpeedometer) const;
    void doDrifting(const ChassisState& s);
    void doJumpStabilizer(const ChassisState& s, RigidBody& rb, PhysicsGround& ground);
    void doSleep(const ChassisState& s, RigidBody& rb);

    VehicleSpecs::Chassis chassis;
    VehicleSpecs::Tires tireInfo;
    VehicleSpecs::Transmission tranny;
    std::vector<Tire> tires;
    int numWheelsOnGround = 0;
    float gameBreaker = 0;
    float steerPrevious = 0;  // degrees
    std::array<float, 2> steerWheels{};  // left and right front wheel angles, radians
    float steerLastMaximum = 45;
    float steerLastInput = 0;
    AverageWindow inputAverage{0.55f, 60};
    AverageWindow inputSpeedCoeffAverage{0.15f, 60};
    float collisionTimer = 0;
    float wallNoseTurn = 0;
    float wallSideTurn = 0;
    float yawControl = 1;
    int driftState = 0;  // 0 none, 1 entering, 2 drifting, 3 leaving
    float driftValue = 0;
    int boState = 0;
    float boTime = 0;
    float boTraction = 1;
    float boAllow = 0;
    float jumpTime = 0;
    float jumpAltitude = 0;
    RigidBody* driftRB = nullptr;  // the body of the last step, not owned
    bool aiDriver = false;
};

}  // namespace sorvanne

#pragma once

#include "input/DriverInput.h"
#include "physics/Controls.h"
#include "physics/EngineRacer.h"
#include "physics/RigidBody.h"
#include "physics/SuspensionRacer.h"
#include "physics/VehicleSpecs.h"

#include <array>
#include <glm/vec3.hpp>

namespace sorvanne {

class PhysicsGround;

// One car driven by its physics record, advanced in fixed steps of 1/60 s in the Y-up physics
// frame: a world point (x, y, z) is (−y, z, x) here. The specs must come through PhysicsFile.
// After a step the car reads rb (pose and velocities), engine (rpm, gear, nosEngaged), the tyres
// of susp, susp.numWheelsOnGround and lastImpact.
class PVehicle {
public:
    // `dimension`: the body's half-extents (x half width, y half height, z half length). The ground
    // must outlive the vehicle.
    PVehicle(const VehicleSpecs& specs, const glm::vec3& dimension, PhysicsGround& ground);
    PVehicle(const PVehicle&) = delete;
    PVehicle& operator=(const PVehicle&) = delete;

    // At rest on the ground below a world point, facing the world yaw (radians, counter-clockwise).
    void place(const glm::vec3& world, float yaw, float probe);
    // The body centre's height above the ground when the car rests on its wheels.
    float restHeight() const;
    void step(const DriverInput& input);

    VehicleSpecs specs;
    RigidBody rb;
    EngineRacer engine;
    SuspensionRacer susp;
    PhysicsGround& ground;
    Controls controls;
    float simTime = 0;  // seconds simulated; feeds the steering windows
    std::array<float, 2> staticCompression{};  // metres per wheel, front and rear axle
    bool prevShiftUp = false;
    bool prevShiftDown = false;
    // The hardest wall hit (m/s of normal speed) since the reader last set it back to 0.
    float lastImpact = 0;

private:
    void fetchInput(const DriverInput& input);
    void collideWalls();
    void collideGround();
    // An impulse with Coulomb friction at a contact; returns the change of normal speed.
    float applyImpact(const glm::vec3& at, const glm::vec3& normal, float elasticity, float friction,
                      const glm::vec3& scale);
};

}  // namespace sorvanne

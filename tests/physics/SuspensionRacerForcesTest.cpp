#include "TestSpecs.h"
#include "physics/ChassisState.h"
#include "physics/FlatGround.h"
#include "physics/PhysicsMath.h"
#include "physics/SuspensionRacer.h"

#include <gtest/gtest.h>

#include <cmath>

namespace sorvanne {
namespace {

using test::testSpecs;

const glm::vec3 kForceTestDimension{0.8f, 0.6f, 2.2f};
constexpr float kLevel = 0.9999f;  // the tyres' cap on a level ground normal

ChassisState stateOf(const RigidBody& rb, int wheels, Controls controls = {}, int gear = 2) {
    return ChassisState::make(kPhysicsStep, rb, controls, wheels, gear, 1);
}

// The body height that gives the front wheels `compression` on a level ground at 0.
float heightForFrontCompression(const VehicleSpecs& specs, float compression) {
    return kForceTestDimension.y + specs.chassis.RIDE_HEIGHT[0] * kInchToM - compression / kLevel;
}

// One wheel-force pass of a body standing still at `height` above a level ground.
struct WheelRig {
    explicit WheelRig(const VehicleSpecs& specs, float mass = 1200)
        : susp(specs, kForceTestDimension), rb(mass, kForceTestDimension, {1, 1, 1}) {}

    void run(float height, float now = 1) {
        rb.position = {0, height, 0};
        susp.setCOG(rb);
        const ChassisState s = stateOf(rb, susp.numWheelsOnGround);
        susp.prepareTires(s);
        susp.doWheelForces(s, rb, ground, now, 50, false);
    }

    SuspensionRacer susp;
    RigidBody rb;
    FlatGround ground{0};
};

TEST(ChassisForces, DriveTorqueGoesToTheDrivenWheelsOnTheGround) {
    const struct {
        const char* name;
        float split;
        std::vector<float> differential;
        bool rearLeftLocked;
        float expected[4];
    } cases[] = {
        {"rear drive", 0, {}, false, {0, 0, 500, 500}},
        {"a locked wheel gets none", 0, {}, true, {0, 0, 0, 500}},
        {"even split", 0.5f, {}, false, {250, 250, 250, 250}},
        // A full centre differential shares by the other axle's speed: the rear turns at half the
        // front's speed and takes two thirds.
        {"centre differential", 0.5f, {0, 0, 1}, false, {500.0f / 3, 500.0f / 3, 1000.0f / 3, 1000.0f / 3}},
    };
    for (const auto& c : cases) {
        VehicleSpecs specs = testSpecs();
        specs.transmission.TORQUE_SPLIT = c.split;
        specs.transmission.DIFFERENTIAL = c.differential;
        SuspensionRacer susp(specs, kForceTestDimension);
        for (Tire& t : susp.tires) {
            t.compression = 0.03f;
            t.av = t.wheelIndex < 2 ? 40.0f : 20.0f;
        }
        susp.tires[2].brakeLocked = c.rearLeftLocked;
        const RigidBody rb(1200, kForceTestDimension, {1, 1, 1});
        susp.doDriveForces(stateOf(rb, 4), 1000);
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(susp.tires[i].driveTorque, c.expected[i], 1e-3f) << c.name << i;
    }

    // An axle differential moves torque toward the slower wheel of the pair, by the other wheel's
    // speed: with 0.35 locking, the left turning at a third of the right's speed takes
    // 0.65 / 2 + 0.35 · 3/4.
    {
        VehicleSpecs specs = testSpecs();
        specs.transmission.DIFFERENTIAL = {0, 0.35f, 0};
        SuspensionRacer susp(specs, kForceTestDimension);
        for (Tire& t : susp.tires) t.compression = 0.03f;
        susp.tires[2].av = 10;
        susp.tires[3].av = 30;
        susp.doDriveForces(stateOf(RigidBody(1200, kForceTestDimension, {1, 1, 1}), 4), 1000);
        EXPECT_NEAR(susp.tires[2].driveTorque, 587.5f, 1e-2f);
        EXPECT_NEAR(susp.tires[3].driveTorque, 412.5f, 1e-2f);
    }

    // Wheels in the air take no torque.
    VehicleSpecs specs = testSpecs();
    SuspensionRacer susp(specs, kForceTestDimension);
    susp.tires[3].compression = 0.03f;
    susp.doDriveForces(stateOf(RigidBody(1200, kForceTestDimension, {1, 1, 1}), 1), 1000);
    EXPECT_EQ(susp.tires[2].driveTorque, 0);
    EXPECT_EQ(susp.tires[3].driveTorque, 500);
}

// A burn-out count with bit 0 set makes the right tyre of the driven axle spin (more torque, less
// grip); bit 1 alone does the same to the left tyre. The count falls by one every 2 s, so the side
// alternates.
TEST(ChassisForces, BurnOutBiasesOneDrivenWheel) {
    const struct {
        int state;
        float torque[2], traction[2];  // rear left, rear right
    } cases[] = {
        {3, {200, 800}, {1, 0.4f}},
        {2, {800, 200}, {0.4f, 1}},
        {1, {200, 800}, {1, 0.4f}},
    };
    for (const auto& c : cases) {
        SuspensionRacer susp(testSpecs(), kForceTestDimension);
        for (Tire& t : susp.tires) t.compression = 0.03f;
        susp.boState = c.state;
        susp.boTraction = 0.4f;
        susp.doDriveForces(stateOf(RigidBody(1200, kForceTestDimension, {1, 1, 1}), 4), 1000);
        for (int side = 0; side < 2; ++side) {
            EXPECT_NEAR(susp.tires[2 + side].driveTorque, c.torque[side], 1e-3f) << c.state << side;
            EXPECT_FLOAT_EQ(susp.tires[2 + side].tractionBoost, c.traction[side]) << c.state << side;
        }
    }
}

TEST(ChassisForces, DamperBlowsOutAboveItsLimitInCompressionOnly) {
    // No digression, so the damper speed is the compression speed; the limit is the car's weight:
    // 1200 kg · 1 · 9.81 = 11772 N. Compression 3502.5 N·s/m, rebound 4378.2 N·s/m.
    VehicleSpecs specs = testSpecs();
    specs.chassis.SHOCK_DIGRESSION = {0, 0};
    specs.chassis.SHOCK_BLOWOUT = 1;
    const float compression = 0.09f;
    const struct {
        float previous;
        bool kept;
    } cases[] = {
        {compression - 0.05f, true},   // 10508 N in compression
        {compression - 0.07f, false},  // 14711 N
        {compression + 0.05f, true},   // −13135 N in rebound: pulls the spring's force to nothing
        {compression + 0.07f, true},   // −18389 N: a rebound never blows out
    };
    for (const auto& c : cases) {
        WheelRig rig(specs);
        rig.susp.numWheelsOnGround = 4;
        for (Tire& t : rig.susp.tires) t.compression = c.previous;
        rig.run(heightForFrontCompression(specs, compression));
        const Tire& t = rig.susp.tires[0];
        const float x = t.compression;
        ASSERT_NEAR(x, compression, 1e-5f);
        const float v = (x - c.previous) / kPhysicsStep;
        const float spring = x * 500 * kLbfPerInToNPerM;
        const float damper = v * (v > 0 ? 20 : 25) * kLbfPerInToNPerM;
        EXPECT_NEAR(t.force.y, std::max(spring + (c.kept ? damper : 0), 0.0f), 0.05f) << c.previous;
    }
}

TEST(ChassisForces, BottomingOutClampsTheTravelAndLiftsTheBody) {
    const VehicleSpecs specs = testSpecs();
    WheelRig rig(specs);
    rig.susp.numWheelsOnGround = 4;
    for (Tire& t : rig.susp.tires) t.compression = 0.05f;
    const float travel = 4 * kInchToM;
    const float height = heightForFrontCompression(specs, travel + 0.03f);
    rig.run(height, 7.5f);
    for (const Tire& t : rig.susp.tires) {
        EXPECT_EQ(t.compression, travel);
        EXPECT_EQ(t.bottomOutTime, 7.5f);
    }
    // The rear rides an inch higher, so its excess lifts the body.
    const float rearExcess = kLevel * (kForceTestDimension.y - height) + kLevel * 6 * kInchToM - travel;
    EXPECT_NEAR(rig.rb.position.y - height, rearExcess, 1e-5f);
    EXPECT_EQ(rig.susp.numWheelsOnGround, 4);
}

TEST(ChassisForces, LateralForceStopsAtAQuarterMassWithinOneStep) {
    const VehicleSpecs specs = testSpecs();
    WheelRig rig(specs, 100);  // a light body: the tyre force would far exceed the cap
    rig.susp.numWheelsOnGround = 4;
    for (Tire& t : rig.susp.tires) t.compression = 0.03f;
    rig.rb.linearVel = {0.05f, 0, 0};
    rig.run(heightForFrontCompression(specs, 0.03f));
    const float cap = 25 * 0.05f / kPhysicsStep;
    for (const Tire& t : rig.susp.tires) {
        EXPECT_NEAR(t.force.x, -cap, 1e-3f) << t.wheelIndex;  // against the slide, held at the cap
        EXPECT_GT(std::fabs(t.lateralForce), cap);
    }
}

TEST(ChassisForces, LandingHalvesYawAndRoll) {
    const VehicleSpecs specs = testSpecs();
    for (const int before : {0, 4}) {
        WheelRig rig(specs);
        rig.susp.numWheelsOnGround = before;
        rig.rb.angularVel = {0.4f, 0.6f, -0.8f};
        rig.run(heightForFrontCompression(specs, 0.02f));
        EXPECT_EQ(rig.susp.numWheelsOnGround, 4);
        const glm::vec3 expected = before == 0 ? glm::vec3(0.4f, 0.3f, -0.4f) : glm::vec3(0.4f, 0.6f, -0.8f);
        EXPECT_NEAR(glm::distance(rig.rb.angularVel, expected), 0, 1e-6f) << before;
    }
}

TEST(ChassisForces, WheelsAboveTheGroundAreAirborne) {
    const VehicleSpecs specs = testSpecs();
    WheelRig rig(specs);
    rig.susp.numWheelsOnGround = 4;
    for (Tire& t : rig.susp.tires) {
        t.compression = 0.02f;
        t.av = 10;
    }
    rig.run(3);
    EXPECT_EQ(rig.susp.numWheelsOnGround, 0);
    EXPECT_EQ(rig.rb.force, glm::vec3(0));
    for (const Tire& t : rig.susp.tires) {
        EXPECT_EQ(t.compression, 0);
        EXPECT_EQ(t.force, glm::vec3(0));
        EXPECT_EQ(t.traction, 0);
        EXPECT_EQ(t.airTime, kPhysicsStep);
    }
}

TEST(ChassisForces, BurnoutStartsOnlyInFirstWithFullGas) {
    const struct {
        const char* name;
        int gear;
        float gas;
        float forwardSpeed;
        int slipping;
        int state;
    } cases[] = {
        // Slip 9 m/s: friction 0.9, count ⌊0.6 · 6⌋ = 3, plus 1 for a right-hand tyre.
        {"right tyre", 2, 1, 2, 3, 4},
        {"left tyre", 2, 1, 2, 2, 3},
        {"second gear", 3, 1, 2, 3, 0},
        {"part throttle", 2, 0.9f, 2, 3, 0},
        {"too fast", 2, 1, 9, 3, 0},
    };
    for (const auto& c : cases) {
        SuspensionRacer susp(testSpecs(), kForceTestDimension);
        susp.tires[c.slipping].slip = 9;
        RigidBody rb(1200, kForceTestDimension, {1, 1, 1});
        rb.linearVel = {0, 0, c.forwardSpeed};
        Controls controls;
        controls.gas = c.gas;
        susp.tuneWheelParams(stateOf(rb, 4, controls, c.gear), 50);
        EXPECT_EQ(susp.boState, c.state) << c.name;
        if (c.state != 0) {
            EXPECT_NEAR(susp.boTraction, 0.9f / 1.4f, 1e-6f);
            EXPECT_EQ(susp.boTime, 2);
        }
    }
}

TEST(ChassisForces, ABrakedCarAtRestIsHeldStill) {
    for (const bool hit : {false, true}) {
        SuspensionRacer susp(testSpecs(), kForceTestDimension);
        susp.numWheelsOnGround = 4;
        for (Tire& t : susp.tires) t.av = 1;
        RigidBody rb(1200, kForceTestDimension, {1, 1, 1});
        rb.linearVel = {0, 0, 0.3f};
        rb.angularVel = {0, 0.1f, 0};
        rb.force = {10, -20, 30};
        rb.hadCollision = hit;
        Controls controls;
        controls.brake = 1;
        susp.doSleep(stateOf(rb, 4, controls), rb);
        // The damping scales everything by the speed; a body just hit is not parked but creeps,
        // which keeps its forward speed and adds its vertical push once more.
        const float k = hit ? 1 : 0.3f;
        EXPECT_NEAR(rb.linearVel.z, 0.3f * k, 1e-7f) << hit;
        EXPECT_NEAR(rb.force.y, hit ? -40 : -20 * k, 1e-5f) << hit;
        EXPECT_EQ(susp.tires[0].av, hit ? 1 : 0);
    }
}

// A creeping car gets its accumulated push once more in body axes: the sideways force and the yaw
// torque come back against themselves scaled by (1 - speed), the rest is added as it is.
TEST(ChassisForces, CreepingFadesTheSidewaysMotionAndTheYaw) {
    SuspensionRacer susp(testSpecs(), kForceTestDimension);
    susp.numWheelsOnGround = 4;
    RigidBody rb(1200, kForceTestDimension, {1, 1, 1});
    rb.linearVel = {0.3f, 0.1f, 0.5f};
    rb.angularVel = {0.05f, 0.1f, 0.02f};
    rb.force = {100, 200, 300};
    rb.torque = {10, 20, 30};
    susp.doSleep(stateOf(rb, 4), rb);  // no brake: not parked
    const float speed = std::sqrt(0.35f);
    EXPECT_NEAR(glm::distance(rb.force, {100 * speed, 400, 600}), 0, 1e-4f);
    EXPECT_NEAR(glm::distance(rb.torque, {20, 20 * speed, 60}), 0, 1e-4f);
    EXPECT_NEAR(glm::distance(rb.linearVel, {0.3f * speed, 0.1f, 0.5f}), 0, 1e-6f);
    EXPECT_NEAR(glm::distance(rb.angularVel, {0.05f, 0.1f * speed, 0.02f}), 0, 1e-6f);
}

TEST(ChassisForces, ExtraPullInTheAir) {
    for (const int wheels : {0, 2}) {
        SuspensionRacer susp(testSpecs(), kForceTestDimension);
        susp.numWheelsOnGround = wheels;
        susp.jumpTime = 0.5f;
        RigidBody rb(1200, kForceTestDimension, {1, 1, 1});
        rb.position = {0, 3, 0};
        FlatGround ground(0);
        susp.doJumpStabilizer(stateOf(rb, wheels), rb, ground);
        EXPECT_EQ(rb.force, wheels == 0 ? glm::vec3(0, -3 * 1200, 0) : glm::vec3(0)) << wheels;
        EXPECT_EQ(susp.jumpTime, wheels == 0 ? 0.5f + kPhysicsStep : 0) << wheels;
        EXPECT_EQ(susp.jumpAltitude, wheels == 0 ? 3 : 0) << wheels;
    }
}

}  // namespace
}  // namespace sorvanne

/*
 * Builds a SuspensionRacer from the round-numbered test record and compares its geometry, springs,
 * steering, aerodynamics and tyre factors with figures worked out by hand. Each test makes its own
 * suspension, so nothing carries over between tests, but within one test later calls often build
 * on the state left by earlier ones. stateAt packs a body and controls into the ChassisState that
 * the per-step methods read, while setCOG, doAerodynamics and doWallSteer leave their results in
 * the RigidBody they are given. The last test checks how ChassisState itself is derived from a
 * body.
 */
#include "support/VecExpect.h"
#include "TestSpecs.h"
#include "physics/ChassisState.h"
#include "physics/PhysicsMath.h"
#include "physics/SuspensionRacer.h"

#include <gtest/gtest.h>

#include <cmath>

namespace sorvanne {
namespace suspensionracertest {
namespace {

using test::testSpecs;

// The 0.6 returns as the −0.6 height of the tyre arms and in the centre-of-gravity height, so
// changing it shifts the expected values of several tests.
const glm::vec3 kSuspensionDimension{0.8f, 0.6f, 2.2f};

using test::expectNear;

// Shared by the constructor and reset tests, so both must arrive at the same state. A normal.w of
// −1 is what a tyre holds when no ground is found, and lastSign 1 stands for a wheel that is not
// turning (0 is forward, 2 backward).
void expectRestState(const SuspensionRacer& susp) {
    for (const Tire& t : susp.tires) {
        EXPECT_EQ(t.normal, glm::vec4(0, 1, 0, -1));
        EXPECT_EQ(t.compression, 0);
        EXPECT_EQ(t.av, 0);
        EXPECT_EQ(t.traction, 1);
        EXPECT_FALSE(t.brakeLocked);
        EXPECT_EQ(t.lastSign, 1);
    }
    EXPECT_EQ(susp.steerLastMaximum, 45);
    EXPECT_EQ(susp.steerPrevious, 0);
    EXPECT_EQ(susp.yawControl, 1);
    EXPECT_EQ(susp.boTraction, 1);
    EXPECT_EQ(susp.numWheelsOnGround, 0);
    EXPECT_EQ(susp.inputAverage.value, 0);
}

TEST(SuspensionRacer, BuildsTheTyresOnTheAxles) {
    const SuspensionRacer susp(testSpecs(), kSuspensionDimension);
    ASSERT_EQ(susp.tires.size(), 4u);
    // Sidewall 250 mm · 40 % = 100 mm plus half of an 18 in rim, 228.6 mm, gives 328.6 mm on both
    // axles.
    for (const Tire& t : susp.tires) EXPECT_NEAR(t.radius, 0.3286f, 1e-6f);
    // Half track less half a section: (1.5 − 0.25) / 2 in front, (1.6 − 0.25) / 2 behind.
    expectNear(susp.tires[0].localArm, {-0.625f, -0.6f, 1.2f}, 1e-6f);
    // Index order is front left, front right, rear left, rear right, with left at negative x.
    expectNear(susp.tires[1].localArm, {0.625f, -0.6f, 1.2f}, 1e-6f);
    // The rear axle lies one wheelbase behind the front one: 1.2 − 2.5 = −1.3.
    expectNear(susp.tires[3].localArm, {0.675f, -0.6f, -1.3f}, 1e-6f);
    EXPECT_EQ(susp.tires[2].brakeSpec, susp.tires[3].brakeSpec);
    EXPECT_EQ(susp.inputAverage.data.size(), 33u);
    EXPECT_EQ(susp.inputSpeedCoeffAverage.data.size(), 9u);
    expectRestState(susp);
}

TEST(SuspensionRacer, ResetReturnsToRest) {
    SuspensionRacer susp(testSpecs(), kSuspensionDimension);
    // Each field that expectRestState checks is first moved off its rest value, here or just
    // below. A field added to that check needs a disturbance here too, or the test cannot notice
    // that reset skips it.
    for (Tire& t : susp.tires) {
        t.av = 20;
        t.traction = 0.4f;
        t.brakeLocked = true;
        t.lastSign = 0;
        t.compression = 0.05f;
        t.normal = {0, 1, 0, 0.2f};
    }
    susp.steerPrevious = 12;
    susp.steerLastMaximum = 20;
    susp.yawControl = 0.5f;
    susp.boTraction = 0.6f;
    susp.numWheelsOnGround = 4;
    susp.inputAverage.record(1, 1);
    susp.reset();
    expectRestState(susp);
}

TEST(SuspensionRacer, StaticCompression) {
    const SuspensionRacer susp(testSpecs(), kSuspensionDimension);
    // Front: no progression, 60 % of 1200 kg on two wheels over 500 lbf/in.
    const float front = 1200 * 9.81f * 0.6f * 0.5f / (500 * 175.1268f);
    EXPECT_NEAR(susp.staticCompression(0, 1200, -9.81f), front, 1e-6f);
    // Only the size of gravity counts, so either sign convention gives the same compression, about
    // 0.0403 m.
    EXPECT_NEAR(susp.staticCompression(0, 1200, 9.81f), front, 1e-6f);
    // Rear: progression 2, so k · x · (1 + 2x) carries the load.
    const float x = susp.staticCompression(1, 1200, -9.81f);
    const float k = 400 * 175.1268f;
    // The load per rear wheel is 2354.4 N. A linear spring would give 0.0336 m; solving x · (1 +
    // 2x) = 0.0336 gives about 0.0316 m.
    EXPECT_NEAR(k * x * (1 + 2 * x), 1200 * 9.81f * 0.4f * 0.5f, 0.01f);
    // Progression stiffens the spring as it compresses, so the result must stay below the linear
    // one.
    EXPECT_LT(x, 1200 * 9.81f * 0.4f * 0.5f / k);
}

TEST(SuspensionRacer, CentreOfGravity) {
    SuspensionRacer susp(testSpecs(), kSuspensionDimension);
    RigidBody rb(1200, kSuspensionDimension, {1, 1, 1});
    susp.numWheelsOnGround = 4;
    susp.setCOG(rb);
    // Height: 10 in roll centre less (0.6 + 6 in); length: 60 % of the way from the rear axle.
    expectNear(rb.cog, {0, 0.254f - (0.6f + 0.1524f), -1.3f + 0.6f * 2.5f}, 1e-6f);
    // With no wheel down the weight bias is dropped and the centre moves to the middle of the
    // wheelbase, z = −0.05 instead of 0.2. setCOG reads numWheelsOnGround, so the count must be
    // set before the call.
    susp.numWheelsOnGround = 0;
    susp.setCOG(rb);
    EXPECT_NEAR(rb.cog.z, -1.3f + 0.5f * 2.5f, 1e-6f);
}

// The four checks walk through the cases by changing one field at a time on the same tyre, so
// their order matters. The last one also shows that a locked brake wins over the sliding case,
// whose traction of 0.5 is still set.
TEST(SuspensionRacer, WheelAngularVelocity) {
    SuspensionRacer susp(testSpecs(), kSuspensionDimension);
    Tire& t = susp.tires[2];
    t.av = 40;
    t.roadSpeed = 10;
    EXPECT_EQ(susp.wheelAngularVelocity(2), 40);  // in the air
    t.compression = 0.02f;
    // Traction is still 1 from construction, so the answer comes from the road speed, 10 / 0.3286
    // ≈ 30.4, and the stored 40 is ignored.
    EXPECT_FLOAT_EQ(susp.wheelAngularVelocity(2), 10 / t.radius);  // gripping: rolls with the road
    t.traction = 0.5f;
    EXPECT_EQ(susp.wheelAngularVelocity(2), 40);  // sliding
    t.brakeLocked = true;
    EXPECT_EQ(susp.wheelAngularVelocity(2), 0);
}

TEST(SuspensionRacer, MatchSpeedRollsEveryTyre) {
    SuspensionRacer susp(testSpecs(), kSuspensionDimension);
    // Leftovers from a slide and a locked wheel, which matchSpeed has to clear as well as setting
    // the spin. Otherwise the car would start at 20 m/s with one wheel still held.
    susp.boState = 3;
    susp.driftValue = 0.5f;
    susp.tires[1].brakeLocked = true;
    susp.matchSpeed(20);
    for (const Tire& t : susp.tires) {
        EXPECT_FLOAT_EQ(t.av, 20 / t.radius);
        EXPECT_EQ(t.roadSpeed, 20);
        EXPECT_FALSE(t.brakeLocked);
    }
    EXPECT_EQ(susp.boState, 0);
    EXPECT_EQ(susp.driftValue, 0);
}

// The body is local and only its derived state is returned. Tests that look at forces, torque or
// spin therefore need a RigidBody of their own. The default gear 2 has ratio 3 in the test record;
// index 1 is the one with ratio 0.
ChassisState stateAt(float forwardSpeed, int gear = 2, float gas = 0, int wheels = 4) {
    RigidBody rb(1200, kSuspensionDimension, {1, 1, 1});
    rb.linearVel = {0, 0, forwardSpeed};
    Controls controls;
    controls.gas = gas;
    return ChassisState::make(kPhysicsStep, rb, controls, wheels, gear, 1);
}

TEST(SuspensionRacer, PerStepTyreFactors) {
    // Gear 0 gets its own row because it replaces the speed-based slip limit and traction boost
    // with fixed values, 71 and 2, while the grip boost still follows the speed table. At 3 m/s
    // that table is read 0.71 of the way from its first sample to its second: 0.9996 + 0.15 · 0.71
    // ≈ 1.106.
    const struct {
        float speed;
        int gear;
        float maxSlip, tractionBoost, gripBoost;
    } cases[] = {
        {0, 2, 0.5f, 0.909f * 1.1f, 0.833f * 1.2f},
        {40, 2, 30.0f / 61 + 0.5f, 1.1f, 1.2f},  // past 85 mph the tables read their last sample
        {80, 2, 1.5f, 1.1f, 1.2f},
        {3, 0, 71, 2, 0.833f * 1.2f + (0.958f - 0.833f) * 1.2f * (3 / 37.99755f * 9)},
    };
    for (const auto& c : cases) {
        SuspensionRacer susp(testSpecs(), kSuspensionDimension);
        // Values left from an earlier step. prepareTires must clear the force and drive torque, or
        // they would add up from step to step, and must put driftFriction back to 1.
        for (Tire& t : susp.tires) {
            t.force = {1, 2, 3};
            t.driveTorque = 50;
            t.driftFriction = 0.5f;
        }
        susp.prepareTires(stateAt(c.speed, c.gear));
        for (const Tire& t : susp.tires) {
            EXPECT_NEAR(t.maxSlip, c.maxSlip, 1e-5f) << c.speed;
            EXPECT_NEAR(t.tractionBoost, c.tractionBoost, 1e-5f) << c.speed;
            EXPECT_NEAR(t.gripBoost, c.gripBoost, 1e-4f) << c.speed;
            EXPECT_EQ(t.force, glm::vec3(0));
            EXPECT_EQ(t.driveTorque, 0);
            EXPECT_EQ(t.driftFriction, 1);
            EXPECT_FLOAT_EQ(t.dragReduction, 0.15f);
        }
    }
}

TEST(SuspensionRacer, AckermannSteering) {
    SuspensionRacer susp(testSpecs(), kSuspensionDimension);
    const ChassisState s = stateAt(0);
    // ackerman takes its angle in turns and returns radians, so 10° goes in as 10/360 and comes
    // back as 0.1745.
    const float x = 10 * kPi / 180;
    // The outer wheel follows a wider circle and turns less. With wheelbase 2.5 and front track
    // 1.5 the 0.1745 becomes about 0.158, or 9.05°.
    const float reduced = x * 2.5f / (2.5f + x * 1.5f);

    const auto right = susp.ackerman(10.0f / 360, s);
    EXPECT_NEAR(right.rat, x, 1e-6f);  // the inner wheel takes the full angle
    EXPECT_NEAR(right.la, reduced, 1e-6f);
    expectNear(right.left, {std::sin(reduced), 0, std::cos(reduced)}, 1e-6f);
    // The angles are also kept in steerWheels, left wheel first, and must agree with the returned
    // ones.
    EXPECT_EQ(susp.steerWheels[0], right.la);
    EXPECT_EQ(susp.steerWheels[1], right.rat);

    // Steering left swaps the roles: the left wheel is now the inner one and takes the full angle,
    // and the right wheel gets the reduced one.
    const auto left = susp.ackerman(-10.0f / 360, s);
    EXPECT_NEAR(left.la, -x, 1e-6f);
    EXPECT_NEAR(left.rat, -reduced, 1e-6f);
    expectNear(left.right, {-std::sin(reduced), 0, std::cos(reduced)}, 1e-6f);

    // 0.9 turn is a tenth of a turn to the left.
    EXPECT_NEAR(susp.ackerman(0.9f, s).la, -0.1f * kTwoPi, 1e-5f);
}

TEST(SuspensionRacer, HumanSteeringFromRest) {
    SuspensionRacer susp(testSpecs(), kSuspensionDimension);
    ChassisState s = stateAt(0);
    s.steering = 1;
    // Maximum 40 · (1 + 1.45 · 0.5) = 69°, held to 45°. Rate: 180°/s times the input-speed
    // coefficient of a full-lock flick (3.1): 558°/s.
    const float first = susp.doHumanSteering(s, kPhysicsStep);
    // The result is in turns, hence the factor 360 to compare in degrees.
    EXPECT_NEAR(first * 360, 558 * kPhysicsStep, 1e-4f);
    EXPECT_EQ(susp.steerLastMaximum, 45);
    EXPECT_EQ(susp.steerLastInput, 1);
    // Then the averages hold the full input: rate 180 · (3.1 + 1)/2 · 1.4 = 516.6°/s.
    const float second = susp.doHumanSteering(s, 2 * kPhysicsStep);
    EXPECT_NEAR(second * 360, (558 + 516.6f) * kPhysicsStep, 1e-3f);

    // directSteering skips the rate limit and goes straight to the maximum for the input, 45° at
    // full lock.
    EXPECT_FLOAT_EQ(susp.directSteering(s), 45.0f / 360);
}

TEST(SuspensionRacer, SteeringNarrowsWithSpeedAndGas) {
    SuspensionRacer susp(testSpecs(), kSuspensionDimension);
    ChassisState s = stateAt(20);  // 20 m/s: range position 1.125 → 20 + 0.125 · (10 − 20) = 18.75
    s.gas = 1;
    // Full gas takes the speed term away: 18.75 · (1 + 1.45 · 1 · (1 − 0.5 · 2)).
    EXPECT_NEAR(susp.calculateMaxSteering(s), 18.75f, 1e-4f);
    // Gas must go back to 0, since the suspension reads both pedals and the previous check left it
    // at 1. Braking leaves a wider limit than full gas, about 39.1° against 18.75°.
    s.gas = 0;
    s.brake = 1;
    // 1 − 0.5 · (0 + 1 − 0.5) = 0.75
    EXPECT_NEAR(susp.calculateMaxSteering(s), 18.75f * (1 + 1.45f * 0.75f), 1e-4f);
}

// Each torque is the cross product of the point's offset from the centre of gravity and the force.
// Downforce of 400 N acting 0.25 m behind gives −100 about x, and 320 N of drag acting 0.1 m below
// gives +32. With one wheel down the downforce is already full, but the drag point is not lowered
// yet.
TEST(SuspensionRacer, Aerodynamics) {
    const struct {
        const char* name;
        float gas;
        int wheels;
        glm::vec3 force, torque;
    } cases[] = {
        // Drag 0.4 · 20 · 1 · 20; downforce 0.01 · 20 · 2000 at the aero centre, 0.25 m behind the cog.
        {"on the ground", 1, 4, {0, -400, -160}, {-100, 0, 0}},
        // Off the gas the drag doubles and acts 0.1 m lower.
        {"coasting", 0, 4, {0, -400, -320}, {32 - 100, 0, 0}},
        // No wheel down: 80 % of the downforce at the cog; drag point not lowered.
        {"airborne", 0, 0, {0, -320, -320}, {0, 0, 0}},
        {"one wheel", 0, 1, {0, -400, -320}, {-100, 0, 0}},
    };
    for (const auto& c : cases) {
        SuspensionRacer susp(testSpecs(), kSuspensionDimension);
        susp.numWheelsOnGround = c.wheels;
        RigidBody rb(1200, kSuspensionDimension, {1, 1, 1});
        // Away from the origin, so a lever arm measured from the world's origin instead of the
        // body would give a wrong torque.
        rb.position = {5, 1, -3};
        rb.linearVel = {0, 0, 20};
        // Has to follow the wheel count and precede the forces. In the air the centre sits at the
        // middle of the wheelbase, where the aero centre also lies with AERO_CG at 50, so the
        // lever arm vanishes.
        susp.setCOG(rb);
        Controls controls;
        controls.gas = c.gas;
        const ChassisState s = ChassisState::make(kPhysicsStep, rb, controls, c.wheels, 2, 1);
        susp.doAerodynamics(s, rb);
        expectNear(rb.force, c.force, 1e-3f);
        expectNear(rb.torque, c.torque, 1e-3f);
    }
}

TEST(SuspensionRacer, WallSteerTurnsAwayOnlyInTheSteeredDirection) {
    SuspensionRacer susp(testSpecs(), kSuspensionDimension);
    susp.numWheelsOnGround = 4;
    susp.wallNoseTurn = 0.5f;
    RigidBody rb(1200, kSuspensionDimension, {1, 1, 1});
    ChassisState s = stateAt(1, 2, 1);
    s.steering = 1;
    susp.doWallSteer(s, rb);
    expectNear(rb.angularVel, {0, 0.5f * 0.125f, 0}, 1e-7f);

    // Cleared so that the zero expected below can only mean that steering against the wall's turn
    // adds nothing.
    rb.angularVel = glm::vec3(0);
    s.steering = -1;
    susp.doWallSteer(s, rb);
    EXPECT_EQ(rb.angularVel, glm::vec3(0));
}

TEST(ChassisState, ReadsTheBodyAndClampsTheControls) {
    RigidBody rb(1200, kSuspensionDimension, {1, 1, 1});
    rb.orientation = yawOrientation(kPi / 2);
    rb.linearVel = {-5, 0, 0};  // along the nose, which points at physics −X after a quarter turn
    rb.angularVel = {0, 0.5f, 0};
    Controls controls;
    controls.gas = 2;
    controls.brake = -1;
    controls.steering = -3;
    controls.handBrake = 1.5f;
    // Each pedal and the steering are given beyond their range to show the clamps: gas 2 → 1,
    // brake −1 → 0, steering −3 → −1. The handbrake passes through as 1.5. Three wheels down give
    // a ground fraction of 3/4.
    const ChassisState s = ChassisState::make(kPhysicsStep, rb, controls, 3, 4, 1.5f);
    expectNear(s.forward, {-1, 0, 0}, 1e-6f);
    expectNear(s.localVelocity, {0, 0, 5}, 1e-5f);
    expectNear(s.localAngularVelocity, {0, 0.5f, 0}, 1e-6f);
    EXPECT_EQ(s.gas, 1);
    EXPECT_EQ(s.brake, 0);
    EXPECT_EQ(s.steering, -1);
    EXPECT_EQ(s.handBrake, 1.5f);
    EXPECT_EQ(s.groundFraction, 0.75f);
    EXPECT_NEAR(s.slipAngle, 0, 1e-6f);
    EXPECT_EQ(s.speed, 5);
    EXPECT_EQ(s.gear, 4);
    EXPECT_EQ(s.nosBoost, 1.5f);

    rb.orientation = glm::quat(1, 0, 0, 0);
    rb.linearVel = {2, 0, 2};
    // Slip is in turns: equal sideways and forward speed is 45°, or 0.125.
    EXPECT_NEAR(ChassisState::make(kPhysicsStep, rb, controls, 4, 2, 1).slipAngle, 0.125f, 1e-6f);
    rb.linearVel = {2, 0, 0.5f};
    // At 0.5 m/s forward the motion is 76° off the nose, yet the slip is reported as exactly 0.
    EXPECT_EQ(ChassisState::make(kPhysicsStep, rb, controls, 4, 2, 1).slipAngle, 0);
}

}  // namespace
}  // namespace suspensionracertest
}  // namespace sorvanne

#include "TestSpecs.h"
#include "core/Collision.h"
#include "physics/PhysicsMath.h"
#include "physics/Tire.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

namespace sorvanne {
namespace {

// Answers every query with one fixed hit (or none) and remembers the last question.
struct FakeGround final : PhysicsGround {
    std::optional<GroundHit> hit;
    glm::vec4 asked{0.0f};
    std::optional<GroundHit> ground(float x, float y, float z, float step) override {
        asked = {x, y, z, step};
        return hit;
    }
    std::vector<Wall> walls(glm::vec2, float) override { return {}; }
};

Tire makeTire(int index, float radius = 0.3f) {
    const VehicleSpecs s = test::testSpecs();
    return Tire(radius, index, s.tires, s.brakes);
}

TEST(Tire, StartsFromTheAxleRecord) {
    const Tire rear = makeTire(2);
    EXPECT_EQ(rear.axleIndex, 1);
    EXPECT_FLOAT_EQ(rear.brakeSpec, 150 * 1.3558f * 4);
    EXPECT_FLOAT_EQ(rear.eBrakeSpec, 100 * 1.3558f * 10);
    EXPECT_FLOAT_EQ(rear.brakeLock, 0.5f);
    EXPECT_EQ(rear.normal, glm::vec4(0, 1, 0, -1));
    EXPECT_EQ(rear.lastSign, 1);
    EXPECT_EQ(rear.maxSlip, 0.5f);
    EXPECT_EQ(rear.traction, 1);
    EXPECT_EQ(makeTire(0, 0.05f).radius, 0.1f);
}

TEST(Tire, LateralForceInterpolatesBetweenTheTwoDegreeTables) {
    const Tire tire = makeTire(0);
    // 2500 N is 2.0 on the load axis, exactly the second sample of each table; scale 2500.
    const struct {
        float degrees, load, expected;
    } cases[] = {
        {0, 2500, 0},
        {2, 2500, 1.2f * 2500},
        {3, 2500, (1.2f + 0.5f * (1.7f - 1.2f)) * 2500},
        {12, 2500, 1.9f * 2500},
        {20, 2500, 1.9f * 2500},
        {2, 3750, 1.75f * 2500},  // 3.0 on the load axis: half way between 1.2 and 2.3
    };
    for (const auto& c : cases)
        EXPECT_NEAR(tire.computeLateralForce(c.load, c.degrees / 360), c.expected, 0.05f) << c.degrees;
}

TEST(Tire, BrakeLockRule) {
    // Full brake on the rear: (1 · 0.5 · 813.48) · 1.2 = 488.09 N·m against road torque + 100 · |av|.
    const struct {
        float brake, roadForce, av;
        bool locked;
        float avAfter;
    } cases[] = {
        {1, 0, 0, true, 0},
        {1, 0, 4.8f, true, 0},      // 480 < 488
        {1, 1000, 2, false, 2},     // 300 + 200 ≥ 488
        {1, 0, 5, false, 5},
        {0.001f, 0, 0, false, 0},   // stops the wheel, but a torque of 1 N·m or less is no lock
    };
    for (const auto& c : cases) {
        Tire tire = makeTire(2);
        tire.brake = c.brake;
        tire.av = c.av;
        tire.checkForBrakeLock(c.roadForce);
        EXPECT_EQ(tire.brakeLocked, c.locked) << c.av;
        EXPECT_EQ(tire.av, c.avAfter) << c.av;
    }
}

TEST(Tire, SpinThatChangesDirectionStops) {
    const struct {
        int lastSign;
        float av, avAfter;
        int signAfter;
    } cases[] = {
        {2, 0.5f, 0, 1}, {0, -0.5f, 0, 1}, {0, 3, 3, 0}, {1, -2, -2, 2}, {1, 1e-7f, 1e-7f, 1},
    };
    for (const auto& c : cases) {
        Tire tire = makeTire(0);
        tire.lastSign = c.lastSign;
        tire.av = c.av;
        tire.checkSign();
        EXPECT_EQ(tire.av, c.avAfter);
        EXPECT_EQ(tire.lastSign, c.signAfter);
    }
}

TEST(Tire, InTheAir) {
    Tire tire = makeTire(2);
    tire.load = 3000;
    tire.slip = 1;
    tire.driveTorque = 20;
    tire.updateFree(kPhysicsStep);
    EXPECT_EQ(tire.traction, 0);
    EXPECT_EQ(tire.slip, 0);
    EXPECT_EQ(tire.load, 0);
    EXPECT_FLOAT_EQ(tire.angularAcc, 2);
    EXPECT_FLOAT_EQ(tire.av, 2 * kPhysicsStep);

    // A spinning wheel that the brake locks stops at once.
    tire.av = 3;
    tire.brake = 1;
    tire.updateFree(kPhysicsStep);
    EXPECT_TRUE(tire.brakeLocked);
    EXPECT_EQ(tire.av, 0);

    // Torque that would reverse the spin within the step stops it instead.
    Tire coasting = makeTire(0);
    coasting.av = 0.01f;
    coasting.lastSign = 0;
    coasting.driveTorque = -100;
    coasting.updateFree(kPhysicsStep);
    EXPECT_EQ(coasting.av, 0);
    EXPECT_EQ(coasting.lastSign, 1);
}

TEST(Tire, LandsRolling) {
    Tire tire = makeTire(0);
    tire.roadSpeed = 10;  // no change of road speed within the step
    tire.updateLoaded(0, 10, 10, 3000, kPhysicsStep);
    EXPECT_FLOAT_EQ(tire.av, 10 / 0.3f);
    EXPECT_NEAR(tire.slip, 0, 1e-5f);
    EXPECT_EQ(tire.traction, 1);
    EXPECT_EQ(tire.load, 3000);
}

TEST(Tire, GrippingSideForceOpposesTheSlide) {
    Tire tire = makeTire(0);
    tire.load = 3000;
    tire.roadSpeed = 10;
    tire.av = 10 / 0.3f;
    // Sliding left at 0.1 m/s: slip angle 0.28648° (0.1432 of the 2° step); load axis 2.4, where the
    // 2° table reads 1.2 + 0.2 · 1.1 = 1.42.
    const float lateral = tire.updateLoaded(-0.1f, 10, 10, 3000, kPhysicsStep);
    const float b = std::atan2(0.1f, 10.0f) / kTwoPi * 180;
    EXPECT_NEAR(lateral, b * 1.42f * 2500, 0.01f);
    EXPECT_NEAR(lateral, 1016.9f, 0.5f);
    EXPECT_EQ(tire.traction, 1);
    EXPECT_EQ(tire.lateralForce, lateral);
    EXPECT_NEAR(tire.longitudeForce, 0, 1e-3f);
}

TEST(Tire, ForceBeyondTheFrictionCircleSlides) {
    Tire tire = makeTire(0);
    tire.load = 1000;
    tire.roadSpeed = 10;
    tire.av = 10 / 0.3f;
    tire.driveTorque = 900;  // 3000 N forward, ×1.5 while driving: far beyond 1.2 · 1000
    tire.updateLoaded(0, 10, 10, 1000, kPhysicsStep);
    // Limit 1200 of 4500: traction 0.2667 and the force held on the circle.
    EXPECT_NEAR(tire.traction, 1200.0f / 4500.0f, 1e-5f);
    EXPECT_NEAR(tire.longitudeForce, 1200, 0.01f);
}

TEST(Tire, FindsTheGroundBelowItsArm) {
    RigidBody body(1000, {0.8f, 0.6f, 2}, {1, 1, 1});
    body.position = {1, 2, 3};
    body.linearVel = {0, -3, 4};
    Tire tire = makeTire(0);
    tire.localArm = {-0.7f, -0.3f, 1.2f};

    FakeGround ground;
    ground.hit = GroundHit{1.5f, {0, 0, 1}};
    tire.updatePosition(body, glm::vec3(0), kPhysicsStep, ground, 1.2f);
    EXPECT_NEAR(glm::distance(tire.position, glm::vec3(0.3f, 1.7f, 4.2f)), 0, 1e-6f);
    EXPECT_EQ(tire.velocity, glm::vec3(0, -3, 4));
    // Asked at world (z, −x, y) with a probe of radius + fall + travel over one step.
    EXPECT_NEAR(ground.asked.x, 4.2f, 1e-6f);
    EXPECT_NEAR(ground.asked.y, -0.3f, 1e-6f);
    EXPECT_NEAR(ground.asked.z, 1.7f, 1e-6f);
    EXPECT_NEAR(ground.asked.w, 0.3f + 3 * kPhysicsStep + 4 * kPhysicsStep, 1e-6f);
    // A level ground's normal is capped at y = 0.9999; w is the height gap along it.
    EXPECT_FLOAT_EQ(tire.normal.y, 0.9999f);
    EXPECT_NEAR(tire.normal.w, 0.9999f * (1.5f - 1.7f), 1e-6f);

    // A downward normal is turned up; a sloped one is kept.
    ground.hit = GroundHit{1.5f, {0.6f, 0, -0.8f}};
    tire.updatePosition(body, glm::vec3(0), kPhysicsStep, ground, 1.2f);
    EXPECT_NEAR(tire.normal.y, 0.8f, 1e-6f);
    EXPECT_NEAR(tire.normal.z, -0.6f, 1e-6f);

    // No ground: only w changes.
    ground.hit.reset();
    tire.updatePosition(body, glm::vec3(0), kPhysicsStep, ground, 1.2f);
    EXPECT_EQ(tire.normal.w, -1);
    EXPECT_NEAR(tire.normal.y, 0.8f, 1e-6f);

    // The probe never reaches below half the vehicle's height.
    tire.updatePosition(body, glm::vec3(0), kPhysicsStep, ground, 0.5f);
    EXPECT_EQ(ground.asked.w, 0.25f);
}

}  // namespace
}  // namespace sorvanne

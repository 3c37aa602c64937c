/*
 * Checks the physics lookup curves, the sliding average and the vector and frame helpers against
 * values worked out by hand. Both curves interpolate linearly and hold their end values outside
 * their range. The average keeps state between calls, so its tests reset it and then record at
 * rising times.
 */
#include "physics/AverageWindow.h"
#include "physics/PGraph.h"
#include "physics/PTable.h"
#include "physics/PhysicsMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace sorvanne {
namespace {

TEST(PTable, InterpolatesAndHoldsTheEnds) {
    const PTable table{{0, 10, 20, 30, 40, 50, 60, 70, 80, 95}, 0, 160};
    const struct {
        float x, expected;
    } cases[] = {
        {17.78f, 10.0f},   // sample 1 (p = 1.000125)
        {8.888889f, 5.0f}, // half way between samples 0 and 1
        {-5, 0},
        {160, 95},
        {1000, 95},
        {std::numeric_limits<float>::quiet_NaN(), 0},
    };
    for (const auto& c : cases) EXPECT_NEAR(table.value(c.x), c.expected, 0.002f) << c.x;

    // One sample over an empty range leaves no spacing to divide by, so the sample itself must
    // come back.
    const PTable single{{7}, 0, 0};
    EXPECT_EQ(single.value(3), 7);
}

TEST(PGraph, FollowsThePolyline) {
    const PGraph graph{{{0, 0}, {0.4f, 0.15f}, {2, 5}}};
    EXPECT_NEAR(graph.value(0.2f), 0.075f, 1e-6f);
    EXPECT_NEAR(graph.value(1.2f), 2.575f, 1e-5f);
    EXPECT_EQ(graph.value(3), 5);
    EXPECT_EQ(graph.value(-1), 0);
    EXPECT_EQ(PGraph{}.value(1), 0);
    // The extra parentheses keep the macro from splitting its arguments at the comma inside the
    // braces.
    EXPECT_EQ((PGraph{{{1, 4}}}.value(9)), 4);
}

TEST(AverageWindow, SlotsFollowWindowAndRate) {
    EXPECT_EQ(AverageWindow(0.55f, 60).data.size(), 33u);
    EXPECT_EQ(AverageWindow(0.15f, 60).data.size(), 9u);
}

TEST(AverageWindow, AveragesTheLastValuesInTheWindow) {
    AverageWindow window(0.15f, 60);
    window.reset(0);
    window.record(4, kPhysicsStep);
    EXPECT_EQ(window.value, 4);  // one value is divided by 1
    window.record(6, 2 * kPhysicsStep);
    EXPECT_EQ(window.value, 5);
    for (int k = 3; k <= 20; ++k) window.record(static_cast<float>(k), k * kPhysicsStep);
    // 12 … 20: the ring holds nine values.
    EXPECT_FLOAT_EQ(window.value, 16);
    EXPECT_EQ(window.samples, 9);
}

TEST(AverageWindow, OldValuesExpireEvenWhenFewAreRecorded) {
    AverageWindow window(0.15f, 60);
    window.reset(0);
    window.record(3, kPhysicsStep);
    window.record(5, 2 * kPhysicsStep);
    // At 1 s the first two values are far older than 0.15 s. They must leave the running total as
    // well as the count, or it would be 17.
    window.record(9, 1.0f);
    EXPECT_EQ(window.samples, 1);
    EXPECT_EQ(window.value, 9);
    EXPECT_EQ(window.total, 9);
}

TEST(PhysicsMath, UnitCross) {
    // Parallel vectors have a zero cross product, and normalising that would divide by zero.
    EXPECT_EQ(PM::unitCross({1, 0, 0}, {2, 0, 0}), glm::vec3(0));
    const glm::vec3 c = PM::unitCross({2, 0, 0}, {0, 3, 0});
    EXPECT_FLOAT_EQ(c.z, 1);
    EXPECT_FLOAT_EQ(glm::length(c), 1);
}

TEST(PhysicsMath, FrameConversions) {
    EXPECT_EQ(worldToPhysics({1, 2, 3}), glm::vec3(-2, 3, 1));
    EXPECT_EQ(physicsToWorld(worldToPhysics({1, 2, 3})), glm::vec3(1, 2, 3));
    // A quarter turn counter-clockwise puts the nose (physics +Z) along world +Y.
    const glm::vec3 nose = physicsToWorld(rotate(yawOrientation(kPi / 2), {0, 0, 1}));
    EXPECT_NEAR(nose.x, 0, 1e-6f);
    EXPECT_NEAR(nose.y, 1, 1e-6f);
    EXPECT_NEAR(nose.z, 0, 1e-6f);
    const glm::quat q = yawOrientation(0.7f);
    // The axis mapping (x, y, z) → (-y, z, x) flips handedness, so a counter-clockwise world yaw
    // is a negative turn about physics Y. The quaternion holds half the angle: 0.7 / 2.
    EXPECT_FLOAT_EQ(q.y, std::sin(-0.35f));
    EXPECT_FLOAT_EQ(q.w, std::cos(-0.35f));
}

}  // namespace
}  // namespace sorvanne

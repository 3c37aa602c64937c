/*
 * Checks how a rigid body gathers forces and torques and turns them into motion. Pushes add up in
 * two accumulators until a step changes the velocities, then the position and orientation, and
 * clears the force. The numbers are small enough to follow by hand, and most bodies start at the
 * origin without rotation.
 */
#include "support/VecExpect.h"
#include "physics/PhysicsMath.h"
#include "physics/RigidBody.h"

#include <gtest/gtest.h>

namespace sorvanne {
namespace {

using test::expectNear;

TEST(RigidBody, InertiaOfASolidBox) {
    // The size is given as half extents, so the full box is 2 × 1 × 4: about X, 12 / 12 · (1² +
    // 4²) = 17. The last argument scales each axis's moment.
    EXPECT_EQ(RigidBody(12, {1, 0.5f, 2}, {1, 1, 1}).inertia, glm::vec3(17, 20, 5));
    EXPECT_EQ(RigidBody(12, {1, 0.5f, 2}, {2, 1, 0.5f}).inertia, glm::vec3(34, 20, 2.5f));
}

TEST(RigidBody, ForceMovesThePositionInTheSameStep) {
    RigidBody body(2, {1, 1, 1}, {1, 1, 1});
    body.force = {4, 0, 0};
    body.integrate(0.5f);
    EXPECT_EQ(body.linearVel, glm::vec3(1, 0, 0));
    // The step moves with the new velocity, 1 · 0.5; the old one would have left the body at 0.
    EXPECT_EQ(body.position, glm::vec3(0.5f, 0, 0));
    EXPECT_EQ(body.force, glm::vec3(0));
}

TEST(RigidBody, VelocitiesAreCutAfterThePositionUpdate) {
    RigidBody body(1, {1, 1, 1}, {1, 1, 1});
    body.linearVel = {400, -500, 10};
    body.angularVel = {40, 0, 0};
    body.integrate(0.1f);
    expectNear(body.position, {40, -50, 1}, 1e-4f);
    // The cut works on each component, so Z keeps its 10 while X and Y stop at 300.
    EXPECT_EQ(body.linearVel, glm::vec3(300, -300, 10));
    EXPECT_EQ(body.angularVel, glm::vec3(30, 0, 0));
    // The orientation turns with the cut rate: 3 rad about X.
    EXPECT_NEAR(body.orientation.w, std::cos(1.5f), 1e-5f);
}

TEST(RigidBody, TurnsAboutItsCentreOfGravity) {
    RigidBody body(100, {1, 0.5f, 2}, {1, 1, 1});
    body.position = {3, 1, -2};
    body.cog = {0.2f, -0.3f, 1};
    const glm::vec3 before = body.worldCenterOfGravity();
    body.angularVel = {0, 1, 0};
    body.integrate(0.1f);
    // The position is not the centre of gravity, so it has to shift during the turn to keep that
    // centre in place.
    expectNear(body.worldCenterOfGravity(), before, 1e-5f);
    EXPECT_NEAR(body.orientation.w, std::cos(0.05f), 1e-6f);
    EXPECT_NEAR(body.orientation.y, std::sin(0.05f), 1e-6f);
}

TEST(RigidBody, TorqueTurnsThroughTheRotatedInertia) {
    RigidBody body(12, {1, 0.5f, 2}, {1, 1, 1});
    // Three different moments make a mix-up of axes show in the result.
    body.inertia = {1, 2, 4};
    body.orientation = glm::quat(std::cos(kPi / 4), 0, std::sin(kPi / 4), 0);  // a quarter turn about Y
    // World X is the body's Z axis here, so the largest moment applies.
    expectNear(body.invWorldTensor({1, 0, 0}), {0.25f, 0, 0}, 1e-5f);
    body.torque = {2, 0, 0};
    body.integrate(0.5f);
    // 2 · 0.25 · 0.5 s = 0.25 rad/s.
    expectNear(body.angularVel, {0.25f, 0, 0}, 1e-5f);
}

TEST(RigidBody, ForcesAtPointsAndPointVelocity) {
    RigidBody body(1, {1, 1, 1}, {1, 1, 1});
    body.resolveForce({0, 0, 2}, {1, 0, 0});
    EXPECT_EQ(body.force, glm::vec3(0, 0, 2));
    // Arm × force: (1, 0, 0) × (0, 0, 2) = (0, -2, 0).
    EXPECT_EQ(body.torque, glm::vec3(0, -2, 0));
    body.resolve({1, 0, 0}, {0, 0, 3});
    EXPECT_EQ(body.force, glm::vec3(1, 0, 2));
    EXPECT_EQ(body.torque, glm::vec3(0, -2, 3));

    body.linearVel = {0, 0, 5};
    body.angularVel = {0, 0, 1};
    EXPECT_EQ(body.pointVelocity({1, 0, 0}), glm::vec3(0, 1, 5));
}

TEST(RigidBody, DampScalesMotionAndAccumulators) {
    RigidBody body(1, {1, 1, 1}, {1, 1, 1});
    body.linearVel = {4, 0, 0};
    body.angularVel = {0, 2, 0};
    body.force = {1, 1, 1};
    body.torque = {8, 0, 0};
    body.damp(0.25f);
    // Damping by 0.25 keeps three quarters: 4 becomes 3, and the torque of 8 becomes 6.
    EXPECT_EQ(body.linearVel, glm::vec3(3, 0, 0));
    EXPECT_EQ(body.torque, glm::vec3(6, 0, 0));
    body.damp(1);
    EXPECT_EQ(body.linearVel, glm::vec3(0));
    EXPECT_EQ(body.angularVel, glm::vec3(0));
    EXPECT_EQ(body.force, glm::vec3(0));
    EXPECT_EQ(body.torque, glm::vec3(0));
}

}  // namespace
}  // namespace sorvanne

/*
 * Checks free motion, the sliding and spinning that a car goes through after a hit, from
 * beginDynamic until it comes to rest. The first tests step a lone car through stepDynamic and
 * compare friction, yaw decay and the end conditions with worked numbers. The wall tests run a
 * whole AIWorld, because there the bounce is part of the frame. Velocities are given in world
 * axes, so heading and rightOf convert between those and the car's own forward and right.
 */
#include "AITesting.h"

#include <gtest/gtest.h>

#include <cmath>

namespace sorvanne::test {
namespace aifreemotiontest {
namespace {

constexpr float kTol = 1e-4f;

glm::vec2 heading(float yaw) { return {std::cos(yaw), std::sin(yaw)}; }
// Right is heading turned clockwise, since y points left of a car that faces +x: yaw 0 gives (0,
// −1).
glm::vec2 rightOf(float yaw) { return {std::sin(yaw), -std::cos(yaw)}; }

// A single car on flat ground, outside any AIWorld and with no walls added. The constructor starts
// free motion at once, with the velocity given as a part along the heading and a part to the
// right, so a test that wants a resting car has to clear dyn.
struct FreeCar {
    FlatWorld flat;
    AIVehicle car;

    FreeCar(AIVehicle::Kind kind, float yaw, float along, float side) : car(2, kind, boxModel(), "box") {
        car.yaw = yaw;
        car.beginDynamic(along * heading(yaw) + side * rightOf(yaw), 0);
    }
    void step(float dt) { car.stepDynamic(flat.world, dt); }
};

TEST(AIFreeMotion, FrictionSlowsTheSlideAndTheRollAtTheirOwnRates) {
    struct Case {
        const char* name;
        AIVehicle::Kind kind;
        bool wrecked;
        float immobilized;
        float along, side;
        float wantAlong, wantSide;
    };
    const auto traffic = AIVehicle::Kind::traffic, cop = AIVehicle::Kind::cop;
    // The speed lost in 0.1 s shows each rate: 0.64 is 6.4 m/s² for rolling traffic, 0.34 is 3.4
    // for a cop, and 0.265 is 2.65 for a wreck or an immobilised car. Sideways it is 8.829 m/s²
    // for both kinds. In the last row both parts are smaller than one step's loss, so they must
    // stop at 0 and not reverse.
    const Case cases[] = {
        {"traffic rolling", traffic, false, 0, 20, 0, 19.36f, 0},
        {"traffic reversing", traffic, false, 0, -20, 0, -19.36f, 0},
        {"cop rolling", cop, false, 0, 20, 0, 19.66f, 0},
        {"wrecked cop", cop, true, 0, 20, 0, 19.735f, 0},
        {"immobilised traffic", traffic, false, 2, 20, 0, 19.735f, 0},
        {"sliding right", traffic, false, 0, 0, 10, 0, 9.1171f},
        {"sliding left", cop, false, 0, 0, -10, 0, -9.1171f},
        {"nearly stopped", traffic, false, 0, 0.3f, -0.5f, 0, 0},
    };
    // A yaw that lies on neither axis makes a mix-up of world and car axes show in the results.
    const float yaw = 0.7f, dt = 0.1f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FreeCar f(c.kind, yaw, c.along, c.side);
        if (c.wrecked) f.car.damage.total = 1;
        f.car.immobilized = c.immobilized;
        f.step(dt);
        const glm::vec2 want = c.wantAlong * heading(yaw) + c.wantSide * rightOf(yaw);
        EXPECT_NEAR(f.car.dynVel.x, want.x, kTol);
        EXPECT_NEAR(f.car.dynVel.y, want.y, kTol);
        // The car moves with the velocity left after friction, so the distance is built from the
        // reduced speed.
        EXPECT_NEAR(f.car.pos.x, want.x * dt, kTol);
        EXPECT_NEAR(f.car.pos.y, want.y * dt, kTol);
        EXPECT_NEAR(f.car.speed, c.wantAlong, kTol);
        EXPECT_NEAR(f.car.spin, dt * c.wantAlong / f.car.model->wheelRadius, kTol);
        EXPECT_TRUE(f.car.braking);
    }

    // A sideways slide at 10 m/s is gone after 68 frames (about 1.13 s) and never turns into a roll.
    FreeCar slide(traffic, yaw, 0, 10);
    // Each frame takes 8.829 / 60 ≈ 0.147 m/s. After 67 frames about 0.141 is left, which is less
    // than one more frame takes.
    for (int i = 0; i < 67; ++i) slide.step(1 / 60.0f);
    EXPECT_GT(glm::dot(slide.car.dynVel, rightOf(yaw)), 0.1f);
    slide.step(1 / 60.0f);
    EXPECT_EQ(slide.car.dynVel, glm::vec2(0.0f));
    EXPECT_EQ(slide.car.speed, 0.0f);
    EXPECT_TRUE(slide.car.dyn);
}

TEST(AIFreeMotion, YawRateDecaysAndThenEasesOffWithoutChangingSign) {
    struct Case {
        float rate, want;
    };
    // The smallest rate has to end at exactly 0 instead of swinging over to the other side. The
    // yaw is then turned by the new rate: 0.3 + 0.1 · 1.6211 for the first case.
    const Case cases[] = {{2, 1.6211f}, {-2, -1.6211f}, {0.05f, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        FreeCar f(AIVehicle::Kind::traffic, 0.3f, 0, 0);
        f.car.yawRate = c.rate;
        f.step(0.1f);
        EXPECT_NEAR(f.car.yawRate, c.want, kTol);
        EXPECT_NEAR(f.car.yaw, 0.3f + 0.1f * c.want, kTol);
    }
}

TEST(AIFreeMotion, EndsOnceCalmForMoreThanAFractionOfASecondOrAfterTwelveSeconds) {
    // Calm from the first step: 0.15, 0.30, 0.45 s of calm.
    FreeCar calm(AIVehicle::Kind::traffic, 0, 0.5f, 0);
    calm.step(0.15f);
    calm.step(0.15f);
    EXPECT_TRUE(calm.car.dyn);
    calm.step(0.15f);
    EXPECT_FALSE(calm.car.dyn);
    EXPECT_NEAR(calm.car.dynTime, 0.45f, kTol);

    // A wreck at 40 m/s still rolls faster than calm when the 12 s run out.
    FreeCar wreck(AIVehicle::Kind::cop, 0, 40, 0);
    wreck.car.damage.total = 1;
    // 48 steps of 0.25 s make exactly 12 s, and the car is still in motion then, so the limit has
    // to be passed and not just reached. By that time 40 − 12 · 2.65 = 8.2 m/s is left, so calm
    // cannot be what ends it one step later.
    for (int i = 0; i < 48; ++i) wreck.step(0.25f);
    ASSERT_TRUE(wreck.car.dyn);
    EXPECT_GT(wreck.car.speed, 0.6f);
    wreck.step(0.25f);
    EXPECT_FALSE(wreck.car.dyn);
    EXPECT_EQ(wreck.car.speed, 0.0f);
    EXPECT_EQ(wreck.car.dynVel, glm::vec2(0.0f));
    EXPECT_EQ(wreck.car.yawRate, 0.0f);

    // Without free motion nothing moves.
    FreeCar still(AIVehicle::Kind::traffic, 0, 0, 0);
    still.car.dyn = false;
    still.car.speed = 10;
    still.step(0.1f);
    EXPECT_EQ(still.car.pos, glm::vec3(0.0f));
    EXPECT_EQ(still.car.speed, 10.0f);
    EXPECT_EQ(still.car.spin, 0.0f);
    EXPECT_FALSE(still.car.braking);
}

TEST(AIFreeMotion, EnteringFreeMotionAndThePlanarVelocity) {
    AIVehicle v(2, AIVehicle::Kind::traffic, boxModel(), "box");
    v.yaw = 1.5707964f;
    v.speed = 10;
    v.knock = {1, 2};
    // In lane mode the velocity is speed along the heading, here +y, and the knock is left out.
    // Parked, the knock is added: (0, 10) + (1, 2) = (1, 12).
    EXPECT_NEAR(v.planarVel().x, 0, kTol);
    EXPECT_NEAR(v.planarVel().y, 10, kTol);
    v.mode = AIVehicle::Mode::parked;
    EXPECT_NEAR(v.planarVel().x, 1, kTol);
    EXPECT_NEAR(v.planarVel().y, 12, kTol);

    v.knockSpin = 0.5f;
    v.dynTime = 7;
    v.dynCalm = 0.3f;
    // Entering free motion clears both knock values, so from here the planar velocity is just the
    // one handed in.
    v.beginDynamic({3, 4}, 0.2f);
    EXPECT_TRUE(v.dyn);
    EXPECT_EQ(v.dynTime, 0.0f);
    EXPECT_EQ(v.dynCalm, 0.0f);
    EXPECT_EQ(v.yawRate, 0.2f);
    EXPECT_EQ(v.knock, glm::vec2(0.0f));
    EXPECT_EQ(v.knockSpin, 0.0f);
    EXPECT_EQ(v.planarVel(), glm::vec2(3, 4));

    // A new hit while sliding keeps the clock running.
    v.dynTime = 2;
    v.dynCalm = 0.3f;
    v.beginDynamic({-1, 0}, -0.4f);
    EXPECT_EQ(v.dynTime, 2.0f);
    EXPECT_EQ(v.dynCalm, 0.0f);
    EXPECT_EQ(v.yawRate, -0.4f);
    EXPECT_EQ(v.planarVel(), glm::vec2(-1, 0));
}

// One road well away from the cars, which are placed by hand; the camera stays at the origin.
RoadGraph freeMotionRoads() {
    RoadGraph g;
    const int from = g.node({-500, 50, 0}), to = g.node({500, 50, 0});
    g.seg(from, to);
    return g;
}

void frame(AIWorld& world) { world.update(0.1f, AIPlayer{}, glm::vec3(0.0f), {1, 0, 0}, std::nullopt); }

// A crashed traffic car driven into a wall across its path: hit within one 0.1 s frame at 5 m/s
// after the frame's rolling friction.
TEST(AIFreeMotion, ACrashedTrafficCarBouncesOffAWallAndSettlesInFrontOfIt) {
    struct Case {
        const char* name;
        float dir;  // +1 drives nose first into a wall ahead, −1 reverses into one behind
        float yawKick;
    };
    const Case cases[] = {{"front right corner first", 1, -0.75f}, {"rear right corner first", -1, 0.75f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SmallAIWorld w(freeMotionRoads());
        const float wallX = 2.5f * c.dir;
        // Drawn in opposite directions so the normal has to be turned toward the car both ways.
        w.flat.world.dynamicWalls.push_back({{wallX, -5 * c.dir}, {wallX, 5 * c.dir}, 0, 3});
        AIVehicle& car = w.car(0, 500);
        // The car is made on the distant road and then moved to the origin. Parked mode keeps lane
        // driving from pulling it back.
        car.pos = glm::vec3(0.0f);
        car.yaw = 0;
        car.mode = AIVehicle::Mode::parked;
        // Friction takes 0.64 first, leaving 5 m/s and a move of 0.5 m. The nose, 2.3 m ahead of
        // the centre, would reach 2.8 and pass the wall at 2.5. The car is set back to 0.19, which
        // puts the nose at 2.49, and it rebounds with 0.15 of its speed: 0.75.
        car.beginDynamic({5.64f * c.dir, 0}, 0);
        frame(*w.world);
        EXPECT_NEAR(car.pos.x, 0.19f * c.dir, kTol) << "1 cm clear of the wall";
        EXPECT_NEAR(car.dynVel.x, -0.75f * c.dir, kTol);
        EXPECT_NEAR(car.dynVel.y, 0, kTol);
        EXPECT_NEAR(car.yawRate, c.yawKick, kTol);
        EXPECT_NEAR(car.speed, 5 * c.dir, kTol) << "the roll before the bounce";
        for (int i = 0; i < 20 && car.dyn; ++i) frame(*w.world);
        EXPECT_FALSE(car.dyn);
        EXPECT_EQ(car.speed, 0.0f);
        // Checks the two corners at the end that met the wall, since the kick has turned the car
        // and one corner now reaches further than the other. Multiplying by dir lets one
        // comparison serve both directions.
        for (const float side : {-1.0f, 1.0f}) {
            const glm::vec2 corner =
                glm::vec2(car.pos) + heading(car.yaw) * 2.3f * c.dir + rightOf(car.yaw) * 0.9f * side;
            EXPECT_LT(corner.x * c.dir, 2.5f);
        }
    }
}

TEST(AIFreeMotion, WallsOutsideTheBodysHeightBandAreIgnored) {
    struct Case {
        float zMin, zMax;
        bool hit;
    };
    // The car stands at height 0. A wall whose top is at 0.3 is passed over while 0.31 is hit, and
    // one that starts at 1.4 is hit while 1.6 is cleared. A miss leaves the plain motion of 0.5 m
    // at 5 m/s.
    const Case cases[] = {{1.6f, 3, false}, {-1, 0.3f, false}, {1.4f, 3, true}, {-1, 0.31f, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.zMin << " to " << c.zMax);
        SmallAIWorld w(freeMotionRoads());
        w.flat.world.dynamicWalls.push_back({{2.5f, -5}, {2.5f, 5}, c.zMin, c.zMax});
        AIVehicle& car = w.car(0, 500);
        car.pos = glm::vec3(0.0f);
        car.yaw = 0;
        car.mode = AIVehicle::Mode::parked;
        car.beginDynamic({5.64f, 0}, 0);
        frame(*w.world);
        EXPECT_NEAR(car.pos.x, c.hit ? 0.19f : 0.5f, kTol);
        EXPECT_NEAR(car.dynVel.x, c.hit ? -0.75f : 5.0f, kTol);
    }
}

}  // namespace
}  // namespace aifreemotiontest
}  // namespace sorvanne::test

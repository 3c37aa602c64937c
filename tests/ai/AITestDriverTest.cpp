/*
 * Drives a car along one straight 5 km road with a scripted driver and checks the speed each plan
 * asks for, the ramp towards that speed, and the distance check around the car. The driver gets
 * its car directly and the car is not put in the world's vehicle list, so no world update runs;
 * the tests call the driver and then read its clock, its car and the slowing factor kept in the
 * world.
 */
#include "AITesting.h"
#include "ai/AITestDriver.h"
#include "ai/PoliceManager.h"

#include <gtest/gtest.h>

namespace sorvanne::test {
namespace {

using PoliceState = PoliceManager::State;

RoadGraph driverTestRoad() {
    RoadGraph g;
    const int from = g.node({0, 0, 0}), to = g.node({5000, 0, 0});
    g.seg(from, to);
    return g;
}

std::shared_ptr<AIVehicle> driverTestCar(AIWorld& world) {
    auto v = std::make_shared<AIVehicle>(0, CarKind::traffic, boxModel(), "player");
    v->updateLaneEnds(world.net);
    v->pose(world.net, world.collision, 0);
    return v;
}

TEST(AITestDriver, EachPlanAsksForItsSpeed) {
    SmallAIWorld small(driverTestRoad());
    struct Case {
        const char* plan;
        float share;  // of the run driven
        PoliceState state;
        float speed;
    };
    // In "busted" each border belongs to the slower side: 34.7 up to 0.54 of the run, 19.4 from
    // 0.55, 0 from 0.75. A plan name without a rule of its own gets 34.7.
    const Case cases[] = {
        {"run", 0.0f, PoliceState::none, 36},       {"run", 0.9f, PoliceState::chase, 36},
        {"flee", 0.1f, PoliceState::none, 36},      {"flee", 0.1f, PoliceState::busted, 36},
        {"flee", 0.1f, PoliceState::chase, 83},     {"flee", 0.1f, PoliceState::cooldown, 83},
        {"flee", 0.9f, PoliceState::evaded, 83},    {"busted", 0.54f, PoliceState::none, 34.7f},
        {"busted", 0.55f, PoliceState::chase, 19.4f}, {"busted", 0.74f, PoliceState::none, 19.4f},
        {"busted", 0.75f, PoliceState::none, 0},    {"anything", 0.2f, PoliceState::none, 34.7f},
    };
    for (const Case& c : cases) {
        AITestDriver driver(driverTestCar(*small.world), 100, c.plan);
        driver.t = c.share * 100;
        small.world->police->state = c.state;
        EXPECT_FLOAT_EQ(driver.targetSpeed(*small.world), c.speed) << c.plan << " at " << c.share;
    }
}

TEST(AITestDriver, SpeedRampsAndTakesUpTheSlowingOnce) {
    SmallAIWorld small(driverTestRoad());
    AIWorld& world = *small.world;
    AITestDriver driver(driverTestCar(world), 100, "run");
    const float x0 = driver.v->pos.x;
    driver.step(world, 0.5f);
    EXPECT_FLOAT_EQ(driver.v->speed, 3.5f) << "up by at most 7 m/s²";
    // The move uses the new speed, not the old one or the mean: 0.5 × 3.5 = 1.75 m.
    EXPECT_NEAR(driver.v->pos.x - x0, 0.5f * 3.5f, 0.05f);
    EXPECT_FALSE(driver.v->braking);

    world.playerSpeedFactor = 0.5f;
    driver.step(world, 0.5f);
    EXPECT_FLOAT_EQ(driver.v->speed, 3.5f) << "(3.5 + 3.5) × 0.5";
    // The factor goes back to 1 once applied; left at 0.5 it would slow the car again on the next
    // step.
    EXPECT_EQ(world.playerSpeedFactor, 1.0f);

    // Above the 36 that "run" asks for, so the step must brake: 40 − 9 × 0.1 = 39.1.
    driver.v->speed = 40;
    driver.step(world, 0.1f);
    EXPECT_FLOAT_EQ(driver.v->speed, 39.1f) << "down by at most 9 m/s²";
    EXPECT_TRUE(driver.v->braking);
    EXPECT_FLOAT_EQ(driver.t, 1.1f);
}

// The roadblock frame is taken by the distance of its centre alone, in any direction.
TEST(AITestDriver, NearMeansUnder110MetresOfTheCar) {
    SmallAIWorld small(driverTestRoad());
    AITestDriver driver(driverTestCar(*small.world), 60, "run");
    // Set after the driver took the car, so near() has to measure from where the car is now.
    driver.v->pos = {790, 501.8f, 0};
    driver.v->yaw = float(M_PI);  // heading -x
    const struct {
        glm::vec3 point;
        bool shown;
    } cases[] = {
        {{740, 501.8f, 0}, true},   // 50 m ahead in its lane
        {{690, 495, 0}, true},      // 100 m ahead, other side of the road
        {{675, 501.8f, 0}, false},  // 115 m ahead
        {{680.5f, 501.8f, 0}, true},  // 109.5 m ahead
        {{830, 501.8f, 0}, true},   // behind
        {{700, 554, 0}, true},      // 104 m away on the parallel avenue
        {{790, 540, 0}, true},      // beside
        {{790, 612, 0}, false},     // 110.2 m beside
    };
    for (const auto& c : cases)
        EXPECT_EQ(driver.near(c.point), c.shown) << c.point.x << ", " << c.point.y;
}

}  // namespace
}  // namespace sorvanne::test

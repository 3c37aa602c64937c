/*
 * Checks how traffic thins out with density, which cars are removed, when a vehicle type may
 * spawn, how fast cars cruise and where new ones appear. Each world-based test builds a small
 * world on a generated road graph, sets car or timer state by hand and calls one TrafficManager
 * step directly, so results don't depend on a running simulation. Only the zone test runs a world
 * update first, to set the focus that spawning looks ahead from.
 */
#include "AITesting.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace sorvanne::test {
namespace {

using Json = nlohmann::json;

// One straight 1000 m road along +x, whose two ends can have different lane profiles.
RoadGraph avenue(int profile0 = kTwoLanes, int profile1 = kTwoLanes) {
    RoadGraph g;
    const int from = g.node({0, 0, 0}, profile0), to = g.node({1000, 0, 0}, profile1);
    g.seg(from, to);
    return g;
}

TEST(TrafficManager, DensityTablesInterpolateAndClamp) {
    // The tables are not one straight line from 0.5 to 1: at 0.75 the time 5.25 is halfway between
    // 6.5 and 4, but the distance 57.5 is not halfway between 80 and 40. Densities of -3 and 7
    // give the same values as 0 and 1.
    const struct {
        float density, offscreen, distance, timerSpeed;
    } cases[] = {
        {1, 4, 40, 8}, {0.75f, 5.25f, 57.5f, 2}, {0.5f, 6.5f, 80, 0.4f}, {0, 12, 130, 0}, {-3, 12, 130, 0}, {7, 4, 40, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.density);
        EXPECT_NEAR(TrafficManager::table(TrafficManager::offscreenTimes, c.density), c.offscreen, 1e-5f);
        EXPECT_NEAR(TrafficManager::table(TrafficManager::despawnDistances, c.density), c.distance, 1e-4f);
        EXPECT_NEAR(TrafficManager::table(TrafficManager::spawnTimerSpeeds, c.density), c.timerSpeed, 1e-5f);
    }
}

TEST(TrafficManager, DespawnRulesFollowTheDensity) {
    struct Case {
        const char* name;
        float density;
        float distance, offscreen;
        bool deadEnd, crashed;
        bool removed;
    };
    // An ordinary car must exceed both the distance and the out-of-view limit for its density, 40
    // m and 4 s at density 1, 130 m and 12 s at 0. The crashed rows show shorter limits: at
    // density 0, 31 m and 4.1 s are already enough.
    const Case cases[] = {
        {"density 1: 41 m, out of view 4.1 s", 1, 41, 4.1f, false, false, true},
        {"density 1: 41 m, out of view 3.9 s", 1, 41, 3.9f, false, false, false},
        {"density 0: 41 m, out of view 4.1 s", 0, 41, 4.1f, false, false, false},
        {"density 0: 131 m, out of view 12.1 s", 0, 131, 12.1f, false, false, true},
        {"beyond 650 m, in view", 1, 651, 0, false, false, true},
        {"stuck at a dead end, in view", 1, 5, 0, true, false, true},
        {"crashed, 31 m, out of view 4.1 s", 0, 31, 4.1f, false, true, true},
        {"crashed, 29 m, out of view 4.1 s", 0, 29, 4.1f, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AIConfigScope config;
        AIConfig::density = c.density;
        SmallAIWorld w(avenue());
        AIVehicle& v = w.car(0, 100);
        v.pos = {c.distance, 0, 0};
        v.offscreenTime = c.offscreen;
        v.deadEnd = c.deadEnd;
        v.crashed = c.crashed;
        AIVehicle& cop = w.car(0, 100, true, CarKind::cop);
        // Far beyond every limit in the cases above, so the cop's survival shows that its kind
        // exempts it, not its position.
        cop.pos = {900, 0, 0};
        cop.offscreenTime = 100;
        w.world->traffic->managerTick(0.5f);
        EXPECT_EQ(w.world->count(CarKind::traffic), c.removed ? 0 : 1);
        EXPECT_EQ(w.world->count(CarKind::cop), 1) << "cops are the police's";
        EXPECT_EQ(w.world->stats.trafficDespawned, c.removed ? 1 : 0);
    }
}

TEST(TrafficManager, ShareOfAVehicleTypeLimitsItsSpawns) {
    struct Case {
        // A zero percent or maxInstances sets no limit: with both at zero, 14 vans among 15 cars
        // still allow another. A maxInstances of 3 admits a third van and refuses a fourth.
        int percent, maxInstances, ofType;
        bool eligible;
    };
    // 20 allowed, 15 alive: with percent 10, m = 150 allows one car of the type; with 5, m = 75
    // allows one only while none exists.
    const Case cases[] = {
        {10, 0, 0, true}, {10, 0, 1, false}, {5, 0, 0, true}, {5, 0, 1, false},
        {0, 0, 14, true}, {0, 3, 2, true},  {0, 3, 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.percent << "% max " << c.maxInstances << " of type " << c.ofType);
        AIConfigScope config;
        AIConfig::maxTraffic = 20;
        SmallAIWorld w(avenue());
        for (int i = 0; i < 15; ++i) {
            AIVehicle& v = w.car(0, 10.0f * float(i));
            if (i < c.ofType) v.typeName = "van";
        }
        TrafficPattern pattern;
        // The 3 is the spawn rate that timers[0] is compared with: 3.5 passes, exactly 3 does not.
        // The timer index matches the vehicle's place in this list.
        pattern.vehicles = {{"van", "VAN", 3, c.maxInstances, c.percent}};
        w.world->traffic->pattern = pattern;
        w.world->traffic->timers[0] = 3.5f;
        EXPECT_EQ(w.world->traffic->eligible(0, 15), c.eligible);
        w.world->traffic->timers[0] = 3;
        EXPECT_FALSE(w.world->traffic->eligible(0, 15)) << "the timer must pass the rate";
    }
}

TEST(TrafficManager, CruiseSpeedByTheLanesAtEitherEnd) {
    TrafficPattern pattern;
    pattern.speedStreet = 13;
    pattern.speedHighway = 20;
    // One four-lane end is enough for highway speed, whichever end it is, while two plus one lanes
    // still count as a street. A null pattern falls back to the manager's default speeds.
    const struct {
        int profile0, profile1;
        bool withPattern;
        float want;
    } cases[] = {
        {kTwoLanes, kTwoLanes, true, 13},
        {kFourLanes, kTwoLanes, true, 20},  // two each way at one end: 4 lanes
        {kTwoLanes, kFourLanes, false, TrafficManager::defaultHighwaySpeed},
        {kTwoPlusOne, kTwoLanes, false, TrafficManager::defaultStreetSpeed},
    };
    for (const auto& c : cases) {
        SmallAIWorld w(avenue(c.profile0, c.profile1));
        AIVehicle& v = w.car(0, 10);
        w.world->traffic->setCruise(v, c.withPattern ? &pattern : nullptr);
        EXPECT_FLOAT_EQ(v.cruise, c.want) << c.profile0 << " " << c.profile1;
    }
}

// Parallel roads along +x every 50 m: every sample point ahead of the origin lies near one.
RoadGraph grid() {
    RoadGraph g;
    // Eleven roads, from y = -250 to 250.
    for (int row = -5; row <= 5; ++row) {
        const int from = g.node({-100, 50.0f * float(row), 0}), to = g.node({500, 50.0f * float(row), 0});
        g.seg(from, to);
    }
    return g;
}

TEST(TrafficManager, SpawnPlacesACarAheadOnTheGroundButNoCopInsideANoCopZone) {
    const Json tables = {{"zones",
                          {{{"type", "noCopSpawn"},
                            {"bbox", {-1000, -1000, 1000, 1000}},
                            {"points", {{-1000, -1000}, {1000, -1000}, {1000, 1000}, {-1000, 1000}}}}}}};
    SmallAIWorld w(grid(), tables.dump());
    // Puts the focus at the origin looking along +x, which is what the "ahead" check below is
    // measured against.
    w.world->update(0.01f, {}, {0, 0, 0}, {1, 0, 0}, std::nullopt);
    TrafficPattern pattern;
    pattern.name = "p";
    pattern.speedStreet = 12;
    pattern.speedHighway = 16;
    TrafficManager& traffic = *w.world->traffic;

    // The zone covers the whole grid, so no sample point can escape it. The sedan spawned next
    // inside the same zone shows that it holds back only cops.
    EXPECT_FALSE(traffic.spawn(boxModel("COP"), "cop", &pattern, CarKind::cop));
    EXPECT_EQ(w.world->nextID, 1) << "the zone refuses before a car is made";
    EXPECT_TRUE(w.world->vehicles.empty());

    const std::shared_ptr<AIVehicle> car = traffic.spawn(boxModel("SEDAN"), "sedan", &pattern, CarKind::traffic);
    ASSERT_TRUE(car);
    // nextID holds the last id handed out, not the next free one.
    EXPECT_EQ(car->id, w.world->nextID);
    EXPECT_EQ(w.world->vehicles.size(), 1u);
    EXPECT_GE(glm::length(car->pos), 150);
    EXPECT_LE(glm::length(car->pos), 250 + 60);
    EXPECT_GT(car->pos.x, 0) << "ahead of the focus";
    EXPECT_TRUE(car->groundOK);
    // A new car starts at three quarters of its cruise speed, here 9. The cruise is the street
    // value 12, not 16, because the grid's roads are not wide enough for highway speed.
    EXPECT_FLOAT_EQ(car->speed, 0.75f * 12);
    EXPECT_FLOAT_EQ(car->cruise, 12);
    EXPECT_FLOAT_EQ(std::abs(car->lat), 1.8f);
    EXPECT_EQ(w.world->stats.trafficSpawned, 1);
    // The refused cop must leave no trace in the statistics either.
    EXPECT_EQ(w.world->stats.copsSpawned, 0);
    EXPECT_EQ(w.world->stats.modelsUsed, std::set<std::string>{"SEDAN"});
}

TEST(TrafficManager, SpawnFailsWithNoRoadNearTheSamplePoints) {
    RoadGraph g;
    const int from = g.node({-100, 0, 0}), to = g.node({-50, 0, 0});
    g.seg(from, to);  // behind the focus only
    SmallAIWorld w(g);
    // No update has run, so this relies on the world's initial focus and direction. The null
    // pattern is not what stops the spawn; the lack of a road ahead is.
    EXPECT_FALSE(w.world->traffic->spawn(boxModel(), "box", nullptr, CarKind::traffic));
    EXPECT_EQ(w.world->nextID, 1) << "no attempt got as far as a car";
}

}  // namespace
}  // namespace sorvanne::test

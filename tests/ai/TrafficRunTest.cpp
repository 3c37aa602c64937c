// Traffic on the sample city without rendering: the AI world alone, driven by a player record.
#include "ai/AIWorld.h"
#include "core/Collision.h"
#include "core/GameData.h"
#include "support/CityLoop.h"
#include "vehicle/CarTesting.h"

#include <gtest/gtest.h>

namespace sorvanne::test {
namespace {

// What one run leaves for comparison: the world's own statistics, the highest traffic count
// sampled from outside, and the last position of each vehicle.
struct TrafficRun {
    AIStats stats;
    int64_t mostTraffic = 0;
    std::vector<glm::vec3> finalPositions;
};

TrafficRun runTraffic(float seconds) {
    const GameData data(sampleData());
    CollisionWorld collision(data.root);
    // Locals are destroyed in reverse order, so the world goes before the collision world and the
    // data it was created from.
    const std::unique_ptr<AIWorld> world = AIWorld::create(nullptr, data, nullptr, collision);
    if (!world) return {};
    // Every model ready before the first frame, so no spawn depends on how fast a thread was.
    EXPECT_TRUE(world->models.waitForBuilds(60));
    const CityLoop loop;
    TrafficRun run;
    const float dt = 1 / 60.0f;
    // Rounded rather than truncated: 120 s in steps of 1/60 s is 7200 frames, and a quotient a
    // hair below that would lose one.
    const int frames = int(std::lround(seconds / dt));
    for (int frame = 0; frame < frames; ++frame) {
        // The distance comes from the frame number, not from a running sum, so rounding errors do
        // not pile up over the run.
        const AIPlayer player = loop.at(loop.speed * dt * float(frame));
        world->update(dt, player, player.pos + glm::vec3(0, 0, 3), {std::cos(player.yaw), std::sin(player.yaw), 0},
                      CityLoop::chaseView(player));
        world->playerSpeedFactor = 1;
        run.mostTraffic = std::max<int64_t>(run.mostTraffic, world->count(AIVehicle::Kind::traffic));
    }
    run.stats = world->stats;
    for (const auto& v : world->vehicles) run.finalPositions.push_back(v->pos);
    return run;
}

TEST(TrafficRun, SampleCityTrafficStaysOnItsLanesWithinItsLimitAndRepeats) {
    const TrafficRun run = runTraffic(120);
    const AIStats& s = run.stats;
    EXPECT_GT(s.trafficSpawned, 10);
    EXPECT_GT(s.trafficDespawned, 0);
    EXPECT_LE(run.mostTraffic, AIConfig::maxTraffic);
    // The world's own peak must agree with the count taken from outside after each update.
    EXPECT_EQ(s.maxTrafficActive, run.mostTraffic);
    EXPECT_GT(s.laneFrames, 1000);
    EXPECT_EQ(s.offGroundFrames, 0);
    EXPECT_EQ(s.wallCrossings, 0);
    EXPECT_EQ(s.patternsUsed, (std::set<std::string>{"default", "downtown"}));
    for (const char* model : {"TRAF4DSEDA", "TRAFPICKUP", "TRAFVAN"}) EXPECT_TRUE(s.modelsUsed.count(model)) << model;
    EXPECT_GT(s.copsSpawned, 0) << "patrols among the traffic";

    const TrafficRun again = runTraffic(120);
    EXPECT_TRUE(again.stats == s) << "a second run gives the same statistics";
    // Compared exactly and in vector order: a vehicle that drifts by a fraction, or swaps places
    // with another, breaks the repeat.
    EXPECT_EQ(again.finalPositions, run.finalPositions);
}

}  // namespace
}  // namespace sorvanne::test

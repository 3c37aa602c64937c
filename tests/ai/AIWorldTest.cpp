/*
 * Builds the AI world from roads.json and ai.json, checks what is said on stderr when they are
 * missing or faulty, and then follows what an update does to the clock, the traffic tick and each
 * car's off-screen time. The build tests write the files into a folder and call AIWorld::create;
 * the others use SmallAIWorld over a straight 1 km road with cars placed by hand. Cars whose
 * timers are compared are parked, so that driving does not disturb the figures.
 */
#include "AITesting.h"
#include "core/MathUtil.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace sorvanne::test {
namespace {

using ::testing::HasSubstr;

RoadGraph longRoad() { return straightRoad(0, 1000); }

TEST(AIWorld, MissingOrBrokenFilesLeaveTheWorldUnbuiltWithOneMessage) {
    struct Case {
        const char* name;
        const char* roads;
        const char* ai;
        std::string message;
    };
    // A null text means the file is not written at all; that earns the longer hint checked at the
    // end of the loop, while a file that is present but unreadable is reported by its name.
    const Case cases[] = {
        {"no ai.json", R"({"nodes":[],"segments":[],"profiles":[]})", nullptr, "(falta ai.json;"},
        {"no roads.json", nullptr, "{}", "(falta roads.json;"},
        {"ai.json not JSON", R"({"nodes":[],"segments":[],"profiles":[]})", "{", "IA: ai.json"},
        {"roads.json lacks a key", R"({"nodes":[],"segments":[]})", "{}", "IA: roads.json"},
        {"roads.json not JSON", R"({"nodes":[)", "{}", "IA: roads.json no es JSON válido"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DataFolder folder;
        if (c.roads) folder.write("roads.json", c.roads);
        if (c.ai) folder.write("ai.json", c.ai);
        const GameData data = folder.data();
        CollisionWorld collision(folder.path());
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(AIWorld::create(nullptr, data, nullptr, collision));
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_THAT(err, HasSubstr(c.message));
        // One newline means one message, so a failed build does not report the same trouble twice.
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        if (!c.roads || !c.ai) {
            EXPECT_THAT(err, HasSubstr("IA: faltan roads.json o ai.json en " + folder.path().string() + " ("));
            EXPECT_THAT(err, HasSubstr("; la conversión del disco los escribe: README, «Converting a disc»)"));
        }
    }
}

TEST(AIWorld, WhatTheFilesLeaveOutIsSaidAndTheWorldStillBuilds) {
    DataFolder folder;
    RoadGraph roads = longRoad();
    // The road already holds nodes 0 and 1, so this one is nodes[2] in the message.
    roads.node({0, 500, 0}, -2);
    folder.write("roads.json", roads.json().dump());
    // An object where a list belongs: it is reported and read as empty, and does not stop the
    // build.
    folder.write("ai.json", R"({"zones": {}})");
    const GameData data = folder.data();
    CollisionWorld collision(folder.path());
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(AIWorld::create(nullptr, data, nullptr, collision));
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_THAT(err, HasSubstr("IA: roads.json: nodes[2].profile = -2 no es un perfil"));
    EXPECT_THAT(err, HasSubstr("IA: ai.json: zones debe ser una lista; se lee como tabla vacía"));
}

TEST(AIWorld, FreshWorldStartsFromItsDocumentedState) {
    SmallAIWorld w(longRoad());
    const AIWorld& world = *w.world;
    EXPECT_EQ(world.stats.maxHeat, 1);
    // SmallAIWorld::car counts up before it uses the number, so the first car placed gets id 2.
    EXPECT_EQ(world.nextID, 1);
    EXPECT_EQ(world.centerFwd, glm::vec3(1, 0, 0));
    EXPECT_FALSE(world.player.exists);
    EXPECT_FLOAT_EQ(world.player.halfLength, 2.3f);
    EXPECT_FLOAT_EQ(world.player.halfWidth, 1.0f);
    EXPECT_EQ(world.playerSpeedFactor, 1);
    ASSERT_TRUE(world.traffic);
}

TEST(AIWorld, StepIsCappedAndANonPositiveStepChangesNothing) {
    SmallAIWorld w(longRoad());
    AIVehicle& v = w.car(0, 500);
    v.pos = {500, 300, 0};  // off the road and far from the focus: nothing moves it
    v.mode = CarMode::parked;
    const glm::vec3 camera(0, 0, 10);
    for (const float dt : {0.0f, -1.0f}) w.world->update(dt, {}, camera, {1, 0, 0}, std::nullopt);
    EXPECT_EQ(w.world->time, 0);
    EXPECT_EQ(v.age, 0);
    EXPECT_EQ(v.offscreenTime, 0);
    EXPECT_EQ(w.world->traffic->tick, 0);
    // The 0.5 s frame is cut to 0.1 s before anything uses it, so all four clocks move by the same
    // amount. The car is about 583 m from the camera, which is why its off-screen time runs as
    // well.
    w.world->update(0.5f, {}, camera, {1, 0, 0}, std::nullopt);
    EXPECT_FLOAT_EQ(w.world->time, 0.1f);
    EXPECT_FLOAT_EQ(v.age, 0.1f);
    EXPECT_FLOAT_EQ(v.offscreenTime, 0.1f);
    EXPECT_FLOAT_EQ(w.world->traffic->tick, 0.1f);
}

TEST(AIWorld, TrafficTickRunsOnceTheStepsReachHalfASecond) {
    // The pattern has no vehicles, but a tick still notes its name in patternsUsed, which shows
    // whether the tick ran.
    SmallAIWorld w(longRoad(), R"({"trafficPatterns":{"default":{"vehicles":[]}}})");
    for (int frame = 1; frame <= 7; ++frame) {
        w.world->update(0.08f, {}, {0, 0, 5}, {1, 0, 0}, std::nullopt);
        if (frame == 6) {
            EXPECT_NEAR(w.world->traffic->tick, 0.48f, 1e-5f);
            EXPECT_TRUE(w.world->stats.patternsUsed.empty());
        }
    }
    // Seven steps make 0.56 s; the tick starts again from 0 and does not carry the extra 0.06 s
    // over.
    EXPECT_EQ(w.world->traffic->tick, 0);
    EXPECT_EQ(w.world->stats.patternsUsed, std::set<std::string>{"default"});
}

TEST(AIWorld, OffScreenTimeByDistanceOrByTheFrustum) {
    SmallAIWorld w(longRoad());
    AIVehicle& near = w.car(0, 119);
    AIVehicle& far = w.car(0, 120);
    // Set by hand so that the cars stand exactly 119 and 120 m from the camera. Without a
    // projection matrix the limit is 120 m, and a car right on it already counts as off screen.
    near.pos = {119, 0, 0};
    far.pos = {120, 0, 0};
    near.mode = far.mode = CarMode::parked;
    w.world->update(0.1f, {}, {0, 0, 0}, {1, 0, 0}, std::nullopt);
    EXPECT_EQ(near.offscreenTime, 0);
    EXPECT_FLOAT_EQ(far.offscreenTime, 0.1f);
    EXPECT_TRUE(w.world->onScreen(near.pos, 1));
    EXPECT_FALSE(w.world->onScreen(far.pos, 1));

    // A 90° reverse-depth projection; a camera at the origin looking along −x has both cars behind it.
    glm::mat4 perspective(0.0f);
    perspective[0][0] = 1;
    perspective[1][1] = 1;
    // glm indexes the column first: this entry makes w the distance ahead of the camera, and the
    // 0.1 below makes the depth 0.1 / distance, which is 1 at 0.1 m and falls towards 0 far away.
    perspective[2][3] = -1;
    perspective[3][2] = 0.1f;
    w.world->update(0.1f, {}, {0, 0, 1.5f}, {-1, 0, 0}, perspective * lookAt({0, 0, 1.5f}, {-10, 0, 1.5f}, {0, 0, 1}));
    EXPECT_FLOAT_EQ(near.offscreenTime, 0.1f);
    EXPECT_FLOAT_EQ(far.offscreenTime, 0.2f);
    // With a matrix the frustum decides and not the 120 m limit, so the far car is on screen too.
    // Coming into view sets the time straight back to 0; it does not count down.
    w.world->update(0.1f, {}, {0, 0, 1.5f}, {1, 0, 0}, perspective * lookAt({0, 0, 1.5f}, {10, 0, 1.5f}, {0, 0, 1}));
    EXPECT_EQ(near.offscreenTime, 0);
    EXPECT_EQ(far.offscreenTime, 0);
}

TEST(AIWorld, RemoveTakesTheVeryCarAndCountsTrafficDespawnsPerCall) {
    SmallAIWorld w(longRoad());
    AIVehicle& a = w.car(0, 100);
    // Keeps the first car alive once the world has let go of it, so the second remove() below is
    // given a valid object that is no longer in the list.
    const std::shared_ptr<AIVehicle> keep = w.world->vehicles.back();
    AIVehicle& cop = w.car(0, 200, true, CarKind::cop);
    AIVehicle& b = w.car(0, 300);
    EXPECT_EQ(a.id, 2);
    EXPECT_EQ(w.world->count(CarKind::traffic), 2);
    EXPECT_EQ(w.world->count(CarKind::cop), 1);
    w.world->remove(a);
    w.world->remove(*keep);
    w.world->remove(cop);
    ASSERT_EQ(w.world->vehicles.size(), 1u);
    EXPECT_EQ(w.world->vehicles[0].get(), &b);
    // Both calls for the first car count, although the second finds nothing to take out; the cop
    // is not traffic and adds nothing.
    EXPECT_EQ(w.world->stats.trafficDespawned, 2);
}

}  // namespace
}  // namespace sorvanne::test

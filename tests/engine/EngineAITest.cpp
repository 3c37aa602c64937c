/*
 * These tests run an engine on the sample game data and check how it feeds its AI world and obeys
 * it. Most start the engine, switch from the free camera to the driven car with toggleMode, run
 * frames with a chosen time step and clock, and then read the AI world's player, other players and
 * vehicles. A few skip the frame and call updateAI, onBusted or onPursuitChanged directly to test
 * a single link. AIConfig and the pad's light bar are shared state, so a value set in them can
 * outlast the engine that used it.
 */
#include "ai/AIConfig.h"
#include "ai/AIModel.h"
#include "ai/AITestDriver.h"
#include "ai/AIWorld.h"
#include "ai/PoliceManager.h"
#include "ai/RoadNet.h"
#include "core/Collision.h"
#include "core/GameData.h"
#include "core/MathUtil.h"
#include "crash/CrashWorld.h"
#include "input/LightBarConfig.h"
#include "input/PlayerDevices.h"
#include "split/SplitScreen.h"
#include "engine/Engine.h"
#include "physics/PVehicle.h"
#include "quickrace/MultiplayerRace.h"
#include "platform/GPUTesting.h"
#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/CommandQueue.h"
#include "engine/EngineTesting.h"
#include "support/TempFolder.h"
#include "vehicle/Car.h"

#include <cmath>
#include <filesystem>
#include <gtest/gtest.h>

namespace sorvanne {
namespace engine_ai_test {

namespace gpu = platform::gpu;

class EngineAI : public test::EngineTest {};

TEST_F(EngineAI, TheEngineBuildsItsAIWorldWithTheOptionsAndSaysWhatItRead) {
    start({"--traffic-max", "30", "--no-traffic", "--no-police", "--heat", "9"});
    ASSERT_TRUE(engine->ai);
    // Crash physics and the helicopter's flight sheet are read while the world is built, before the
    // world's own line.
    EXPECT_EQ(startOutput.substr(0, startOutput.find("Carreras:")),
              "Choques: 3 coches con volúmenes · 13 rompibles · 1 derrumbes de persecución\n"
              "Helicóptero: hoja de vuelo con 4 triángulos\n"
              "IA: 148 segmentos · 2 patrones de tráfico · 5 niveles de calor · 4 zonas\n");
    // The --no-traffic option wins over the --traffic-max 30 given before it, so the cap ends at 0
    // and not at 30.
    EXPECT_EQ(AIConfig::maxTraffic, 0);
    EXPECT_FALSE(AIConfig::police);
    EXPECT_EQ(engine->ai->police->heat, AIConfig::maxOpenWorldHeat) << "heat 9 stops at the open world's highest";

    // A second set-up applies the options again but keeps the world it has.
    AIWorld* const world = engine->ai.get();
    // Police was already off after start, so it is switched on by hand first. Only a setupAI that
    // really applies the options again can turn it back off.
    AIConfig::police = true;
    engine->setupAI();
    EXPECT_EQ(engine->ai.get(), world);
    EXPECT_FALSE(AIConfig::police);
}

TEST_F(EngineAI, WithoutRoadsTheEngineRunsWithoutAI) {
    // Only roads.json is taken out, and from a copy, because the sample folder is read by the
    // other tests too. ai.json stays in place, so the warning has to name the roads file as the
    // missing one.
    test::TempFolder copy;
    const auto root = copy / "SLUS-24680";
    std::filesystem::copy(kSample, root, std::filesystem::copy_options::recursive);
    std::filesystem::remove(root / "roads.json");
    ::testing::internal::CaptureStderr();
    start({}, root);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(engine->ai);
    EXPECT_EQ(startOutput.find("IA:"), std::string::npos);
    EXPECT_NE(err.find("IA: faltan roads.json o ai.json en " + root.string() + " (falta roads.json;"), std::string::npos) << err;
    frame(1.0f / 60, 0);  // a frame without AI is a frame like any other
}

TEST_F(EngineAI, TheAISeesTheDrivenCarTheTestCarOrNoPlayerInFlight) {
    start();
    AIWorld& world = *engine->ai;
    frame(1.0f / 60, 0);
    EXPECT_FALSE(world.player.exists) << "the free camera is no player";

    engine->toggleMode();
    ASSERT_TRUE(engine->car);
    frame(1.0f / 60, 1.0 / 60);
    EXPECT_TRUE(world.player.exists);
    EXPECT_EQ(world.player.pos, engine->car->position);
    EXPECT_EQ(world.player.halfLength, engine->car->halfLength);

    auto model = std::make_shared<AIModel>();
    model->halfLength = 2.6f;
    model->halfWidth = 1.1f;
    auto testCar = std::make_shared<AIVehicle>(0, AIVehicle::Kind::traffic, model, "player");
    testCar->pos = {10, 20, 3};
    testCar->yaw = 0.5f;
    testCar->speed = 12;
    AITestDriver driver(testCar, 10);
    // The driven car still exists from the toggle above, so this also shows that a test driver's
    // car takes its place as the world's player. The yaw, speed and half sizes are compared
    // exactly, as they must be passed on unchanged.
    engine->testDriver = &driver;
    frame(1.0f / 60, 2.0 / 60);
    EXPECT_TRUE(world.player.exists);
    EXPECT_EQ(world.player.pos, testCar->pos);
    EXPECT_EQ(world.player.yaw, 0.5f);
    EXPECT_EQ(world.player.speed, 12.0f);
    EXPECT_EQ(world.player.halfLength, 2.6f);
    EXPECT_EQ(world.player.halfWidth, 1.1f);
}

TEST_F(EngineAI, TheOtherSplitScreenPlayersShareTheStreetsAndTheCrashes) {
    start();
    engine->toggleMode();
    ASSERT_TRUE(engine->car && engine->crashWorld());
    auto second = std::make_shared<Car>();
    second->position = engine->car->position + glm::vec3(12, 0, 0);
    second->halfLength = 2.4f;
    const auto keyboard = PlayerDeviceList::shared().keyboard;
    const auto split = std::make_shared<SplitScreen>(
        engine->splitHost(), std::vector<MPEntry>{{keyboard, engine->car, "J1"}, {keyboard, second, "J2"}}, 1);
    split->begin();
    frame(1.0f / 60, 0);
    AIWorld& world = *engine->ai;
    // Player 1 is left out of this list because the world already has that car as its player. Two
    // entries in the split screen therefore give one entry here.
    ASSERT_EQ(world.others.size(), 1u) << "traffic and cops see player 2";
    EXPECT_EQ(world.others[0].pos, second->position);
    EXPECT_EQ(world.others[0].halfLength, 2.4f);
    EXPECT_TRUE(world.others[0].exists);
    // The crash world holds both cars, unlike the AI world's list of others. Player 1 comes first
    // with the role of player, and the second car follows as human.
    const auto& cars = engine->crashWorld()->cars;
    ASSERT_EQ(cars.size(), 2u);
    EXPECT_EQ(cars[0].first, engine->car);
    EXPECT_EQ(cars[0].second, CrashBody::Role::player);
    EXPECT_EQ(cars[1].first, second);
    EXPECT_EQ(cars[1].second, CrashBody::Role::human);

    split->end();
    // The lists change with the next frame, so one has to run after end() before the second car is
    // gone from both worlds.
    frame(1.0f / 60, 1.0 / 60);
    EXPECT_TRUE(world.others.empty());
    EXPECT_EQ(engine->crashWorld()->cars.size(), 1u);
}

// Player 2's own car, standing on a straight street 16 m ahead of a traffic car that cruises
// there: the traffic car stops short of it instead of driving through it.
TEST_F(EngineAI, TrafficStopsBehindTheOtherSplitScreenPlayersCar) {
    // With traffic and police off, the vehicle put in by hand below is the only one, which the
    // check for a single vehicle at the end relies on.
    start({"--no-traffic", "--no-police"});
    engine->toggleMode();
    ASSERT_TRUE(engine->car);
    AIWorld& world = *engine->ai;
    const RoadNet& net = world.net;
    const glm::vec3 home = engine->car->position;
    // A straight street open to traffic, away from player 1 but near enough to stay in the world.
    int street = -1;
    // Takes the first segment that fits. Its distance from player 1 is the smallest of eleven
    // samples, at 0, 0.1 and so on up to 1 along it, so on an 80 m street the samples lie about 8
    // m apart. Straightness is judged from the two ends alone: with unit tangents, a dot product
    // above 0.99 means that they point within about 8 degrees of each other.
    for (int s = 0; s < net.segCount() && street < 0; ++s) {
        const RoadNet::Seg& seg = net.segs[size_t(s)];
        float nearest = glm::distance(net.point(s, 0), home);
        for (int k = 1; k <= 10; ++k) nearest = std::min(nearest, glm::distance(net.point(s, k / 10.0f), home));
        if (seg.length >= 80 && !(seg.flags & RoadNet::noTraffic) && nearest > 80 && nearest < 400 &&
            glm::dot(net.tangent(s, 0), net.tangent(s, 1)) > 0.99f)
            street = s;
    }
    ASSERT_GE(street, 0) << "the sample city has a straight street";

    ASSERT_FALSE(world.tables.trafficPatterns.empty());
    const std::string modelName = world.tables.trafficPatterns.begin()->second.vehicles.at(0).model;
    // The first call only asks for the model, and its result is ignored because the build may
    // still be going on. The model is fetched by the second call, once the wait is over.
    world.models.model(modelName);
    ASSERT_TRUE(world.models.waitForBuilds(60));
    const std::shared_ptr<const AIModel> model = world.models.model(modelName);
    ASSERT_TRUE(model);
    auto traffic = std::make_shared<AIVehicle>(++world.nextID, AIVehicle::Kind::traffic, model, "traffic");
    traffic->seg = street;
    traffic->dist = 10;
    traffic->updateLaneEnds(net);
    // The pose has to be set before the lines below, which read the car's yaw and position to
    // place the second car ahead of it.
    traffic->pose(net, world.collision, 0);
    // Speed starts equal to the cruising speed, so the car is already rolling at 12 and any
    // slowing is a reaction to what stands ahead.
    traffic->cruise = traffic->speed = 12;
    world.vehicles.push_back(traffic);

    // Yaw is measured from the x axis: 0 gives (1, 0, 0). The height is left at 0, so distances
    // along this direction are level ones.
    const glm::vec3 heading(std::cos(traffic->yaw), std::sin(traffic->yaw), 0);
    const auto second = MultiplayerRace::makeCar(engine->multiplayerHost(), "DRAVIKMUSTANG", MultiplayerRace::stockPaints[1]);
    ASSERT_TRUE(second);
    second->place(traffic->pos + 16.0f * heading, traffic->yaw, *engine->collision, 50);
    ASSERT_TRUE(second->vehicle);
    const auto keyboard = PlayerDeviceList::shared().keyboard;
    const auto split = std::make_shared<SplitScreen>(
        engine->splitHost(), std::vector<MPEntry>{{keyboard, engine->car, "J1"}, {keyboard, second, "J2"}}, 1);
    split->begin();
    // 120 steps of 1/60 make two seconds. At a steady 12 the car would cover 24 m and pass the
    // centre of the one standing 16 m ahead, so it must brake to pass the checks.
    for (int i = 0; i < 120; ++i) frame(1.0f / 60, i / 60.0);

    ASSERT_EQ(world.vehicles.size(), 1u);
    EXPECT_LT(traffic->speed, 0.5f);
    EXPECT_TRUE(traffic->braking);
    // Bumper to bumper distance: the centres' distance along the heading less half of each car.
    // With half lengths of 2.4, for example, 16 m between centres is a gap of 11.2. It turns
    // negative when the cars overlap or the traffic car has gone past.
    const float gap = glm::dot(second->position - traffic->pos, heading) - traffic->model->halfLength - second->halfLength;
    EXPECT_GT(gap, 0) << "stopped behind player 2, not in or beyond it";
    EXPECT_LT(gap, 8) << "it drove up first";
    split->end();
}

TEST_F(EngineAI, SlowingReachesTheDrivenCarOnlyAndIsTakenOnce) {
    start();
    AIWorld& world = *engine->ai;
    engine->toggleMode();
    ASSERT_TRUE(engine->car && engine->car->vehicle);
    // One scene frame serves all the calls below. Running updateAI alone keeps the other steps of
    // a frame, such as the car's physics, from altering the velocity between checks.
    const SceneFrame f = engine->makeFrame();

    engine->car->vehicle->rb.linearVel = {4, -2, 10};
    // A factor of 0.5 turns (4, -2, 10) into (2, -1, 5), which floats hold exactly. The factor
    // then goes back to 1, or the next update would halve the velocity again.
    world.playerSpeedFactor = 0.5f;
    engine->updateAI(1.0f / 60, f);
    EXPECT_EQ(engine->car->vehicle->rb.linearVel, glm::vec3(2, -1, 5));
    EXPECT_EQ(world.playerSpeedFactor, 1.0f);
    engine->updateAI(1.0f / 60, f);
    EXPECT_EQ(engine->car->vehicle->rb.linearVel, glm::vec3(2, -1, 5)) << "taken once";

    // In flight the factor is dropped; with a test driver it is left for the driver.
    engine->toggleMode();
    world.playerSpeedFactor = 0.5f;
    engine->updateAI(1.0f / 60, f);
    EXPECT_EQ(engine->car->vehicle->rb.linearVel, glm::vec3(2, -1, 5));
    EXPECT_EQ(world.playerSpeedFactor, 1.0f);

    // The engine is still in flight here, so the driver's case must come before the one that drops
    // the factor.
    AITestDriver driver(std::make_shared<AIVehicle>(0, AIVehicle::Kind::traffic, std::make_shared<AIModel>(), "player"), 1);
    engine->testDriver = &driver;
    world.playerSpeedFactor = 0.5f;
    engine->updateAI(1.0f / 60, f);
    EXPECT_EQ(world.playerSpeedFactor, 0.5f);
}

TEST_F(EngineAI, ABustedPlayerIsBackAtTheSafehouseThreeSecondsLater) {
    start();
    engine->toggleMode();
    ASSERT_TRUE(engine->car);
    const auto [home, heading] = *Engine::safehouseRespawn(*engine->data);
    // This frame sets the clock to 10, the time from which the arrest below is counted. The return
    // is then due at 13, so 12.9 is still too early.
    frame(1.0f / 60, 10);
    engine->car->place(home + glm::vec3(60, 0, 0), 0, *engine->collision, 50);
    const glm::vec3 away = engine->car->position;

    engine->ai->police->onBusted();
    // Frames with no simulated time still count the clock: the window's and the tests' alike.
    frame(0, 12.9);
    EXPECT_GT(glm::distance(engine->car->position, home), 30) << "not yet";
    frame(0, 13.0);
    // Only x and y are compared, since placing the car on the ground may give it another height
    // than the respawn point.
    EXPECT_LT(glm::distance(glm::vec2(engine->car->position), glm::vec2(home)), 0.5f);
    EXPECT_NEAR(engine->car->yaw, heading, 1e-3f);

    // Once only.
    engine->car->place(away, 0, *engine->collision, 50);
    frame(0, 20);
    EXPECT_GT(glm::distance(engine->car->position, home), 30);
}

TEST_F(EngineAI, APursuitStartingOrEndingSwitchesThePadsLight) {
    start();
    ASSERT_TRUE(engine->ai->onPursuitChanged);
    LightBar& bar = LightBar::shared();
    // The light bar is one object for the whole process, so its state is kept here and put back at
    // the end for the tests that follow.
    const PursuitLight saved = bar.pursuit;
    bar.pursuit = PursuitLight::none;
    engine->ai->onPursuitChanged(true);
    EXPECT_EQ(bar.pursuit, PursuitLight::chase);
    engine->ai->onPursuitChanged(false);
    EXPECT_EQ(bar.pursuit, PursuitLight::none);
    bar.pursuit = saved;
}

}  // namespace engine_ai_test
}  // namespace sorvanne

/*
 * These tests check that the engine joins crash physics to the AI world, the cars and the picture.
 * They start an engine on the sample data, with or without crash physics, and look at the order of
 * the renderer's overlays, at the cars the crash world holds after each frame, and at pixels read
 * back from the target. Where a test needs a second engine, the first is reset before the next
 * start, and results to be compared are kept in local copies.
 */
#include "ai/AIModel.h"
#include "ai/AIRenderer.h"
#include "ai/AITestDriver.h"
#include "ai/AIWorld.h"
#include "core/GameData.h"
#include "crash/CrashWorld.h"
#include "crash/SmackableRenderer.h"
#include "engine/Engine.h"
#include "fx/EffectsSystem.h"
#include "platform/GPUTesting.h"
#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/CommandQueue.h"
#include "engine/EngineTesting.h"
#include "support/TempFolder.h"
#include "vehicle/Car.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>

namespace sorvanne {
namespace engine_crash_test {

namespace gpu = platform::gpu;

class EngineCrash : public test::EngineTest {
protected:
    // Asked of the engine at each call and not stored, because tests here replace the engine and a
    // kept pointer would outlive its world.
    CrashWorld* crash() const { return engine->crashWorld(); }
    // The line of cones from 8 m away once the picture stops changing (tiles and prop models
    // loaded); empty when it never settles.
    std::vector<uint8_t> settledPicture() {
        engine->camPos = {405, 236, 1.2f};
        engine->yaw = 0;
        engine->pitch = -0.05f;
        std::vector<uint8_t> last;
        // The time step is 0, so the scene stands still and what changes the picture is loading.
        // Loads finished by the wait can show only in a later frame, which is why two frames in a
        // row must match. Matches up to k = 10 don't count, as the picture may be the same early
        // on simply because nothing has arrived yet.
        for (int k = 0; k < 600; ++k) {
            frame(0, k / 60.0);
            if (crash()->renderer) crash()->renderer->waitForLoads(10);
            std::vector<uint8_t> now = test::readBack(*device, target, 0);
            if (k > 10 && now == last) return now;
            last = std::move(now);
        }
        return {};
    }
};

TEST_F(EngineCrash, TheAIWorldGetsCrashPhysicsUnlessSwitchedOff) {
    start();
    ASSERT_TRUE(engine->ai);
    ASSERT_NE(crash(), nullptr);
    EXPECT_NE(startOutput.find("Choques: 3 coches con volúmenes · 13 rompibles · 1 derrumbes de persecución\n"),
              std::string::npos)
        << startOutput;
    EXPECT_TRUE(engine->ai->copCrashStep);
    // The props' overlay comes first, before the AI cars' that the AI set-up appended.
    ASSERT_TRUE(crash()->renderer);
    const auto overlays = engine->renderer->overlays.values();
    const auto props = std::find(overlays.begin(), overlays.end(), crash()->renderer);
    const auto cars = std::find_if(overlays.begin(), overlays.end(), [&](const auto& o) {
        return o.get() == static_cast<RenderOverlay*>(engine->aiRenderer.get());
    });
    EXPECT_EQ(props, overlays.begin());
    EXPECT_LT(props, cars);
    // Counted before the first engine goes, so that the run without crash physics can be held
    // against it: exactly one overlay fewer.
    const size_t withCrash = overlays.size();

    engine.reset();
    start({"--no-crash"});
    ASSERT_TRUE(engine->ai);
    EXPECT_EQ(engine->ai->crash, nullptr);
    EXPECT_EQ(startOutput.find("Choques:"), std::string::npos);
    EXPECT_TRUE(engine->ai->copCrashStep) << "cops still recover from shocks and wrecks";
    EXPECT_EQ(engine->renderer->overlays.size(), withCrash - 1) << "no props' overlay";
    // The effects' overlay follows the AI cars'.
    const auto left = engine->renderer->overlays.values();
    // Needed before the next line, where size() - 2 is unsigned and would wrap round to a huge
    // index on a shorter list.
    ASSERT_GE(left.size(), 2u);
    EXPECT_EQ(left[left.size() - 2].get(), static_cast<RenderOverlay*>(engine->aiRenderer.get()));
    EXPECT_EQ(left.back().get(), static_cast<RenderOverlay*>(engine->effects.get()));
}

TEST_F(EngineCrash, ThePlayersCarTakesPartWhileDrivingAndTheTestCarWhileATestRuns) {
    start();
    CrashWorld& world = *crash();
    frame(1.0f / 60, 0);
    EXPECT_TRUE(world.cars.empty()) << "the free camera is no car";
    EXPECT_FALSE(world.testPlayer);

    engine->toggleMode();
    ASSERT_TRUE(engine->car && engine->car->vehicle);
    frame(1.0f / 60, 1.0 / 60);
    ASSERT_EQ(world.cars.size(), 1u);
    EXPECT_EQ(world.cars[0].first, engine->car);
    EXPECT_EQ(world.cars[0].second, CrashBody::Role::player);
    // The clock has moved on, so the frame stepped the crash world and did not just list the car
    // in it.
    EXPECT_GT(world.time, 0);

    auto model = std::make_shared<AIModel>();
    auto testCar = std::make_shared<AIVehicle>(0, AIVehicle::Kind::traffic, model, "player");
    AITestDriver driver(testCar, 10);
    engine->testDriver = &driver;
    frame(1.0f / 60, 2.0 / 60);
    // The driven car still exists, but it leaves the list while a test driver is set. The test car
    // is held apart, in testPlayer.
    EXPECT_TRUE(world.cars.empty());
    EXPECT_EQ(world.testPlayer, testCar);
}

TEST_F(EngineCrash, PropsInViewAreDrawnInTheScene) {
    // Small on purpose of the comparison: 160 by 90 pixels of 4 bytes are 57,600 bytes, checked in
    // full for every settling frame.
    target = device->makeTexture({gpu::PixelFormat::bgra8Unorm, 160, 90, 1, gpu::TextureUsage::shaderReadRenderTarget});
    start({"--no-traffic", "--no-police"});
    const std::vector<uint8_t> withProps = settledPicture();
    ASSERT_FALSE(withProps.empty());

    test::TempFolder t;
    const std::filesystem::path root = t / "SLUS-24680";
    std::filesystem::copy(kSample, root, std::filesystem::copy_options::recursive);
    // Only the models go. The rest of the data is the same, so a different picture comes down to
    // the props.
    std::filesystem::remove_all(root / "props");
    engine.reset();
    start({"--no-traffic", "--no-police"}, root);
    const std::vector<uint8_t> withoutModels = settledPicture();
    ASSERT_FALSE(withoutModels.empty());
    EXPECT_NE(withProps, withoutModels);
    // And the difference is the props': the same data gives the same picture again.
    engine.reset();
    start({"--no-traffic", "--no-police"});
    EXPECT_EQ(settledPicture(), withProps);
}

}  // namespace engine_crash_test
}  // namespace sorvanne

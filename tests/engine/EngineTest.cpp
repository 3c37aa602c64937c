/*
 * Checks the frame loop of an engine against worked numbers: where the camera starts, how far the
 * fade and the free camera move in a given time, in what order hooks and overrides run, and that
 * the city's tiles stream in. Keys, mouse movement and the fade's target are set straight on the
 * engine and taken up by the next frame. The step and the clock are passed separately, so a step
 * of 0 runs a frame without moving the camera or the fade.
 */
#include "engine/Engine.h"
#include "core/GameData.h"
#include "platform/GPUTesting.h"
#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/CommandQueue.h"
#include "render/ScreenFade.h"
#include "render/TileStreamer.h"

#include <chrono>
#include <cmath>
#include <optional>
#include <thread>

namespace sorvanne {
namespace {

namespace gpu = platform::gpu;

// Distinct from the EngineTest in EngineTesting.h: it sits in an unnamed namespace and makes its
// engine in SetUp.
class EngineTest : public test::GPUTest {
protected:
    void SetUp() override {
        GPUTest::SetUp();
        if (!device) return;
        data = std::make_shared<GameData>(std::string(SORVANNE_SAMPLE_DIR) + "/map-data/SLUS-24680");
        engine = std::make_unique<Engine>(device, data, gpu::PixelFormat::bgra8Unorm);
        target = device->makeTexture({gpu::PixelFormat::bgra8Unorm, 160, 90, 1, gpu::TextureUsage::shaderReadRenderTarget});
    }
    void frame(float dt, double now) {
        auto cb = engine->queue->commandBuffer();
        engine->frame(*cb, target, dt, 1, now);
        cb->commit();
        cb->waitUntilCompleted();
    }

    std::shared_ptr<GameData> data;
    std::unique_ptr<Engine> engine;
    std::shared_ptr<gpu::Texture> target;
};

TEST_F(EngineTest, StartsBehindTheSafehouseRespawn) {
    // The sample safehouse respawns at (414, 425, 0.5) facing 180°: the camera stands 60 m behind it.
    EXPECT_NEAR(engine->camPos.x, 474, 1e-3);
    // Facing 180° looks along -x, so behind is 414 + 60 = 474 in x and y is unchanged. The height
    // is 0.5 + 35.
    EXPECT_NEAR(engine->camPos.y, 425, 1e-3);
    EXPECT_NEAR(engine->camPos.z, 35.5f, 1e-4);
    EXPECT_NEAR(engine->yaw, 180 * kPi / 180, 1e-6);
    EXPECT_FLOAT_EQ(engine->pitch, -0.4f);
}

TEST_F(EngineTest, FirstFrameAppendsTheFadeAndTheFadeMovesTwoPerSecond) {
    const size_t before = engine->renderer->overlays.size();
    frame(0, 0);
    ASSERT_EQ(engine->renderer->overlays.size(), before + 1);
    EXPECT_EQ(engine->renderer->overlays.values().back().get(), &engine->screenFade());

    engine->screenFade().target = 1;
    // Thirty steps of 1/60 s at two per second add up to 1; the 0.1 s step back then takes off 0.2
    // and leaves 0.8.
    for (int i = 0; i < 30; ++i) frame(1.0f / 60, i / 60.0);
    EXPECT_FLOAT_EQ(engine->screenFade().value, 1.0f);
    engine->screenFade().target = 0;
    frame(0.1f, 1);
    EXPECT_NEAR(engine->screenFade().value, 0.8f, 1e-6);
}

TEST_F(EngineTest, OverridesRunInOrderAndTheFreeCameraFollowsTheKeys) {
    std::vector<int> order;
    auto second = engine->frameOverrides.add([&](SceneFrame&) { order.push_back(2); });
    // The extra true puts this override ahead of the one added before it, hence 1 then 2.
    const auto first = engine->frameOverrides.add([&](SceneFrame&) { order.push_back(1); }, true);
    const glm::vec3 start = engine->camPos;
    engine->yaw = 0;
    engine->pitch = 0;
    engine->keys = {13};  // W: forward at 40 m/s
    frame(0.5f, 0);
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    second.reset();
    frame(0, 0.5);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 1})) << "a removed override runs no more";
    // 40 m/s for 0.5 s is 20 m, along +x because yaw is 0. With Shift the next half second adds
    // 110, making 130.
    EXPECT_NEAR(engine->camPos.x - start.x, 20, 1e-3);
    engine->keys = {13, 56};  // with Shift: 220 m/s
    frame(0.5f, 0.5);
    EXPECT_NEAR(engine->camPos.x - start.x, 130, 1e-2);
    engine->mouseDelta = {100, 0};
    frame(0, 1);
    // 100 units of mouse movement turn the view by -0.22 even in a step of 0, and the movement is
    // used up by that frame.
    EXPECT_NEAR(engine->yaw, -0.22f, 1e-6);
    EXPECT_EQ(engine->mouseDelta, glm::vec2(0));
}

// Other subsystems step before the frame is described: what a hook moves is drawn that frame.
TEST_F(EngineTest, FrameHooksRunBeforeTheFrameIsDescribed) {
    const glm::vec3 moved(1234, 567, 89);
    const auto hook = engine->frameHooks.add([&](float) { engine->camPos = moved; });
    std::optional<glm::vec3> described;
    const auto seen = engine->frameOverrides.add([&](SceneFrame& f) { described = f.camPos; });
    frame(1.0f / 60, 0);
    ASSERT_TRUE(described);
    EXPECT_EQ(*described, moved);
}

TEST_F(EngineTest, FrameStreamsTheTilesAroundTheCamera) {
    // Loads run on their own threads: wait for them, however slow the machine.
    for (int i = 0; i < 12000 && engine->streamer->farLoaded() < int(data->world.tiles.size()); ++i) {
        // 12000 turns with a 5 ms sleep allow at least a minute before the check below fails.
        frame(0, i * 0.25);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(engine->streamer->farLoaded(), int(data->world.tiles.size()));
    EXPECT_EQ(engine->makeFrame().meshes.size(), data->world.tiles.size());
    EXPECT_GT(engine->streamer->stats().near, 0);
}

}  // namespace
}  // namespace sorvanne

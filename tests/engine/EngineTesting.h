#pragma once

// An engine on the sample city drawing into a small off-screen target, for the tests of the
// engine's subsystem hook-ups.

#include "ai/AIConfigScope.h"
#include "core/GameData.h"
#include "engine/Engine.h"
#include "platform/GPUTesting.h"
#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/CommandQueue.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace sorvanne::test {

class EngineTest : public GPUTest {
public:
    static inline const std::filesystem::path kSample = std::string(SORVANNE_SAMPLE_DIR) + "/map-data/SLUS-24680";

protected:
    void SetUp() override {
        GPUTest::SetUp();
        if (!device) GTEST_SKIP();
        target = device->makeTexture({platform::gpu::PixelFormat::bgra8Unorm, 64, 36, 1,
                                      platform::gpu::TextureUsage::shaderReadRenderTarget});
    }
    void TearDown() override {
        engine.reset();
        GPUTest::TearDown();
    }
    // A new engine with these command-line options; what it printed is in startOutput.
    void start(std::vector<std::string> arguments = {}, const std::filesystem::path& root = kSample) {
        arguments.insert(arguments.begin(), "sorvanne");
        ::testing::internal::CaptureStdout();
        engine = std::make_unique<Engine>(device, std::make_shared<GameData>(root),
                                          platform::gpu::PixelFormat::bgra8Unorm, arguments);
        startOutput = ::testing::internal::GetCapturedStdout();
    }
    void frame(float dt, double now) {
        auto cb = engine->queue->commandBuffer();
        engine->frame(*cb, target, dt, 1, now);
        cb->commit();
        cb->waitUntilCompleted();
    }

    // The engine's options set the AI switches for the whole process.
    AIConfigScope aiConfig;
    std::unique_ptr<Engine> engine;
    std::shared_ptr<platform::gpu::Texture> target;
    std::string startOutput;
};

}  // namespace sorvanne::test

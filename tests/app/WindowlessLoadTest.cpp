#include "app/Options.h"
#include "app/WindowlessRun.h"
#include "engine/Engine.h"
#include "platform/GPUTesting.h"
#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/CommandQueue.h"
#include "platform/gpu/RenderEncoder.h"
#include "platform/gpu/Texture.h"

#include <gtest/gtest.h>

namespace sorvanne {
namespace windowless_load_test {

// A windowless run on the sample at 64 × 36; what it printed while starting is in `started`.
auto startOnSample(std::string& started) {
    const std::string data = std::string(SORVANNE_SAMPLE_DIR) + "/map-data/SLUS-24680";
    const Options options = Options::parse({"sorvanne", "--data", data, "--size", "64x36"});
    ::testing::internal::CaptureStderr();
    auto run = WindowlessRun::start(options, WindowlessRun::Needs::engine);
    started = ::testing::internal::GetCapturedStderr();
    return run;
}

// A world still loading when the time is up is told in one line, and the run goes on.
TEST(WindowlessLoad, AWorldNotLoadedInTimeIsToldInOneLine) {
    std::string started;
    const auto run = startOnSample(started);
    if (started.find("sin GPU") != std::string::npos) GTEST_SKIP() << "no GPU";
    ASSERT_TRUE(run) << started;

    // No time at all: the first frame cannot have loaded the city. The plain run's wording, and
    // the one a mode asks for (the quick-race walk's).
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(run->waitForTiles(float(WindowlessRun::kStep), 0));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "aviso: tiempo de carga agotado\n");
    EXPECT_GT(run->clock, 0) << "a frame was drawn";
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(run->waitForTiles(0, 0, "aviso: carga agotada"));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "aviso: carga agotada\n");
}

// A capture taken straight after loading shows what the loading frames drew, not what the target
// held before.
TEST(WindowlessLoad, LoadingFramesDrawIntoTheTarget) {
    namespace gpu = platform::gpu;
    std::string started;
    const auto run = startOnSample(started);
    if (started.find("sin GPU") != std::string::npos) GTEST_SKIP() << "no GPU";
    ASSERT_TRUE(run) << started;

    // Magenta, which no frame of the city draws.
    {
        auto cb = run->engine->queue->commandBuffer();
        gpu::RenderPassDescriptor fill;
        fill.color = {run->target, gpu::LoadAction::clear, gpu::StoreAction::store, {1, 0, 1, 1}};
        cb->makeRenderCommandEncoder(fill).endEncoding();
        cb->commit();
        cb->waitUntilCompleted();
    }
    ::testing::internal::CaptureStderr();
    run->waitForTiles(0, 0);
    ::testing::internal::GetCapturedStderr();
    const std::vector<uint8_t> bgra = test::readBack(*run->device, run->target, 0);
    ASSERT_EQ(bgra.size(), size_t(64 * 36 * 4));
    int magenta = 0;
    for (size_t i = 0; i < bgra.size(); i += 4) magenta += bgra[i] == 255 && bgra[i + 1] == 0 && bgra[i + 2] == 255;
    EXPECT_EQ(magenta, 0);
}

}  // namespace windowless_load_test
}  // namespace sorvanne

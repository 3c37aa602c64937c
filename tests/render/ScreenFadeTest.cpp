/*
 * Draws the fade over a white 16 × 16 target on the GPU and judges it by the pixels read back and
 * the number of draw calls. Each call of fadeOverWhite builds its own target, queue and fade, so
 * no state passes between values.
 */
#include "platform/GPUTesting.h"
#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/CommandQueue.h"
#include "platform/gpu/RenderEncoder.h"
#include "render/ScreenFade.h"

namespace sorvanne {
namespace {

namespace gpu = platform::gpu;

class ScreenFadeTest : public test::GPUTest {
protected:
    // A white target with the fade drawn over it at `value`.
    std::vector<uint8_t> fadeOverWhite(float value) {
        auto target = device->makeTexture({gpu::PixelFormat::bgra8Unorm, 16, 16, 1, gpu::TextureUsage::shaderReadRenderTarget});
        auto queue = device->makeCommandQueue(1, "fundido");
        auto cb = queue->commandBuffer();
        gpu::RenderPassDescriptor clear;
        clear.color = {target, gpu::LoadAction::clear, gpu::StoreAction::store, {1, 1, 1, 1}};
        // The pass has no draws: its load action does the clearing.
        cb->makeRenderCommandEncoder(clear).endEncoding();
        ScreenFade fade(*device, gpu::PixelFormat::bgra8Unorm);
        EXPECT_TRUE(fade.hasPipeline());
        fade.value = value;
        fade.encodeScreen(*cb, target);
        drawCalls = fade.drawCalls();
        cb->commit();
        // The pixels may be read only once the GPU has finished.
        cb->waitUntilCompleted();
        return test::readBack(*device, target, 0);
    }
    int drawCalls = 0;
};

TEST_F(ScreenFadeTest, DrawsOnlyAboveTheThresholdAndBlackensFully) {
    auto image = fadeOverWhite(0.001f);
    EXPECT_EQ(drawCalls, 0);
    EXPECT_EQ(image[0], 255);

    fadeOverWhite(0.0011f);
    // Pixels could not show this step: 255 × (1 − 0.0011) is 254.7, which rounds to 255.
    EXPECT_EQ(drawCalls, 1);

    image = fadeOverWhite(1.0f);
    for (size_t i = 0; i < image.size(); i += 4) {
        ASSERT_EQ(image[i], 0);
        ASSERT_EQ(image[i + 1], 0);
        ASSERT_EQ(image[i + 2], 0);
    }
    image = fadeOverWhite(0.5f);
    EXPECT_NEAR(image[0], 128, 2);
}

}  // namespace
}  // namespace sorvanne

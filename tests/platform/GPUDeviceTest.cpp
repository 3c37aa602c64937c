/*
 * Runs the GPU layer on a real device: buffers, textures, blits, samplers, command queues and
 * timed render passes. Work follows one path throughout: a queue gives a command buffer, an
 * encoder records into it and is ended, then the buffer is committed and waited for before results
 * are read. The fixture supplies the device, and readBack copies a texture level into bytes for
 * comparison.
 */
#include "platform/GPUTesting.h"
#include "platform/gpu/BlitEncoder.h"
#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/CommandQueue.h"
#include "platform/gpu/RenderEncoder.h"
#include "platform/gpu/Sampler.h"

#include <atomic>
#include <cstring>
#include <thread>

namespace sorvanne::test {
namespace {

namespace gpu = platform::gpu;

using GPUDevice = GPUTest;

// Shared memory can be written through contents(), while private memory has no CPU address and
// returns null. A length of 0 yields no buffer at all.
TEST_F(GPUDevice, SharedBuffersAreMappedAndEmptyOnesRefused) {
    const auto buffer = device->makeBuffer(64);
    ASSERT_TRUE(buffer);
    EXPECT_EQ(buffer->length(), 64);
    ASSERT_NE(buffer->contents(), nullptr);
    std::memset(buffer->contents(), 0xAB, 64);
    EXPECT_EQ(static_cast<uint8_t*>(buffer->contents())[63], 0xAB);

    EXPECT_EQ(device->makeBuffer(0), nullptr);
    const auto gpuOnly = device->makeBuffer(64, gpu::StorageMode::gpuPrivate);
    ASSERT_TRUE(gpuOnly);
    EXPECT_EQ(gpuOnly->contents(), nullptr);
}

TEST_F(GPUDevice, TexturesOfEveryFormatKeepWhatIsWrittenIntoThem) {
    for (const gpu::PixelFormat format : {gpu::PixelFormat::rgba8Unorm, gpu::PixelFormat::rgba8UnormSrgb,
                                          gpu::PixelFormat::bgra8Unorm, gpu::PixelFormat::bgra8UnormSrgb,
                                          gpu::PixelFormat::rgba16Float}) {
        SCOPED_TRACE(static_cast<int>(format));
        // 3 × 2 with two levels, so level 1 is a single texel (3/2 and 2/2 both round down to 1).
        const auto texture = device->makeTexture({format, 3, 2, 2});
        ASSERT_TRUE(texture);
        const int pixel = gpu::bytesPerPixel(format);
        // Rows padded past the texels must not leak into the texture.
        std::vector<uint8_t> padded(size_t(2 * (3 * pixel + pixel)));
        for (size_t i = 0; i < padded.size(); ++i) padded[i] = uint8_t(i * 7 + 1);
        // Each source row holds four texels of which three are used; the row length passed here
        // tells the copy to skip the fourth.
        ASSERT_TRUE(texture->replace(0, padded.data(), 3 * pixel + pixel));
        const std::vector<uint8_t> level1(size_t(pixel), 0x3C);
        ASSERT_TRUE(texture->replace(1, level1.data(), pixel));

        const auto back = readBack(*device, texture, 0);
        ASSERT_EQ(back.size(), size_t(6 * pixel));
        // The texture comes back tightly packed, so rows start every 3 texels there but every 4 in
        // the source.
        for (int y = 0; y < 2; ++y)
            EXPECT_EQ(0, std::memcmp(&back[size_t(y * 3 * pixel)], &padded[size_t(y * 4 * pixel)], size_t(3 * pixel)));
        EXPECT_EQ(readBack(*device, texture, 1), level1);
    }
}

TEST_F(GPUDevice, TexturesOutsideTheLimitsAreRefused) {
    EXPECT_EQ(device->makeTexture({gpu::PixelFormat::rgba8Unorm, 0, 4, 1}), nullptr);
    EXPECT_EQ(device->makeTexture({gpu::PixelFormat::rgba8Unorm, 4, 4, 4}), nullptr);  // 4 × 4 has 3 levels
    EXPECT_EQ(device->makeTexture({gpu::PixelFormat::rgba8Unorm, 1 << 20, 4, 1}), nullptr);
    // Halving the longer side until it reaches 1 sets the count: 5, 2, 1 makes 3 levels, and 1024
    // = 2^10 makes 11.
    EXPECT_EQ(gpu::fullMipLevelCount(5, 3), 3);
    EXPECT_EQ(gpu::fullMipLevelCount(1, 1), 1);
    EXPECT_EQ(gpu::fullMipLevelCount(1024, 2), 11);
}

TEST_F(GPUDevice, BlitsRefuseRegionsThatDoNotFit) {
    const auto texture = device->makeTexture({gpu::PixelFormat::rgba8Unorm, 2, 2, 2});
    const auto small = device->makeBuffer(8);
    // The queue handle is a temporary that ends with this statement, so the command buffer has to
    // stay usable without the caller holding its queue.
    const auto commandBuffer = device->makeCommandQueue(1, "prueba")->commandBuffer();
    ASSERT_TRUE(texture && small && commandBuffer);
    const uint8_t texels[16] = {};
    ASSERT_TRUE(texture->replace(0, texels, 8));  // copying out what nothing wrote is a fault of its own
    gpu::BlitEncoder& blit = commandBuffer->makeBlitCommandEncoder();
    // Texels take 4 bytes, so two rows of 8 need 16.
    EXPECT_FALSE(blit.copy(texture, 0, {0, 0}, {2, 2}, small, 0, 8)) << "16 bytes do not fit 8";
    // One row of 8 bytes starting at offset 4 would end at 12.
    EXPECT_FALSE(blit.copy(texture, 0, {0, 0}, {2, 1}, small, 4, 8)) << "past the buffer's end";
    EXPECT_FALSE(blit.copy(texture, 2, {0, 0}, {1, 1}, small, 0, 4)) << "no level 2";
    EXPECT_FALSE(blit.copy(texture, 0, {1, 1}, {2, 1}, small, 0, 8)) << "past the right edge";
    EXPECT_FALSE(blit.copy(small, 0, 2, texture, 0, {0, 0}, {1, 1})) << "rows shorter than a texel";
    // One column of two texels at 4 bytes a row fills the 8 bytes exactly, so the limit itself is
    // allowed.
    EXPECT_TRUE(blit.copy(texture, 0, {1, 0}, {1, 2}, small, 0, 4));
    blit.endEncoding();
    commandBuffer->commit();
    commandBuffer->waitUntilCompleted();
    // Refused copies must record nothing, so the buffer still completes with the one valid copy in
    // it.
    EXPECT_EQ(commandBuffer->status(), gpu::CommandBuffer::Status::completed);
}

TEST_F(GPUDevice, BlitsGenerateMipmaps) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "lavapipe (Mesa 22.3) leaks a little memory in every vkCmdBlitImage";
#endif
    const auto texture = device->makeTexture({gpu::PixelFormat::rgba8Unorm, 2, 2, 2});
    ASSERT_TRUE(texture);
    // One texel has red 200 and the others 0, so the single texel of level 1 averages to 200 / 4 =
    // 50, with 1 allowed for rounding. Alpha is 255 everywhere and must stay so.
    const uint8_t texels[16] = {200, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255};
    ASSERT_TRUE(texture->replace(0, texels, 8));
    const auto commandBuffer = device->makeCommandQueue(1, "prueba")->commandBuffer();
    ASSERT_TRUE(commandBuffer);
    gpu::BlitEncoder& blit = commandBuffer->makeBlitCommandEncoder();
    EXPECT_TRUE(blit.generateMipmaps(texture));
    blit.endEncoding();
    commandBuffer->commit();
    commandBuffer->waitUntilCompleted();
    EXPECT_EQ(commandBuffer->status(), gpu::CommandBuffer::Status::completed);

    const auto level1 = readBack(*device, texture, 1);
    ASSERT_EQ(level1.size(), 4u);
    EXPECT_NEAR(level1[0], 50, 1);
    EXPECT_EQ(level1[3], 255);
}

TEST_F(GPUDevice, ThreadsCreateAndFillTexturesAtOnce) {
    constexpr int kThreads = 8, kEach = 6;
    std::atomic<int> good{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                // Values run from 0 to 47 without repeats, so a thread that got another's texels
                // would see the wrong number.
                const uint8_t value = uint8_t(t * kEach + i);
                const std::vector<uint8_t> texels(16 * 16 * 4, value);
                const auto texture = device->makeTexture({gpu::PixelFormat::rgba8UnormSrgb, 16, 16, 1});
                // Creation, upload and read-back all run at once on the one shared device. Results
                // are counted instead of asserted in the threads and checked after the join.
                if (texture && texture->replace(0, texels.data(), 64) && readBack(*device, texture, 0) == texels) ++good;
            }
        });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(good.load(), kThreads * kEach);
}

TEST_F(GPUDevice, AQueueHandsOutNoMoreBuffersThanItsLimitUntilOneFinishes) {
    const auto queue = device->makeCommandQueue(1, "una");
    auto first = queue->commandBuffer();
    ASSERT_TRUE(first);
    std::atomic<bool> gotSecond{false};
    std::thread other([&] {
        // With a limit of 1 this waits while first holds the only slot. Whether it starts before
        // or after the commit, it must end up with a buffer.
        auto second = queue->commandBuffer();
        gotSecond = second != nullptr;
    });
    // Completion frees the slot, not the release of the handle: first is still held when the other
    // thread gets its buffer.
    first->commit();
    first->waitUntilCompleted();  // frees the slot the other thread waits for
    other.join();
    EXPECT_TRUE(gotSecond);
}

TEST_F(GPUDevice, SamplersAreMadeForEveryAddressMode) {
    for (const auto mode : {gpu::SamplerAddressMode::clampToEdge, gpu::SamplerAddressMode::repeat,
                            gpu::SamplerAddressMode::mirrorRepeat}) {
        gpu::SamplerDescriptor descriptor;
        descriptor.minFilter = descriptor.magFilter = gpu::SamplerFilter::linear;
        descriptor.mipFilter = gpu::SamplerMipFilter::linear;
        // Only the s axis varies; t stays clamped, so the two axes must be accepted with different
        // modes.
        descriptor.sAddressMode = mode;
        descriptor.tAddressMode = gpu::SamplerAddressMode::clampToEdge;
        descriptor.maxAnisotropy = 8;
        const auto sampler = device->makeSampler(descriptor);
        ASSERT_TRUE(sampler);
        EXPECT_EQ(sampler->descriptor().sAddressMode, mode);
    }
}

}  // namespace
}  // namespace sorvanne::test

namespace sorvanne::test {
namespace {

namespace gpu = platform::gpu;

// Allows both rendering and reading, since the tests clear it in a pass and then copy or time it.
std::shared_ptr<gpu::Texture> renderTarget(gpu::Device& device) {
    return device.makeTexture({gpu::PixelFormat::rgba8Unorm, 8, 8, 1, gpu::TextureUsage::shaderReadRenderTarget});
}

// Draws nothing: the clear on load and the store at the end are enough to write every texel. The
// encoder is ended at once, so another pass can follow on the same command buffer.
void clearPass(gpu::CommandBuffer& cb, const std::shared_ptr<gpu::Texture>& target, const std::string& label) {
    gpu::RenderPassDescriptor pass;
    pass.label = label;
    pass.color = {target, gpu::LoadAction::clear, gpu::StoreAction::store, {0.5, 0.25, 1, 1}};
    cb.makeRenderCommandEncoder(pass).endEncoding();
}

TEST_F(GPUDevice, RenderPassesAreTimedInOrderUpToTheLimit) {
    const auto target = renderTarget(*device);
    const auto queue = device->makeCommandQueue(1, "prueba");
    auto cb = queue->commandBuffer();
    clearPass(*cb, target, "primera");
    clearPass(*cb, target, "segunda");
    cb->commit();
    cb->waitUntilCompleted();
    const auto& times = cb->passTimes();
    // A device without timestamps reports no passes, which is a reason to skip and not a failure.
    if (times.empty()) GTEST_SKIP() << "el dispositivo no tiene marcas de tiempo";
    ASSERT_EQ(times.size(), 2u);
    EXPECT_EQ(times[0].label, "primera");
    EXPECT_EQ(times[1].label, "segunda");
    for (const auto& t : times) EXPECT_GE(t.seconds, 0);
    // The passes run inside the buffer's own start and end, so their sum cannot exceed that span;
    // the small margin is for rounding.
    EXPECT_LE(times[0].seconds + times[1].seconds, cb->gpuEndTime() - cb->gpuStartTime() + 1e-9);

    // The queue's only slot is free again because the previous buffer has completed, so this does
    // not block even though cb still holds it.
    cb = queue->commandBuffer();
    for (int i = 0; i < 40; ++i) clearPass(*cb, target, "pasada " + std::to_string(i));
    cb->commit();
    cb->waitUntilCompleted();
    // Timing stops at 32 passes while all 40 are still encoded. The first ones are kept, so the
    // last label is number 31, counted from 0.
    ASSERT_EQ(cb->passTimes().size(), 32u);
    EXPECT_EQ(cb->passTimes().back().label, "pasada 31");
}

// A device of its own: the fixture's would count the error this test provokes as a failure.
TEST_F(GPUDevice, ReadingATextureNothingWroteIsReportedUnderValidation) {
    if (!device->validationEnabled()) GTEST_SKIP() << "sin capa de validación";
    const auto checked = gpu::Device::makeDefault({.validation = true});
    ASSERT_TRUE(checked);
    const auto queue = checked->makeCommandQueue(1, "prueba");
    const auto buffer = checked->makeBuffer(8 * 8 * 4);
    // Waits for completion before returning, so any error from the copy has been counted by the
    // time the caller reads validationErrorCount.
    auto copyOut = [&](const std::shared_ptr<gpu::Texture>& texture) {
        auto cb = queue->commandBuffer();
        gpu::BlitEncoder& blit = cb->makeBlitCommandEncoder();
        blit.copy(texture, 0, {0, 0}, {8, 8}, buffer, 0, 8 * 4);
        blit.endEncoding();
        cb->commit();
        cb->waitUntilCompleted();
    };

    // The control case: a texture that a pass has cleared may be read without an error, which ties
    // the later count to the missing write.
    const auto written = renderTarget(*checked);
    auto cb = queue->commandBuffer();
    clearPass(*cb, written, "limpia");
    cb->commit();
    cb->waitUntilCompleted();
    copyOut(written);
    EXPECT_EQ(checked->validationErrorCount(), 0);
    // The third byte is blue, cleared to 1 and so stored as 255, which shows that the copy really
    // ran.
    EXPECT_EQ(static_cast<const uint8_t*>(buffer->contents())[2], 255);

    // Same size, usage and copy as before, but no pass has written this texture. At least one
    // error is expected, since the layer may report more than one for a single read.
    copyOut(renderTarget(*checked));
    EXPECT_GE(checked->validationErrorCount(), 1);
}

}  // namespace
}  // namespace sorvanne::test

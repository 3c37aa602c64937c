/*
 * Gives GPU tests one Vulkan device per process, a way to read texels back, and a check that
 * validation stayed quiet. SetUp takes the device and notes its error count; TearDown compares the
 * count again, so errors raised by one test are not charged to the next. readBack uses a queue of
 * its own and blocks until its copy has ended.
 */
#include "platform/GPUTesting.h"

#include "platform/gpu/BlitEncoder.h"
#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/CommandQueue.h"

#include <algorithm>
#include <cstring>

namespace sorvanne::test {

std::shared_ptr<platform::gpu::Device> gpuDevice() {
    // Compiled shaders are shared with every other test process, as the program's own runs share theirs.
    static const auto device = platform::gpu::Device::makeDefault(
        {.validation = true, .cacheFolder = std::string(SORVANNE_SAMPLE_DIR) + "/test-cache"});
    return device;
}

std::vector<uint8_t> readBack(platform::gpu::Device& device, const std::shared_ptr<platform::gpu::Texture>& texture,
                              int level) {
    namespace gpu = platform::gpu;
    // Each mip level halves the sides, rounding down but never below 1: a 5 × 2 texture at level 2
    // is 1 × 1.
    const int w = std::max(1, texture->width() >> level), h = std::max(1, texture->height() >> level);
    const int64_t row = int64_t(w) * gpu::bytesPerPixel(texture->pixelFormat());
    const auto buffer = device.makeBuffer(row * h);
    const auto queue = device.makeCommandQueue(1, "lectura");
    const auto commandBuffer = queue->commandBuffer();
    if (!buffer || !commandBuffer) return {};
    gpu::BlitEncoder& blit = commandBuffer->makeBlitCommandEncoder();
    if (!blit.copy(texture, level, {0, 0}, {w, h}, buffer, 0, row)) return {};
    blit.endEncoding();
    commandBuffer->commit();
    commandBuffer->waitUntilCompleted();
    if (commandBuffer->status() != gpu::CommandBuffer::Status::completed) return {};
    std::vector<uint8_t> out(size_t(row * h));
    std::memcpy(out.data(), buffer->contents(), out.size());
    return out;
}

void GPUTest::SetUp() {
    device = gpuDevice();
    if (!device) GTEST_SKIP() << "no hay ningún dispositivo Vulkan 1.3 en esta máquina";
    errorsBefore_ = device->validationErrorCount();
}

void GPUTest::TearDown() {
    // TearDown also runs after SetUp has skipped, and then there is no device to ask.
    if (!device) return;
    EXPECT_EQ(device->validationErrorCount(), errorsBefore_) << "la capa de validación informó errores";
}

}  // namespace sorvanne::test

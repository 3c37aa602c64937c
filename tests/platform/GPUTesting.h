#pragma once

#include "platform/gpu/Device.h"
#include "platform/gpu/Texture.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace sorvanne::test {

// The run's shared device, with the validation layer when it is installed; null without a Vulkan
// 1.3 device.
std::shared_ptr<platform::gpu::Device> gpuDevice();

// A mip level's texels copied back to the CPU, rows tightly packed.
std::vector<uint8_t> readBack(platform::gpu::Device& device, const std::shared_ptr<platform::gpu::Texture>& texture,
                              int level);

// Skips tests where no GPU exists and fails those that made the validation layer complain.
class GPUTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::shared_ptr<platform::gpu::Device> device;

private:
    int errorsBefore_ = 0;
};

}  // namespace sorvanne::test

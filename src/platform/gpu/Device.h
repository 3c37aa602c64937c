#pragma once

#include "platform/gpu/Buffer.h"
#include "platform/gpu/RenderPipeline.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sorvanne::platform::gpu {

class CommandQueue;
class Sampler;
class Texture;
class VulkanContext;
struct SamplerDescriptor;
struct TextureDescriptor;

// The GPU. Every method may be called from any thread; made resources may outlive the Device object.
class Device {
public:
    struct Options {
        // Turns on the Vulkan validation layer when it is installed; each error it reports is
        // written to standard error and counted.
        bool validation = false;
        // The instance extensions a window system needs to present (the window layer lists them);
        // empty for windowless runs.
        std::vector<std::string> instanceExtensions{};
        // Where compiled shaders and the pipeline cache are kept between runs (the user's cache
        // folder for the program); none compiles everything at every start.
        std::optional<std::filesystem::path> cacheFolder{};
    };

    // The best Vulkan 1.3 device with dynamic rendering, synchronization2 and push descriptors,
    // a discrete GPU first; none when there is no such device.
    static std::shared_ptr<Device> makeDefault(const Options& options);
    static std::shared_ptr<Device> makeDefault() { return makeDefault(Options{}); }

    explicit Device(std::shared_ptr<VulkanContext> context);
    ~Device();

    const std::string& name() const;
    // Errors reported by the validation layer so far (always 0 without it).
    int validationErrorCount() const;
    bool validationEnabled() const;

    // None when the length is not positive or the memory cannot be had.
    std::shared_ptr<Buffer> makeBuffer(int64_t length, StorageMode storage = StorageMode::shared);
    // None for sizes or level counts the device cannot hold.
    std::shared_ptr<Texture> makeTexture(const TextureDescriptor& descriptor);
    std::shared_ptr<Sampler> makeSampler(const SamplerDescriptor& descriptor);
    std::shared_ptr<CommandQueue> makeCommandQueue(int maxCommandBufferCount = 64, const std::string& label = "");

    // A shader stage compiled from GLSL source, or read back from the cache folder when this
    // compiler compiled this source before; throws GPUError with the compiler's message.
    std::shared_ptr<ShaderFunction> makeFunction(const std::string& name, ShaderStage stage, const std::string& glsl);
    // Throws GPUError when the device refuses the pipeline.
    std::shared_ptr<RenderPipeline> makeRenderPipeline(const RenderPipelineDescriptor& descriptor);

private:
    friend class Swapchain;
    std::shared_ptr<VulkanContext> context_;
};

}  // namespace sorvanne::platform::gpu

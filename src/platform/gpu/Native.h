#pragma once

// Internal to the gpu module: the Vulkan objects behind the public classes.

#include "platform/gpu/Buffer.h"
#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/CommandQueue.h"
#include "platform/gpu/RenderEncoder.h"
#include "platform/gpu/RenderPipeline.h"
#include "platform/gpu/Sampler.h"
#include "platform/gpu/Texture.h"
#include "platform/gpu/VulkanContext.h"

#include <condition_variable>
#include <functional>

namespace sorvanne::platform::gpu {

class BlitEncoder;
class Drawable;

struct Buffer::Native {
    std::shared_ptr<VulkanContext> context;
    VkBuffer buffer = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    int64_t length = 0;
    void* mapped = nullptr;
    std::string label;
    ~Native();
};

struct Texture::Native {
    std::shared_ptr<VulkanContext> context;
    VkImage image = VK_NULL_HANDLE;
    VkImageView view = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    VkFormat format = VK_FORMAT_UNDEFINED;
    TextureDescriptor descriptor;
    // The layout between command buffers; blits move away from it and back.
    VkImageLayout restingLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
    // A new image is in no layout and holds nothing until its first copy or pass moves it to
    // the resting layout; reading it before then would read garbage.
    std::atomic<bool> settled{false};
    // The layout its last use left it in, for the next barrier: undefined until settled.
    VkImageLayout currentLayout() const { return settled ? restingLayout : VK_IMAGE_LAYOUT_UNDEFINED; }
    bool ownsImage = true;  // a swapchain's images belong to the swapchain
    std::string label;
    ~Native();
};

struct Sampler::Native {
    std::shared_ptr<VulkanContext> context;
    VkSampler sampler = VK_NULL_HANDLE;
    ~Native();
};

// A queue's count of unfinished command buffers.
struct CommandQueue::Slots {
    std::mutex lock;
    std::condition_variable freed;
    int inUse = 0;
    int max = 1;
    void release();
};

struct ShaderFunction::Native {
    std::shared_ptr<VulkanContext> context;
    VkShaderModule module = VK_NULL_HANDLE;
    ~Native();
};

struct RenderPipeline::Native {
    std::shared_ptr<VulkanContext> context;
    VkPipeline pipeline = VK_NULL_HANDLE;
    ~Native();
};

struct CommandBuffer::Native {
    std::shared_ptr<VulkanContext> context;
    std::shared_ptr<CommandPool> pool;
    std::shared_ptr<CommandQueue::Slots> slots;  // none for the module's own one-off buffers
    VkCommandBuffer commandBuffer = VK_NULL_HANDLE;
    VkFence fence = VK_NULL_HANDLE;
    VkQueryPool timestamps = VK_NULL_HANDLE;  // start and end of the GPU work, then of each render pass
    std::vector<std::string> passLabels;       // the render passes that got timestamps, in order
    std::vector<CommandBuffer::PassTime> passTimes;
    std::atomic<CommandBuffer::Status> status{CommandBuffer::Status::notEnqueued};
    std::unique_ptr<BlitEncoder> encoder;
    std::unique_ptr<RenderEncoder> renderEncoder;
    std::vector<std::shared_ptr<const void>> retained;  // resources used by the recorded commands
    std::vector<std::function<void(CommandBuffer&)>> completedHandlers;
    std::shared_ptr<Drawable> drawable;  // shown once the work is done
    double gpuStart = 0, gpuEnd = 0;  // seconds, valid once completed
    std::mutex finishLock;

    // The uniform ring: "bytes" of the encoders are copied into these chunks.
    std::vector<std::shared_ptr<Buffer>> uniformChunks;
    int64_t uniformOffset = 0;
    // Room for length bytes at the device's uniform alignment; none when no memory can be had.
    std::optional<std::pair<Buffer*, int64_t>> allocateUniform(int64_t length);

    // Marks the work finished once: reads the GPU times, frees the queue slot and the retained
    // resources, then runs the completed handlers.
    void finish(CommandBuffer::Status final, CommandBuffer& owner);
    void endEncoders();
    // Timestamps around one render pass, its barriers included; false, with none written, when
    // the device has no timestamps or the buffer has timed kTimedPassCount passes already.
    bool beginTimedPass(const std::string& label);
    void endTimedPass();
    ~Native();
};

VkFormat vulkanFormat(PixelFormat format);

std::shared_ptr<Buffer> createBuffer(const std::shared_ptr<VulkanContext>& context, int64_t length, StorageMode storage);
// None when the thread's pool or the device refuses.
std::shared_ptr<CommandBuffer> createCommandBuffer(const std::shared_ptr<VulkanContext>& context,
                                                   std::shared_ptr<CommandQueue::Slots> slots);
// Records raw commands into a one-off command buffer, submits it and waits. False on any failure.
bool submitNow(const std::shared_ptr<VulkanContext>& context, const std::function<void(CommandBuffer&)>& record);

VkImageAspectFlags aspectOf(PixelFormat format);

// Render passes timed per command buffer; later ones count only towards the whole.
inline constexpr uint32_t kTimedPassCount = 32;

// Moves some mip levels of an image from the layout its last use left it in to the one its next
// use needs, waiting only for the stages and writes of that last use. With `discard` the old
// content is dropped (the next use overwrites it all). Moving an image that holds nothing to a
// layout that reads it is a fault of ours; the validation layer's count reports it.
void imageBarrier(CommandBuffer::Native& commandBuffer, VkImage image, uint32_t firstLevel, uint32_t levelCount,
                  VkImageLayout from, VkImageLayout to, bool discard = false,
                  VkImageAspectFlags aspect = VK_IMAGE_ASPECT_COLOR_BIT);

}  // namespace sorvanne::platform::gpu

#pragma once

// Internal to the gpu module and the only header that includes Vulkan: keep it out of public headers.

#include <vulkan/vulkan.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace sorvanne::platform::gpu {

class DiskCache;

// Size of one chunk of a command buffer's uniform ring.
inline constexpr int64_t kUniformChunkSize = 256 * 1024;

// The command pool of one thread. Only that thread records into its buffers; other threads that
// drop a buffer leave it in `released` for the owner to free, since a pool must not be used by two
// threads at once.
struct CommandPool {
    std::thread::id owner;
    VkCommandPool pool = VK_NULL_HANDLE;
    std::mutex lock;  // guards `released`, and the pool while the owner allocates or frees
    std::vector<VkCommandBuffer> released;
};

// Instance, device and the one queue every command buffer is submitted to.
class VulkanContext {
public:
    // `instanceExtensions`: what a window system needs for its surfaces; those the loader lacks
    // are left out, so windowless runs work anywhere. `cacheFolder`: where compiled shaders and
    // the pipeline cache are kept between runs; none keeps nothing.
    static std::shared_ptr<VulkanContext> create(bool validation, const std::vector<std::string>& instanceExtensions,
                                                 const std::optional<std::filesystem::path>& cacheFolder);
    ~VulkanContext();
    VulkanContext(const VulkanContext&) = delete;
    VulkanContext& operator=(const VulkanContext&) = delete;

    // The calling thread's pool, made on first use; none when the device refuses.
    std::shared_ptr<CommandPool> threadPool();
    std::optional<uint32_t> memoryType(uint32_t allowedTypes, VkMemoryPropertyFlags required) const;
    // Submissions share the queue; Vulkan wants them serialised.
    VkResult submit(const VkSubmitInfo2& info, VkFence fence);
    VkResult present(const VkPresentInfoKHR& info);
    // Waits until the queue has finished everything submitted and presented so far.
    void waitIdle();
    // Names an object for the validation layer's messages; nothing without the layer.
    void setName(VkObjectType type, uint64_t handle, const std::string& name) const;
    // A misuse of Vulkan that our own code noticed: reported and counted like the layer's errors
    // when the layer is on, silent otherwise.
    void reportError(const std::string& message);
    // Writes the pipeline cache out when pipelines were made since it was read.
    void savePipelineCache();

    // The one descriptor layout (pushed descriptors) and pipeline layout of every render pipeline.
    VkDescriptorSetLayout descriptorLayout = VK_NULL_HANDLE;
    VkPipelineLayout pipelineLayout = VK_NULL_HANDLE;
    PFN_vkCmdPushDescriptorSetKHR pushDescriptorSet = nullptr;
    bool timestampsSupported = false;
    // Surfaces and VK_KHR_swapchain are enabled: the device can present to windows.
    bool presentation = false;

    VkInstance instance = VK_NULL_HANDLE;
    VkDebugUtilsMessengerEXT messenger = VK_NULL_HANDLE;
    VkPhysicalDevice physical = VK_NULL_HANDLE;
    VkDevice device = VK_NULL_HANDLE;
    VkQueue queue = VK_NULL_HANDLE;
    uint32_t queueFamily = 0;
    VkPhysicalDeviceProperties properties{};
    std::string name;
    VkPhysicalDeviceMemoryProperties memory{};
    bool anisotropy = false;
    bool depthBiasClamp = false;
    bool validation = false;
    std::atomic<int> validationErrors{0};
    std::mutex warningsLock;
    std::set<int32_t> warningsShown;  // message kinds already written out

    std::unique_ptr<DiskCache> cache;  // none: nothing is kept between runs
    VkPipelineCache pipelineCache = VK_NULL_HANDLE;
    std::atomic<bool> pipelinesMade{false};

private:
    VulkanContext() = default;

    bool makeRenderLayouts();
    void loadPipelineCache();
    std::string pipelineCacheKey() const;

    std::mutex queueLock_;

    std::mutex poolsLock_;
    std::unordered_map<std::thread::id, std::shared_ptr<CommandPool>> pools_;
    PFN_vkSetDebugUtilsObjectNameEXT setObjectName_ = nullptr;
};

}  // namespace sorvanne::platform::gpu

/*
 * Sets up Vulkan for the module: instance, best physical device, logical device, one graphics
 * queue, the common descriptor layout and the pipeline cache. The create function builds these in
 * dependency order and returns null on a fatal failure, leaving the destructor to release whatever
 * had been made. Afterwards submit, present and waitIdle share the one queue under a lock, while
 * threadPool gives each thread its own command pool. The pipeline cache is read from disk at the
 * end of create and written back by savePipelineCache, which the destructor also calls.
 */
#include "platform/gpu/VulkanContext.h"

#include "platform/Log.h"
#include "platform/gpu/DiskCache.h"
#include "platform/gpu/RenderEncoder.h"

#include <cstdio>
#include <cstring>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace sorvanne::platform::gpu {
namespace {

constexpr const char* kValidationLayer = "VK_LAYER_KHRONOS_validation";

// A CPU device's rasteriser allocates and frees megabytes of bin memory every frame. Handing each
// free back to the kernel made the next frame fault every page in again, which cost more than
// drawing a small frame; freed memory up to this much stays with the process instead.
void keepFreedMemory() {
#if defined(__GLIBC__)
    // 256 << 20 is 268,435,456 bytes. The setting holds for the whole process, not just for the
    // driver's allocations.
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
#endif
}

// Asking for a layer that is not installed makes vkCreateInstance fail, so create checks here
// first and goes on without validation if it is absent.
bool hasLayer(const char* name) {
    uint32_t count = 0;
    vkEnumerateInstanceLayerProperties(&count, nullptr);
    std::vector<VkLayerProperties> layers(count);
    vkEnumerateInstanceLayerProperties(&count, layers.data());
    for (const auto& layer : layers)
        if (std::strcmp(layer.layerName, name) == 0) return true;
    return false;
}

bool hasDeviceExtension(VkPhysicalDevice physical, const char* name) {
    uint32_t count = 0;
    vkEnumerateDeviceExtensionProperties(physical, nullptr, &count, nullptr);
    std::vector<VkExtensionProperties> extensions(count);
    vkEnumerateDeviceExtensionProperties(physical, nullptr, &count, extensions.data());
    for (const auto& extension : extensions)
        if (std::strcmp(extension.extensionName, name) == 0) return true;
    return false;
}

// Extensions that a layer provides are listed only when the query names that layer, so
// hasInstanceExtension, which passes null, is no substitute.
bool layerHasExtension(const char* layer, const char* name) {
    uint32_t count = 0;
    vkEnumerateInstanceExtensionProperties(layer, &count, nullptr);
    std::vector<VkExtensionProperties> extensions(count);
    vkEnumerateInstanceExtensionProperties(layer, &count, extensions.data());
    for (const auto& extension : extensions)
        if (std::strcmp(extension.extensionName, name) == 0) return true;
    return false;
}

// Errors include the synchronisation hazards; warnings are the best-practice advice.
VKAPI_ATTR VkBool32 VKAPI_CALL onValidationMessage(VkDebugUtilsMessageSeverityFlagBitsEXT severity,
                                                   VkDebugUtilsMessageTypeFlagsEXT,
                                                   const VkDebugUtilsMessengerCallbackDataEXT* data, void* user) {
    // The layer calls this on whichever thread made the offending Vulkan call, hence the atomic
    // error counter and the lock around the set of warnings.
    auto* context = static_cast<VulkanContext*>(user);
    if (severity & VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT) {
        context->validationErrors.fetch_add(1);
        platform::log(std::string("Vulkan: ") + data->pMessage);
    } else if (severity & VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT) {
        // Advice repeats at every call that earns it: each kind is shown once.
        std::lock_guard lock(context->warningsLock);
        if (context->warningsShown.insert(data->messageIdNumber).second)
            platform::log(std::string("Vulkan (aviso): ") + data->pMessage);
    }
    // False lets the Vulkan call that caused the message carry on as it would without the layer.
    return VK_FALSE;
}

// Higher is better; none when the device lacks what the renderers need.
std::optional<int> score(VkPhysicalDevice physical, uint32_t& graphicsFamily) {
    VkPhysicalDeviceProperties properties;
    vkGetPhysicalDeviceProperties(physical, &properties);
    // Version 1.3 also guarantees that the 1.3 feature structure queried below is understood.
    if (properties.apiVersion < VK_API_VERSION_1_3) return std::nullopt;
    // The descriptor set layout built in makeRenderLayouts is a push descriptor layout, so no
    // device can do without this extension.
    if (!hasDeviceExtension(physical, VK_KHR_PUSH_DESCRIPTOR_EXTENSION_NAME)) return std::nullopt;

    VkPhysicalDeviceVulkan13Features features13{};
    features13.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES;
    VkPhysicalDeviceFeatures2 features{};
    features.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2;
    features.pNext = &features13;
    vkGetPhysicalDeviceFeatures2(physical, &features);
    // Even a 1.3 device is asked, because these are the two features that create switches on;
    // enabling an unsupported one would make device creation fail.
    if (!features13.dynamicRendering || !features13.synchronization2) return std::nullopt;

    uint32_t count = 0;
    vkGetPhysicalDeviceQueueFamilyProperties(physical, &count, nullptr);
    std::vector<VkQueueFamilyProperties> families(count);
    vkGetPhysicalDeviceQueueFamilyProperties(physical, &count, families.data());
    std::optional<uint32_t> family;
    // Stops at the first family with graphics. The output parameter is written only once a family
    // is found, so a rejected device leaves it as it was.
    for (uint32_t i = 0; i < count && !family; ++i)
        if ((families[i].queueFlags & VK_QUEUE_GRAPHICS_BIT) && families[i].queueCount > 0) family = i;
    if (!family) return std::nullopt;
    graphicsFamily = *family;

    switch (properties.deviceType) {
        case VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU: return 4;
        case VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU: return 3;
        case VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU: return 2;
        case VK_PHYSICAL_DEVICE_TYPE_CPU: return 1;
        // Devices of other kinds still count as usable: 0 beats the starting value of -1 in
        // create, but loses to each known kind.
        default: return 0;
    }
}

bool hasInstanceExtension(const std::string& name) {
    uint32_t count = 0;
    vkEnumerateInstanceExtensionProperties(nullptr, &count, nullptr);
    std::vector<VkExtensionProperties> extensions(count);
    vkEnumerateInstanceExtensionProperties(nullptr, &count, extensions.data());
    for (const auto& extension : extensions)
        if (name == extension.extensionName) return true;
    return false;
}

}  // namespace

// Validation, the cache folder and window support are optional: lacking them, the context still
// works with validation off, cache null or presentation false. Lacking an instance, a suitable
// device or the render layouts gives null.
std::shared_ptr<VulkanContext> VulkanContext::create(bool validation, const std::vector<std::string>& instanceExtensions,
                                                     const std::optional<std::filesystem::path>& cacheFolder) {
    std::shared_ptr<VulkanContext> context(new VulkanContext());
    context->validation = validation && hasLayer(kValidationLayer);

    VkApplicationInfo app{};
    app.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
    app.pApplicationName = "Sorvanne";
    app.pEngineName = "Sorvanne";
    app.apiVersion = VK_API_VERSION_1_3;

    std::vector<const char*> layers, extensions;
    VkDebugUtilsMessengerCreateInfoEXT messengerInfo{};
    messengerInfo.sType = VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT;
    messengerInfo.messageSeverity =
        VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT;
    messengerInfo.messageType = VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT |
                                VK_DEBUG_UTILS_MESSAGE_TYPE_PERFORMANCE_BIT_EXT;
    messengerInfo.pfnUserCallback = onValidationMessage;
    // A raw pointer is enough, because the destructor removes the messenger and the instance while
    // the context's members still exist.
    messengerInfo.pUserData = context.get();
    // Hazards between passes and wasteful barriers are what the layer's default checks miss.
    const VkValidationFeatureEnableEXT enables[] = {VK_VALIDATION_FEATURE_ENABLE_SYNCHRONIZATION_VALIDATION_EXT,
                                                    VK_VALIDATION_FEATURE_ENABLE_BEST_PRACTICES_EXT};
    VkValidationFeaturesEXT checks{};
    checks.sType = VK_STRUCTURE_TYPE_VALIDATION_FEATURES_EXT;
    // The chain runs from the instance info to the extra checks and on to the messenger. Without
    // the checks, the messenger info hangs from the instance info directly.
    checks.pNext = &messengerInfo;
    checks.enabledValidationFeatureCount = 2;
    checks.pEnabledValidationFeatures = enables;
    const bool validationFeatures =
        context->validation && layerHasExtension(kValidationLayer, VK_EXT_VALIDATION_FEATURES_EXTENSION_NAME);
    if (context->validation) {
        layers.push_back(kValidationLayer);
        extensions.push_back(VK_EXT_DEBUG_UTILS_EXTENSION_NAME);
        if (validationFeatures) extensions.push_back(VK_EXT_VALIDATION_FEATURES_EXTENSION_NAME);
    }
    bool surfaces = false;
    for (const std::string& name : instanceExtensions) {
        // One unknown extension would fail the whole instance, so missing ones are skipped. The
        // pointers kept below refer to the caller's strings, which outlive vkCreateInstance.
        if (!hasInstanceExtension(name)) continue;
        extensions.push_back(name.c_str());
        surfaces = surfaces || name == VK_KHR_SURFACE_EXTENSION_NAME;
    }

    VkInstanceCreateInfo instanceInfo{};
    instanceInfo.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
    instanceInfo.pApplicationInfo = &app;
    instanceInfo.enabledLayerCount = static_cast<uint32_t>(layers.size());
    instanceInfo.ppEnabledLayerNames = layers.data();
    instanceInfo.enabledExtensionCount = static_cast<uint32_t>(extensions.size());
    instanceInfo.ppEnabledExtensionNames = extensions.data();
    // Chaining the messenger info here catches messages from creating and destroying the instance
    // itself, when the separate messenger does not exist. The cast gives both branches of the
    // conditional a common pointer type.
    if (context->validation)
        instanceInfo.pNext = validationFeatures ? static_cast<const void*>(&checks) : &messengerInfo;
    if (vkCreateInstance(&instanceInfo, nullptr, &context->instance) != VK_SUCCESS) {
        // Vulkan does not define the output handle after a failure; null tells the destructor that
        // there is nothing to destroy.
        context->instance = VK_NULL_HANDLE;
        return nullptr;
    }
    if (context->validation) {
        // Extension functions are fetched by name at run time, and either may be null. The
        // messenger is then left out, and setName does nothing.
        auto createMessenger = reinterpret_cast<PFN_vkCreateDebugUtilsMessengerEXT>(
            vkGetInstanceProcAddr(context->instance, "vkCreateDebugUtilsMessengerEXT"));
        if (createMessenger) createMessenger(context->instance, &messengerInfo, nullptr, &context->messenger);
        context->setObjectName_ = reinterpret_cast<PFN_vkSetDebugUtilsObjectNameEXT>(
            vkGetInstanceProcAddr(context->instance, "vkSetDebugUtilsObjectNameEXT"));
    }

    uint32_t count = 0;
    vkEnumeratePhysicalDevices(context->instance, &count, nullptr);
    std::vector<VkPhysicalDevice> physicals(count);
    vkEnumeratePhysicalDevices(context->instance, &count, physicals.data());
    int best = -1;
    for (VkPhysicalDevice physical : physicals) {
        uint32_t family = 0;
        // The strict comparison keeps the first of equal devices: scores of 3, 4 and 4 select the
        // second device. The queue family is stored along with its device, since an index means
        // nothing on another one.
        if (auto s = score(physical, family); s && *s > best) {
            best = *s;
            context->physical = physical;
            context->queueFamily = family;
        }
    }
    if (best < 0) return nullptr;

    vkGetPhysicalDeviceProperties(context->physical, &context->properties);
    context->name = context->properties.deviceName;
    vkGetPhysicalDeviceMemoryProperties(context->physical, &context->memory);
    VkPhysicalDeviceFeatures available;
    vkGetPhysicalDeviceFeatures(context->physical, &available);
    // On a CPU device every extra tap is paid per pixel on the CPU: samplers there filter without anisotropy.
    context->anisotropy = available.samplerAnisotropy == VK_TRUE &&
                          context->properties.deviceType != VK_PHYSICAL_DEVICE_TYPE_CPU;
    context->depthBiasClamp = available.depthBiasClamp == VK_TRUE;
    if (context->properties.deviceType == VK_PHYSICAL_DEVICE_TYPE_CPU) keepFreedMemory();

    const float priority = 1.0f;
    VkDeviceQueueCreateInfo queueInfo{};
    queueInfo.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO;
    queueInfo.queueFamilyIndex = context->queueFamily;
    queueInfo.queueCount = 1;
    queueInfo.pQueuePriorities = &priority;

    VkPhysicalDeviceVulkan13Features features13{};
    features13.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES;
    features13.dynamicRendering = VK_TRUE;
    features13.synchronization2 = VK_TRUE;
    VkPhysicalDeviceFeatures2 features{};
    features.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2;
    features.pNext = &features13;
    features.features.samplerAnisotropy = context->anisotropy ? VK_TRUE : VK_FALSE;
    // Optional features are requested only where the device reports them, since asking for a
    // missing one fails the device creation.
    features.features.depthBiasClamp = available.depthBiasClamp;

    std::vector<const char*> deviceExtensions{VK_KHR_PUSH_DESCRIPTOR_EXTENSION_NAME};
    // Showing images takes both the surface extension on the instance and the swapchain extension
    // on the device. Swapchain::make gives nothing when this is false.
    context->presentation = surfaces && hasDeviceExtension(context->physical, VK_KHR_SWAPCHAIN_EXTENSION_NAME);
    if (context->presentation) deviceExtensions.push_back(VK_KHR_SWAPCHAIN_EXTENSION_NAME);
    VkDeviceCreateInfo deviceInfo{};
    deviceInfo.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
    deviceInfo.pNext = &features;
    deviceInfo.queueCreateInfoCount = 1;
    deviceInfo.pQueueCreateInfos = &queueInfo;
    deviceInfo.enabledExtensionCount = static_cast<uint32_t>(deviceExtensions.size());
    deviceInfo.ppEnabledExtensionNames = deviceExtensions.data();
    if (vkCreateDevice(context->physical, &deviceInfo, nullptr, &context->device) != VK_SUCCESS) {
        context->device = VK_NULL_HANDLE;
        return nullptr;
    }
    vkGetDeviceQueue(context->device, context->queueFamily, 0, &context->queue);
    context->pushDescriptorSet = reinterpret_cast<PFN_vkCmdPushDescriptorSetKHR>(
        vkGetDeviceProcAddr(context->device, "vkCmdPushDescriptorSetKHR"));
    uint32_t familyCount = 0;
    vkGetPhysicalDeviceQueueFamilyProperties(context->physical, &familyCount, nullptr);
    std::vector<VkQueueFamilyProperties> families(familyCount);
    vkGetPhysicalDeviceQueueFamilyProperties(context->physical, &familyCount, families.data());
    // Zero valid bits means the family cannot write timestamps, and a period of zero could not
    // turn ticks into nanoseconds.
    context->timestampsSupported = context->queueFamily < familyCount &&
                                   families[context->queueFamily].timestampValidBits > 0 &&
                                   context->properties.limits.timestampPeriod > 0;
    // The layouts need the device and the pipeline cache needs the disk cache, so the order of
    // these last steps matters.
    if (!context->pushDescriptorSet || !context->makeRenderLayouts()) return nullptr;
    if (cacheFolder) context->cache = std::make_unique<DiskCache>(*cacheFolder);
    context->loadPipelineCache();
    return context;
}

// The key names the device, its driver version and its cache UUID, so a driver update looks up a
// different entry instead of feeding old data to the new driver.
std::string VulkanContext::pipelineCacheKey() const {
    char uuid[2 * VK_UUID_SIZE + 1];
    // Each pass writes two hex digits and a terminator, which the next pass overwrites. A byte of
    // 10 becomes "0a", and 16 bytes fill 32 characters plus the final terminator.
    for (uint32_t i = 0; i < VK_UUID_SIZE; ++i) std::snprintf(uuid + 2 * i, 3, "%02x", properties.pipelineCacheUUID[i]);
    return "vulkan-pipeline-cache " + std::to_string(properties.vendorID) + " " + std::to_string(properties.deviceID) +
           " " + std::to_string(properties.driverVersion) + " " + uuid + " " + name;
}

void VulkanContext::loadPipelineCache() {
    std::vector<uint8_t> data;
    if (cache) {
        // The driver trusts what it is given; we check its header names this very device first.
        if (auto stored = cache->read("pipelines", pipelineCacheKey())) {
            VkPipelineCacheHeaderVersionOne header{};
            // The header is copied out because the stored bytes carry no alignment guarantee. Data
            // shorter than a header is ignored, and the cache then starts empty.
            if (stored->size() >= sizeof header) std::memcpy(&header, stored->data(), sizeof header);
            if (stored->size() >= sizeof header && header.headerSize >= sizeof header &&
                header.headerVersion == VK_PIPELINE_CACHE_HEADER_VERSION_ONE &&
                header.vendorID == properties.vendorID && header.deviceID == properties.deviceID &&
                std::memcmp(header.pipelineCacheUUID, properties.pipelineCacheUUID, VK_UUID_SIZE) == 0)
                data = std::move(*stored);
        }
    }
    VkPipelineCacheCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_PIPELINE_CACHE_CREATE_INFO;
    info.initialDataSize = data.size();
    info.pInitialData = data.empty() ? nullptr : data.data();
    // If the driver refuses the stored data, a second attempt starts with an empty cache. Should
    // that fail too, the handle stays null, which Vulkan accepts when creating pipelines: they are
    // simply compiled without a cache.
    if (vkCreatePipelineCache(device, &info, nullptr, &pipelineCache) != VK_SUCCESS) {
        info.initialDataSize = 0;
        info.pInitialData = nullptr;
        if (vkCreatePipelineCache(device, &info, nullptr, &pipelineCache) != VK_SUCCESS) pipelineCache = VK_NULL_HANDLE;
    }
}

void VulkanContext::savePipelineCache() {
    // The exchange clears the flag as it reads it, so a repeated call writes nothing unless the
    // flag has been set again. It comes last in the condition, so the flag survives when there is
    // nowhere to save.
    if (!cache || !pipelineCache || !pipelinesMade.exchange(false)) return;
    size_t size = 0;
    if (vkGetPipelineCacheData(device, pipelineCache, &size, nullptr) != VK_SUCCESS || size == 0) return;
    std::vector<uint8_t> data(size);
    // If the cache grew between the two calls, this returns VK_INCOMPLETE and nothing is written,
    // so a truncated cache does not reach the disk.
    if (vkGetPipelineCacheData(device, pipelineCache, &size, data.data()) != VK_SUCCESS) return;
    // The second call may fill less than the first one announced; size then holds the real length.
    data.resize(size);
    cache->write("pipelines", pipelineCacheKey(), data);
}

// Counts as a validation error alongside the layer's own, and is silent when validation is off.
void VulkanContext::reportError(const std::string& message) {
    if (!validation) return;
    validationErrors.fetch_add(1);
    platform::log("Vulkan: " + message);
}

bool VulkanContext::makeRenderLayouts() {
    std::vector<VkDescriptorSetLayoutBinding> bindings;
    // Gives each slot a binding number of its own: a first of 4 with a count of 2 yields bindings
    // 4 and 5. The ranges passed below must not overlap, because a binding number may occur only
    // once in a set layout.
    auto add = [&](int first, int count, VkDescriptorType type) {
        for (int i = 0; i < count; ++i) {
            VkDescriptorSetLayoutBinding b{};
            b.binding = static_cast<uint32_t>(first + i);
            b.descriptorType = type;
            b.descriptorCount = 1;
            // Visible to both stages, so one layout suits shaders whichever stage reads a slot.
            b.stageFlags = VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT;
            bindings.push_back(b);
        }
    };
    add(0, kBytesBindingCount, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER);
    add(kTextureBindingBase, kTextureBindingCount, VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE);
    add(kSamplerBindingBase, kSamplerBindingCount, VK_DESCRIPTOR_TYPE_SAMPLER);
    add(kStorageBinding, kStorageBindingCount, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER);
    VkDescriptorSetLayoutCreateInfo layoutInfo{};
    layoutInfo.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
    // Descriptors are pushed straight into the command buffer, so there are no descriptor pools or
    // sets to allocate and recycle.
    layoutInfo.flags = VK_DESCRIPTOR_SET_LAYOUT_CREATE_PUSH_DESCRIPTOR_BIT_KHR;
    layoutInfo.bindingCount = static_cast<uint32_t>(bindings.size());
    layoutInfo.pBindings = bindings.data();
    if (vkCreateDescriptorSetLayout(device, &layoutInfo, nullptr, &descriptorLayout) != VK_SUCCESS) {
        descriptorLayout = VK_NULL_HANDLE;
        return false;
    }
    VkPipelineLayoutCreateInfo pipelineInfo{};
    pipelineInfo.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
    pipelineInfo.setLayoutCount = 1;
    pipelineInfo.pSetLayouts = &descriptorLayout;
    if (vkCreatePipelineLayout(device, &pipelineInfo, nullptr, &pipelineLayout) != VK_SUCCESS) {
        pipelineLayout = VK_NULL_HANDLE;
        return false;
    }
    return true;
}

// Runs on partly built contexts too, so each handle is tested first. The device's objects go
// before the device, and the cache is saved while both still exist. The messenger stays until
// after the device so that it can report problems in its teardown, and the instance goes last.
VulkanContext::~VulkanContext() {
    if (device) {
        vkDeviceWaitIdle(device);
        savePipelineCache();
        if (pipelineCache) vkDestroyPipelineCache(device, pipelineCache, nullptr);
        if (pipelineLayout) vkDestroyPipelineLayout(device, pipelineLayout, nullptr);
        if (descriptorLayout) vkDestroyDescriptorSetLayout(device, descriptorLayout, nullptr);
        for (auto& [id, pool] : pools_) vkDestroyCommandPool(device, pool->pool, nullptr);
        vkDestroyDevice(device, nullptr);
    }
    if (messenger) {
        auto destroyMessenger = reinterpret_cast<PFN_vkDestroyDebugUtilsMessengerEXT>(
            vkGetInstanceProcAddr(instance, "vkDestroyDebugUtilsMessengerEXT"));
        if (destroyMessenger) destroyMessenger(instance, messenger, nullptr);
    }
    if (instance) vkDestroyInstance(instance, nullptr);
}

// Vulkan command pools must not be used by two threads at once, so each thread gets its own on
// first call and the same one afterwards. The lock protects the map, not the recording done with
// the pool.
std::shared_ptr<CommandPool> VulkanContext::threadPool() {
    const std::thread::id me = std::this_thread::get_id();
    std::lock_guard lock(poolsLock_);
    if (auto found = pools_.find(me); found != pools_.end()) return found->second;
    auto pool = std::make_shared<CommandPool>();
    pool->owner = me;
    VkCommandPoolCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
    // Transient tells the driver that the buffers are short-lived; the reset flag allows a single
    // buffer to be recorded again without resetting the whole pool.
    info.flags = VK_COMMAND_POOL_CREATE_TRANSIENT_BIT | VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
    info.queueFamilyIndex = queueFamily;
    // Nothing is stored on failure, so the thread's next call tries again.
    if (vkCreateCommandPool(device, &info, nullptr, &pool->pool) != VK_SUCCESS) return nullptr;
    // A thread id may come back for a new thread; it then inherits the pool, which is just as good.
    pools_.emplace(me, pool);
    return pool;
}

// Returns the first type that the resource allows and that has all required properties; extra
// properties do no harm. With allowed bits 0110, type 0 is skipped, and if type 1 lacks a required
// flag and type 2 has them all, the result is 2.
std::optional<uint32_t> VulkanContext::memoryType(uint32_t allowedTypes, VkMemoryPropertyFlags required) const {
    for (uint32_t i = 0; i < memory.memoryTypeCount; ++i)
        if ((allowedTypes & (1u << i)) && (memory.memoryTypes[i].propertyFlags & required) == required) return i;
    return std::nullopt;
}

// Vulkan demands that a queue be used by one thread at a time. Submitting, presenting and waiting
// all take the same lock, so work for this queue should come through these methods.
VkResult VulkanContext::submit(const VkSubmitInfo2& info, VkFence fence) {
    std::lock_guard lock(queueLock_);
    return vkQueueSubmit2(queue, 1, &info, fence);
}

VkResult VulkanContext::present(const VkPresentInfoKHR& info) {
    std::lock_guard lock(queueLock_);
    return vkQueuePresentKHR(queue, &info);
}

// The lock is held for the whole wait, so no other thread can submit through the context
// meanwhile, and the queue is empty when the wait ends. Other submitters are stalled for that
// long.
void VulkanContext::waitIdle() {
    std::lock_guard lock(queueLock_);
    vkQueueWaitIdle(queue);
}

// The naming function is loaded only when validation is on; without it, names are dropped here and
// callers need not check.
void VulkanContext::setName(VkObjectType type, uint64_t handle, const std::string& name) const {
    if (!setObjectName_) return;
    VkDebugUtilsObjectNameInfoEXT info{};
    info.sType = VK_STRUCTURE_TYPE_DEBUG_UTILS_OBJECT_NAME_INFO_EXT;
    info.objectType = type;
    info.objectHandle = handle;
    info.pObjectName = name.c_str();
    setObjectName_(device, &info);
}

}  // namespace sorvanne::platform::gpu

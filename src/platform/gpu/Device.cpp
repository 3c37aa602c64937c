/*
 * Turns descriptors into Vulkan images and samplers, and passes buffer and queue requests on with
 * the shared context. Textures and samplers store their own reference to that context beside their
 * handles. Requests that cannot be met come back as null, and a descriptor is checked against the
 * device's limits before an image is created from it.
 */
#include "platform/gpu/Device.h"

#include "platform/gpu/CommandQueue.h"
#include "platform/gpu/Native.h"

#include <algorithm>

namespace sorvanne::platform::gpu {
namespace {

VkSamplerAddressMode addressMode(SamplerAddressMode mode) {
    switch (mode) {
        case SamplerAddressMode::clampToEdge: return VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
        case SamplerAddressMode::repeat: return VK_SAMPLER_ADDRESS_MODE_REPEAT;
        case SamplerAddressMode::mirrorRepeat: return VK_SAMPLER_ADDRESS_MODE_MIRRORED_REPEAT;
    }
    // Reached only by a value outside the enum.
    return VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
}

VkFilter filter(SamplerFilter f) { return f == SamplerFilter::linear ? VK_FILTER_LINEAR : VK_FILTER_NEAREST; }

}  // namespace

std::shared_ptr<Device> Device::makeDefault(const Options& options) {
    auto context = VulkanContext::create(options.validation, options.instanceExtensions, options.cacheFolder);
    if (!context) return nullptr;
    return std::make_shared<Device>(std::move(context));
}

Device::Device(std::shared_ptr<VulkanContext> context) : context_(std::move(context)) {}
Device::~Device() = default;

const std::string& Device::name() const { return context_->name; }

int Device::validationErrorCount() const { return context_->validationErrors.load(); }
bool Device::validationEnabled() const { return context_->validation; }

std::shared_ptr<Buffer> Device::makeBuffer(int64_t length, StorageMode storage) {
    return createBuffer(context_, length, storage);
}

// Builds the image, its memory and a view in that order, each step needing the one before. A
// failure at any step returns null and drops the partly built Native.
std::shared_ptr<Texture> Device::makeTexture(const TextureDescriptor& descriptor) {
    const int largest = static_cast<int>(context_->properties.limits.maxImageDimension2D);
    // Checked up front because going past these limits is invalid use of Vulkan, not an error it
    // must report. The level count may not exceed a full chain: 1024 by 512 halves down to 1 by 1
    // in 11 levels. An arrayLength of 0 means a plain texture, and depth formats cannot be arrays.
    if (descriptor.width < 1 || descriptor.height < 1 || descriptor.width > largest || descriptor.height > largest ||
        descriptor.mipmapLevelCount < 1 ||
        descriptor.mipmapLevelCount > fullMipLevelCount(descriptor.width, descriptor.height) ||
        descriptor.arrayLength < 0 ||
        descriptor.arrayLength > static_cast<int>(context_->properties.limits.maxImageArrayLayers) ||
        (descriptor.arrayLength > 0 && isDepthFormat(descriptor.pixelFormat)))
        return nullptr;
    VkDevice device = context_->device;
    auto native = std::make_unique<Texture::Native>();
    native->context = context_;
    native->descriptor = descriptor;
    native->format = vulkanFormat(descriptor.pixelFormat);

    VkImageCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
    info.imageType = VK_IMAGE_TYPE_2D;
    info.format = native->format;
    info.extent = {static_cast<uint32_t>(descriptor.width), static_cast<uint32_t>(descriptor.height), 1};
    info.mipLevels = static_cast<uint32_t>(descriptor.mipmapLevelCount);
    // Vulkan needs at least one layer, so a plain texture with arrayLength 0 gets 1.
    const uint32_t layers = static_cast<uint32_t>(std::max(descriptor.arrayLength, 1));
    info.arrayLayers = layers;
    info.samples = VK_SAMPLE_COUNT_1_BIT;
    info.tiling = VK_IMAGE_TILING_OPTIMAL;
    const bool depth = isDepthFormat(descriptor.pixelFormat);
    const int usage = static_cast<int>(descriptor.usage);
    // Depth textures serve only as attachments here; they can be neither sampled nor copied.
    // Colour textures can always be both, and renderTarget adds drawing into them.
    if (depth) {
        info.usage = VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT;
        native->restingLayout = VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL;
    } else {
        info.usage = VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
        if (usage & static_cast<int>(TextureUsage::renderTarget)) info.usage |= VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
    }
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    // The image does not start in restingLayout: its contents are undefined and no transition is
    // recorded here, so the first use has to bring it into a proper layout.
    info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    if (vkCreateImage(device, &info, nullptr, &native->image) != VK_SUCCESS) {
        native->image = VK_NULL_HANDLE;
        return nullptr;
    }

    VkMemoryRequirements requirements;
    vkGetImageMemoryRequirements(device, native->image, &requirements);
    auto type = context_->memoryType(requirements.memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    // Without fitting device-local memory, any type the image accepts will do.
    if (!type) type = context_->memoryType(requirements.memoryTypeBits, 0);
    if (!type) return nullptr;
    VkMemoryAllocateInfo allocation{};
    allocation.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    allocation.allocationSize = requirements.size;
    allocation.memoryTypeIndex = *type;
    if (vkAllocateMemory(device, &allocation, nullptr, &native->memory) != VK_SUCCESS) {
        native->memory = VK_NULL_HANDLE;
        return nullptr;
    }
    if (vkBindImageMemory(device, native->image, native->memory, 0) != VK_SUCCESS) return nullptr;

    // A view may only be made once the image has memory bound to it.
    VkImageViewCreateInfo viewInfo{};
    viewInfo.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
    viewInfo.image = native->image;
    // The view type follows arrayLength, not the layer count: 0 and 1 both have one layer, but 1
    // still gives an array view, as a shader that samples an array expects.
    viewInfo.viewType = descriptor.arrayLength > 0 ? VK_IMAGE_VIEW_TYPE_2D_ARRAY : VK_IMAGE_VIEW_TYPE_2D;
    viewInfo.format = native->format;
    viewInfo.subresourceRange = {aspectOf(descriptor.pixelFormat), 0, info.mipLevels, 0, layers};
    if (vkCreateImageView(device, &viewInfo, nullptr, &native->view) != VK_SUCCESS) {
        native->view = VK_NULL_HANDLE;
        return nullptr;
    }

    return std::make_shared<Texture>(std::move(native));
}

std::shared_ptr<Sampler> Device::makeSampler(const SamplerDescriptor& descriptor) {
    VkSamplerCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO;
    info.magFilter = filter(descriptor.magFilter);
    info.minFilter = filter(descriptor.minFilter);
    // Vulkan has no mode for no mip filtering, so notMipmapped falls to nearest here and maxLod
    // below holds it to level 0.
    info.mipmapMode = descriptor.mipFilter == SamplerMipFilter::linear ? VK_SAMPLER_MIPMAP_MODE_LINEAR
                                                                       : VK_SAMPLER_MIPMAP_MODE_NEAREST;
    info.addressModeU = addressMode(descriptor.sAddressMode);
    info.addressModeV = addressMode(descriptor.tAddressMode);
    // Textures made here are two-dimensional, so the third coordinate has no wrapping to choose.
    info.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    const float largest = context_->properties.limits.maxSamplerAnisotropy;
    // Enabled only if the context allows it and more than 1 is asked for. The request is then cut
    // to the device's limit: 16 on a device that allows 8 gives 8.
    info.anisotropyEnable = context_->anisotropy && descriptor.maxAnisotropy > 1 ? VK_TRUE : VK_FALSE;
    info.maxAnisotropy = info.anisotropyEnable ? std::min(float(descriptor.maxAnisotropy), largest) : 1.0f;
    info.minLod = 0;
    // Without mip filtering only level 0 is read.
    info.maxLod = descriptor.mipFilter == SamplerMipFilter::notMipmapped ? 0.0f : VK_LOD_CLAMP_NONE;
    auto native = std::make_unique<Sampler::Native>();
    native->context = context_;
    if (vkCreateSampler(context_->device, &info, nullptr, &native->sampler) != VK_SUCCESS) {
        native->sampler = VK_NULL_HANDLE;
        return nullptr;
    }
    return std::make_shared<Sampler>(std::move(native), descriptor);
}

std::shared_ptr<CommandQueue> Device::makeCommandQueue(int maxCommandBufferCount, const std::string& label) {
    // A count below 1 is raised to 1 by the queue's constructor.
    return std::make_shared<CommandQueue>(context_, maxCommandBufferCount, label);
}

}  // namespace sorvanne::platform::gpu

/*
 * Creates Vulkan buffers, each with a memory allocation of its own, and releases them.
 * createBuffer fills a Native step by step; when a step fails it returns null, and Native's
 * destructor frees whatever exists by then. Shared storage is mapped once at creation and stays
 * mapped until that destructor runs.
 */
#include "platform/gpu/Buffer.h"

#include "platform/gpu/Native.h"

namespace sorvanne::platform::gpu {

Buffer::Native::~Native() {
    if (mapped) vkUnmapMemory(context->device, memory);
    // The buffer goes before the memory it is bound to. Null handles are skipped, so a half-built
    // Native can be destroyed too.
    if (buffer) vkDestroyBuffer(context->device, buffer, nullptr);
    if (memory) vkFreeMemory(context->device, memory, nullptr);
}

Buffer::Buffer(std::unique_ptr<Native> native) : native_(std::move(native)) {}
Buffer::~Buffer() = default;

int64_t Buffer::length() const { return native_->length; }
void* Buffer::contents() const { return native_->mapped; }
const std::string& Buffer::label() const { return native_->label; }

void Buffer::setLabel(const std::string& label) {
    native_->label = label;
    native_->context->setName(VK_OBJECT_TYPE_BUFFER, reinterpret_cast<uint64_t>(native_->buffer), label);
}

std::shared_ptr<Buffer> createBuffer(const std::shared_ptr<VulkanContext>& context, int64_t length, StorageMode storage) {
    if (length <= 0) return nullptr;
    auto native = std::make_unique<Buffer::Native>();
    // Shared ownership of the context, whose device the destructor still needs.
    native->context = context;
    native->length = length;

    VkBufferCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
    info.size = static_cast<VkDeviceSize>(length);
    info.usage = VK_BUFFER_USAGE_VERTEX_BUFFER_BIT | VK_BUFFER_USAGE_INDEX_BUFFER_BIT |
                 VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT | VK_BUFFER_USAGE_STORAGE_BUFFER_BIT |
                 VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT;
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    if (vkCreateBuffer(context->device, &info, nullptr, &native->buffer) != VK_SUCCESS) {
        // After a failure the handle's value cannot be relied on; null keeps the destructor from
        // destroying it.
        native->buffer = VK_NULL_HANDLE;
        return nullptr;
    }

    VkMemoryRequirements requirements;
    vkGetBufferMemoryRequirements(context->device, native->buffer, &requirements);
    // Coherent memory lets the CPU write through the mapping without explicit flushes.
    const VkMemoryPropertyFlags wanted = storage == StorageMode::shared
                                             ? VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT
                                             : VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
    const auto type = context->memoryType(requirements.memoryTypeBits, wanted);
    if (!type) return nullptr;
    VkMemoryAllocateInfo allocation{};
    allocation.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    // Vulkan may require more than the length asked for; length() still reports the requested one.
    allocation.allocationSize = requirements.size;
    allocation.memoryTypeIndex = *type;
    if (vkAllocateMemory(context->device, &allocation, nullptr, &native->memory) != VK_SUCCESS) {
        native->memory = VK_NULL_HANDLE;
        return nullptr;
    }
    if (vkBindBufferMemory(context->device, native->buffer, native->memory, 0) != VK_SUCCESS) return nullptr;
    if (storage == StorageMode::shared &&
        vkMapMemory(context->device, native->memory, 0, VK_WHOLE_SIZE, 0, &native->mapped) != VK_SUCCESS) {
        native->mapped = nullptr;
        return nullptr;
    }
    return std::make_shared<Buffer>(std::move(native));
}

}  // namespace sorvanne::platform::gpu

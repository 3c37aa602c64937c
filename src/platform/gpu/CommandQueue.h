#pragma once

#include <memory>
#include <string>

namespace sorvanne::platform::gpu {

class CommandBuffer;
class VulkanContext;

// Hands out command buffers. Every queue of a device submits to the device's one hardware queue,
// in commit order.
class CommandQueue {
public:
    struct Slots;
    CommandQueue(std::shared_ptr<VulkanContext> context, int maxCommandBufferCount, std::string label);
    ~CommandQueue();
    CommandQueue(const CommandQueue&) = delete;
    CommandQueue& operator=(const CommandQueue&) = delete;

    // A new command buffer for the calling thread; it must be encoded and committed on that thread.
    // Blocks while maxCommandBufferCount buffers of this queue are still unfinished. None when the
    // device cannot make one.
    std::shared_ptr<CommandBuffer> commandBuffer();

    const std::string& label() const { return label_; }

private:
    std::shared_ptr<VulkanContext> context_;
    std::shared_ptr<Slots> slots_;
    std::string label_;
};

}  // namespace sorvanne::platform::gpu

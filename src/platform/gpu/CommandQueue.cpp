/*
 * Caps a queue's unfinished command buffers: commandBuffer takes a slot, waiting while none is
 * free, and Native::finish returns it through Slots::release.
 */
#include "platform/gpu/CommandQueue.h"

#include "platform/gpu/Native.h"

#include <algorithm>

namespace sorvanne::platform::gpu {

void CommandQueue::Slots::release() {
    {
        std::lock_guard guard(lock);
        --inUse;
    }
    freed.notify_one();
}

CommandQueue::CommandQueue(std::shared_ptr<VulkanContext> context, int maxCommandBufferCount, std::string label)
    : context_(std::move(context)), slots_(std::make_shared<Slots>()), label_(std::move(label)) {
    // At least one, or commandBuffer would wait forever.
    slots_->max = std::max(1, maxCommandBufferCount);
}

CommandQueue::~CommandQueue() = default;

std::shared_ptr<CommandBuffer> CommandQueue::commandBuffer() {
    {
        std::unique_lock guard(slots_->lock);
        slots_->freed.wait(guard, [&] { return slots_->inUse < slots_->max; });
        ++slots_->inUse;
    }
    auto made = createCommandBuffer(context_, slots_);
    // On success the buffer itself carries the slot until it finishes.
    if (!made) slots_->release();
    return made;
}

}  // namespace sorvanne::platform::gpu

#include "platform/gpu/CommandBuffer.h"

#include "platform/gpu/BlitEncoder.h"
#include "platform/gpu/Native.h"

namespace sorvanne::platform::gpu {

void CommandBuffer::Native::finish(CommandBuffer::Status final) {
    status = final;
    retained.clear();
    if (slots) {
        slots->release();
        slots.reset();
    }
}

CommandBuffer::Native::~Native() {
    if (status == CommandBuffer::Status::committed) {
        const VkResult waited = vkWaitForFences(context->device, 1, &fence, VK_TRUE, UINT64_MAX);
        finish(waited == VK_SUCCESS ? CommandBuffer::Status::completed : CommandBuffer::Status::error);
    } else {
        finish(status);
    }
    if (commandBuffer) {
        std::lock_guard guard(pool->lock);
        if (std::this_thread::get_id() == pool->owner)
            vkFreeCommandBuffers(context->device, pool->pool, 1, &commandBuffer);
        else
            pool->released.push_back(commandBuffer);
    }
    if (fence) vkDestroyFence(context->device, fence, nullptr);
}

CommandBuffer::CommandBuffer(std::unique_ptr<Native> native) : native_(std::move(native)) {}
CommandBuffer::~CommandBuffer() = default;

BlitEncoder& CommandBuffer::makeBlitCommandEncoder() {
    if (native_->encoder && !native_->encoder->isEnded()) native_->encoder->endEncoding();
    native_->encoder = std::make_unique<BlitEncoder>(*this);
    return *native_->encoder;
}

void CommandBuffer::commit() {
    if (native_->status != Status::notEnqueued) return;
    if (native_->encoder && !native_->encoder->isEnded()) native_->encoder->endEncoding();
    if (vkEndCommandBuffer(native_->commandBuffer) != VK_SUCCESS) {
        native_->finish(Status::error);
        return;
    }
    VkCommandBufferSubmitInfo commandInfo{};
    commandInfo.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_SUBMIT_INFO;
    commandInfo.commandBuffer = native_->commandBuffer;
    VkSubmitInfo2 submit{};
    submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO_2;
    submit.commandBufferInfoCount = 1;
    submit.pCommandBufferInfos = &commandInfo;
    if (native_->context->submit(submit, native_->fence) != VK_SUCCESS) {
        native_->finish(Status::error);
        return;
    }
    native_->status = Status::committed;
}

void CommandBuffer::waitUntilCompleted() {
    if (native_->status != Status::committed) return;
    const VkResult waited = vkWaitForFences(native_->context->device, 1, &native_->fence, VK_TRUE, UINT64_MAX);
    native_->finish(waited == VK_SUCCESS ? Status::completed : Status::error);
}

CommandBuffer::Status CommandBuffer::status() const { return native_->status; }

std::shared_ptr<CommandBuffer> createCommandBuffer(const std::shared_ptr<VulkanContext>& context,
                                                   std::shared_ptr<CommandQueue::Slots> slots) {
    auto pool = context->threadPool();
    if (!pool) return nullptr;
    auto native = std::make_unique<CommandBuffer::Native>();
    native->context = context;
    native->pool = pool;
    {
        std::lock_guard guard(pool->lock);
        if (!pool->released.empty()) {
            vkFreeCommandBuffers(context->device, pool->pool, static_cast<uint32_t>(pool->released.size()),
                                 pool->released.data());
            pool->released.clear();
        }
        VkCommandBufferAllocateInfo allocation{};
        allocation.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
        allocation.commandPool = pool->pool;
        allocation.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
        allocation.commandBufferCount = 1;
        if (vkAllocateCommandBuffers(context->device, &allocation, &native->commandBuffer) != VK_SUCCESS) {
            native->commandBuffer = VK_NULL_HANDLE;
            return nullptr;
        }
    }
    VkFenceCreateInfo fenceInfo{};
    fenceInfo.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
    if (vkCreateFence(context->device, &fenceInfo, nullptr, &native->fence) != VK_SUCCESS) {
        native->fence = VK_NULL_HANDLE;
        return nullptr;
    }
    VkCommandBufferBeginInfo begin{};
    begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    if (vkBeginCommandBuffer(native->commandBuffer, &begin) != VK_SUCCESS) return nullptr;
    // Attached last, so a failure above leaves the caller's slot for the caller to give back.
    native->slots = std::move(slots);
    return std::make_shared<CommandBuffer>(std::move(native));
}

bool submitNow(const std::shared_ptr<VulkanContext>& context, const std::function<void(CommandBuffer&)>& record) {
    const auto commandBuffer = createCommandBuffer(context, nullptr);
    if (!commandBuffer) return false;
    record(*commandBuffer);
    commandBuffer->commit();
    commandBuffer->waitUntilCompleted();
    return commandBuffer->status() == CommandBuffer::Status::completed;
}

}  // namespace sorvanne::platform::gpu

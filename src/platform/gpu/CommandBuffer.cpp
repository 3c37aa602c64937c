/*
 * Records GPU work into one-time Vulkan command buffers, submits it and settles its outcome.
 * createCommandBuffer opens the recording, encoders fill it, and commit closes it and submits it
 * with a fence. waitUntilCompleted blocks on that fence and hands the result to Native::finish,
 * which reads the timings, drops the kept resources, returns the queue slot and runs the handlers.
 * A buffer with handlers also goes to a watcher thread, so finish can be reached from several
 * threads and lets only the first one through.
 */
#include "platform/gpu/CommandBuffer.h"

#include "platform/gpu/BlitEncoder.h"
#include "platform/gpu/Native.h"
#include "platform/gpu/SwapchainNative.h"

#include <condition_variable>
#include <deque>

namespace sorvanne::platform::gpu {
namespace {

// Waits for committed work that nobody waits for, so completed handlers run. One thread for the
// process, left running until exit.
class CompletionWatcher {
public:
    static CompletionWatcher& shared() {
        // Never deleted, so the detached thread cannot touch a destroyed object while the process
        // exits.
        static CompletionWatcher* watcher = new CompletionWatcher();
        return *watcher;
    }
    void watch(std::shared_ptr<CommandBuffer> commandBuffer) {
        {
            std::lock_guard guard(lock_);
            queue_.push_back(std::move(commandBuffer));
        }
        wake_.notify_one();
    }

private:
    CompletionWatcher() { std::thread([this] { run(); }).detach(); }
    void run() {
        for (;;) {
            // Declared inside the loop so the reference is dropped after each wait. If it was the
            // last one, the buffer is destroyed on this thread, a case ~Native handles by checking
            // the pool's owner.
            std::shared_ptr<CommandBuffer> next;
            {
                std::unique_lock guard(lock_);
                wake_.wait(guard, [&] { return !queue_.empty(); });
                next = std::move(queue_.front());
                queue_.pop_front();
            }
            next->waitUntilCompleted();
        }
    }
    std::mutex lock_;
    std::condition_variable wake_;
    std::deque<std::shared_ptr<CommandBuffer>> queue_;
};

// Queries 0 and 1 bracket the whole buffer; pass i uses 2 + 2i and 3 + 2i, so pass 1 has 4 and 5.
constexpr uint32_t kQueryCount = 2 + 2 * kTimedPassCount;

// A start waits for nothing; an end for all work recorded before it.
void writeTimestamp(CommandBuffer::Native& n, uint32_t query, bool start) {
    // Null when the device has no timestamps or the pool could not be made; the work then runs
    // untimed.
    if (n.timestamps)
        vkCmdWriteTimestamp2(n.commandBuffer,
                             start ? VK_PIPELINE_STAGE_2_TOP_OF_PIPE_BIT : VK_PIPELINE_STAGE_2_BOTTOM_OF_PIPE_BIT,
                             n.timestamps, query);
}

}  // namespace

void CommandBuffer::Native::endEncoders() {
    if (encoder && !encoder->isEnded()) encoder->endEncoding();
    if (renderEncoder && !renderEncoder->isEnded()) renderEncoder->endEncoding();
}

void CommandBuffer::Native::finish(CommandBuffer::Status final, CommandBuffer& owner) {
    std::lock_guard guard(finishLock);
    if (status == CommandBuffer::Status::completed || status == CommandBuffer::Status::error) return;
    if (final == CommandBuffer::Status::completed && timestamps) {
        // Asks only for queries in use: without a wait flag, one unwritten query makes the call
        // return VK_NOT_READY, and all times would be lost. Two passes give a count of 6.
        const uint32_t count = 2 + 2 * static_cast<uint32_t>(passLabels.size());
        std::vector<uint64_t> ticks(count, 0);
        if (vkGetQueryPoolResults(context->device, timestamps, 0, count, ticks.size() * sizeof(uint64_t), ticks.data(),
                                  sizeof(uint64_t), VK_QUERY_RESULT_64_BIT) == VK_SUCCESS) {
            // timestampPeriod is nanoseconds per tick, so at 10 a pass of 200000 ticks took 0.002
            // seconds.
            const double period = context->properties.limits.timestampPeriod * 1e-9;
            gpuStart = double(ticks[0]) * period;
            gpuEnd = double(ticks[1]) * period;
            for (size_t i = 0; i < passLabels.size(); ++i)
                passTimes.push_back({passLabels[i], double(ticks[3 + 2 * i] - ticks[2 + 2 * i]) * period});
        }
    }
    // Set before the handlers run: a handler sees the final status, and a waitUntilCompleted
    // called from one returns at once instead of taking finishLock a second time.
    status = final;
    retained.clear();
    uniformChunks.clear();
    // Null for submitNow. Giving the slot back can wake a thread blocked in
    // CommandQueue::commandBuffer.
    if (slots) {
        slots->release();
        slots.reset();
    }
    for (auto& handler : completedHandlers) handler(owner);
    completedHandlers.clear();
}

// False when the pass is not timed, for want of timestamps or of free queries. Call endTimedPass
// only after a true result, since it closes whichever label was added last.
bool CommandBuffer::Native::beginTimedPass(const std::string& label) {
    if (!timestamps || passLabels.size() >= kTimedPassCount) return false;
    writeTimestamp(*this, 2 + 2 * static_cast<uint32_t>(passLabels.size()), true);
    passLabels.push_back(label);
    return true;
}

void CommandBuffer::Native::endTimedPass() {
    writeTimestamp(*this, 2 + 2 * static_cast<uint32_t>(passLabels.size() - 1) + 1, false);
}

// Hands out the next aligned piece of the newest chunk. The buffer pointer stays valid until
// finish clears the chunks; a failed chunk leaves the offset as it was.
std::optional<std::pair<Buffer*, int64_t>> CommandBuffer::Native::allocateUniform(int64_t length) {
    const int64_t align = std::max<int64_t>(16, context->properties.limits.minUniformBufferOffsetAlignment);
    // Rounds up to the alignment: at 256, an offset of 300 becomes 512, and 64 bytes there move
    // uniformOffset to 576.
    int64_t offset = (uniformOffset + align - 1) / align * align;
    // A full chunk stays in the list, because commands already recorded may still read from it. A
    // request above kUniformChunkSize gets a chunk of its own length.
    if (uniformChunks.empty() || offset + length > uniformChunks.back()->length()) {
        auto chunk = createBuffer(context, std::max<int64_t>(kUniformChunkSize, length), StorageMode::shared);
        if (!chunk) return std::nullopt;
        uniformChunks.push_back(std::move(chunk));
        offset = 0;
    }
    uniformOffset = offset + length;
    return std::pair(uniformChunks.back().get(), offset);
}

CommandBuffer::Native::~Native() {
    if (commandBuffer) {
        std::lock_guard guard(pool->lock);
        // Vulkan wants one thread at a time in a pool, and recording uses the pool without taking
        // this lock. So only the owner frees directly; other threads park the handle for
        // createCommandBuffer to free.
        if (std::this_thread::get_id() == pool->owner)
            vkFreeCommandBuffers(context->device, pool->pool, 1, &commandBuffer);
        else
            pool->released.push_back(commandBuffer);
    }
    if (fence) vkDestroyFence(context->device, fence, nullptr);
    if (timestamps) vkDestroyQueryPool(context->device, timestamps, nullptr);
}

CommandBuffer::CommandBuffer(std::unique_ptr<Native> native) : native_(std::move(native)) {}

CommandBuffer::~CommandBuffer() {
    // Committed work that nobody waited for still holds its resources until the GPU is done.
    if (native_->status == Status::committed) {
        waitUntilCompleted();
    } else {
        native_->endEncoders();
        // Work that was never committed ends as an error, so its slot is returned and its handlers
        // still run. For a buffer already settled, finish does nothing.
        native_->finish(native_->status == Status::notEnqueued ? Status::error : native_->status.load(), *this);
    }
}

BlitEncoder& CommandBuffer::makeBlitCommandEncoder() {
    native_->endEncoders();
    // Replaces the previous blit encoder, so a reference to that one is no longer valid. Render
    // encoders are replaced the same way.
    native_->encoder = std::make_unique<BlitEncoder>(*this);
    return *native_->encoder;
}

RenderEncoder& CommandBuffer::makeRenderCommandEncoder(const RenderPassDescriptor& descriptor) {
    native_->endEncoders();
    native_->renderEncoder = std::make_unique<RenderEncoder>(*this, descriptor);
    return *native_->renderEncoder;
}

void CommandBuffer::addCompletedHandler(std::function<void(CommandBuffer&)> handler) {
    // Add handlers before commit, which hands the buffer to the watcher only if the list is not
    // empty by then. The list is changed here without a lock.
    native_->completedHandlers.push_back(std::move(handler));
}

void CommandBuffer::present(const std::shared_ptr<Drawable>& drawable) { native_->drawable = drawable; }

void CommandBuffer::commit() {
    if (native_->status != Status::notEnqueued) return;
    // Taken out here: a drawable that is not presented goes back unseen when this ends.
    const std::shared_ptr<Drawable> drawable = std::move(native_->drawable);
    native_->endEncoders();
    // Query 1 closes the whole buffer's time, so it comes after the last encoder has ended and
    // before recording is closed.
    writeTimestamp(*native_, 1, false);
    if (vkEndCommandBuffer(native_->commandBuffer) != VK_SUCCESS) {
        native_->finish(Status::error, *this);
        return;
    }
    VkCommandBufferSubmitInfo commandInfo{};
    commandInfo.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_SUBMIT_INFO;
    commandInfo.commandBuffer = native_->commandBuffer;
    VkSubmitInfo2 submit{};
    submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO_2;
    submit.commandBufferInfoCount = 1;
    submit.pCommandBufferInfos = &commandInfo;
    // Declared outside the branch because submit keeps pointers to them until the call below.
    // Without a drawable both semaphore counts stay 0.
    VkSemaphoreSubmitInfo wait{}, signal{};
    if (drawable) {
        wait.sType = signal.sType = VK_STRUCTURE_TYPE_SEMAPHORE_SUBMIT_INFO;
        wait.semaphore = drawable->native().acquired;
        signal.semaphore = drawable->native().rendered;
        // The image is first touched by the target's barrier at colour output; the presentation
        // waits for everything.
        wait.stageMask = VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT;
        signal.stageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
        submit.waitSemaphoreInfoCount = submit.signalSemaphoreInfoCount = 1;
        submit.pWaitSemaphoreInfos = &wait;
        submit.pSignalSemaphoreInfos = &signal;
    }
    if (native_->context->submit(submit, native_->fence) != VK_SUCCESS) {
        native_->finish(Status::error, *this);
        return;
    }
    // Only after a successful submit, which is what signals the semaphore the presentation depends
    // on.
    if (drawable) drawable->native().present();
    // Must precede the handover: waitUntilCompleted returns at once for any status but committed,
    // so the watcher would otherwise drop the buffer without running its handlers.
    native_->status = Status::committed;
    if (!native_->completedHandlers.empty()) CompletionWatcher::shared().watch(shared_from_this());
}

void CommandBuffer::waitUntilCompleted() {
    if (native_->status != Status::committed) return;
    // No timeout. Several threads may wait on the fence together; finish sorts out who settles the
    // buffer. A failed wait, such as a lost device, ends as an error.
    const VkResult waited = vkWaitForFences(native_->context->device, 1, &native_->fence, VK_TRUE, UINT64_MAX);
    native_->finish(waited == VK_SUCCESS ? Status::completed : Status::error, *this);
}

CommandBuffer::Status CommandBuffer::status() const { return native_->status; }
double CommandBuffer::gpuStartTime() const { return native_->gpuStart; }
double CommandBuffer::gpuEndTime() const { return native_->gpuEnd; }
const std::vector<CommandBuffer::PassTime>& CommandBuffer::passTimes() const { return native_->passTimes; }

std::shared_ptr<CommandBuffer> createCommandBuffer(const std::shared_ptr<VulkanContext>& context,
                                                   std::shared_ptr<CommandQueue::Slots> slots) {
    auto pool = context->threadPool();
    if (!pool) return nullptr;
    auto native = std::make_unique<CommandBuffer::Native>();
    native->context = context;
    native->pool = pool;
    {
        std::lock_guard guard(pool->lock);
        // Frees the handles that ~Native parked from other threads before allocating a new one.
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
            // Keeps ~Native from freeing a handle that was never allocated; the fence below is
            // reset for the same reason.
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
    if (context->timestampsSupported) {
        VkQueryPoolCreateInfo queryInfo{};
        queryInfo.sType = VK_STRUCTURE_TYPE_QUERY_POOL_CREATE_INFO;
        queryInfo.queryType = VK_QUERY_TYPE_TIMESTAMP;
        queryInfo.queryCount = kQueryCount;
        // Timing is optional, so a failure here does not fail the command buffer.
        if (vkCreateQueryPool(context->device, &queryInfo, nullptr, &native->timestamps) != VK_SUCCESS)
            native->timestamps = VK_NULL_HANDLE;
    }
    VkCommandBufferBeginInfo begin{};
    begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    if (vkBeginCommandBuffer(native->commandBuffer, &begin) != VK_SUCCESS) return nullptr;
    if (native->timestamps) {
        // Queries must be reset before they are written, so this is recorded ahead of the first
        // timestamp.
        vkCmdResetQueryPool(native->commandBuffer, native->timestamps, 0, kQueryCount);
        writeTimestamp(*native, 0, true);
    }
    // Attached last, so a failure above leaves the caller's slot for the caller to give back.
    native->slots = std::move(slots);
    return std::make_shared<CommandBuffer>(std::move(native));
}

bool submitNow(const std::shared_ptr<VulkanContext>& context, const std::function<void(CommandBuffer&)>& record) {
    // Without slots the buffer counts against no queue's limit and cannot block waiting for one.
    const auto commandBuffer = createCommandBuffer(context, nullptr);
    if (!commandBuffer) return false;
    record(*commandBuffer);
    commandBuffer->commit();
    commandBuffer->waitUntilCompleted();
    return commandBuffer->status() == CommandBuffer::Status::completed;
}

}  // namespace sorvanne::platform::gpu

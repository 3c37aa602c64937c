#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace sorvanne::platform::gpu {

class BlitEncoder;
class Drawable;
class RenderEncoder;
struct RenderPassDescriptor;

// One batch of GPU work. Resources that encoders use are kept alive until the work has completed.
class CommandBuffer : public std::enable_shared_from_this<CommandBuffer> {
public:
    enum class Status { notEnqueued, committed, completed, error };
    struct PassTime {
        std::string label;
        double seconds = 0;
    };

    struct Native;
    explicit CommandBuffer(std::unique_ptr<Native> native);
    ~CommandBuffer();  // waits for committed work that nobody waited for
    CommandBuffer(const CommandBuffer&) = delete;
    CommandBuffer& operator=(const CommandBuffer&) = delete;

    // One encoder at a time; making the next one or committing ends the current one.
    BlitEncoder& makeBlitCommandEncoder();
    RenderEncoder& makeRenderCommandEncoder(const RenderPassDescriptor& descriptor);

    // Runs once the GPU has finished (or failed) the work, on whichever thread notices first: the
    // one waiting for it, or a watcher thread when nobody waits. Only store results there.
    void addCompletedHandler(std::function<void(CommandBuffer&)> handler);
    // Shows the drawable once the work is done: the work waits for the drawable's image, and
    // commit queues the presentation right after it.
    void present(const std::shared_ptr<Drawable>& drawable);
    void commit();
    void waitUntilCompleted();
    Status status() const;
    // Seconds on the GPU's clock when the work began and ended; valid once completed.
    double gpuStartTime() const;
    double gpuEndTime() const;
    // GPU time of each render pass, barriers included, in encoding order; valid once completed,
    // empty where the device has no timestamps.
    const std::vector<PassTime>& passTimes() const;

    Native& native() const { return *native_; }

private:
    std::unique_ptr<Native> native_;
};

}  // namespace sorvanne::platform::gpu

#pragma once

#include <memory>

namespace sorvanne::platform::gpu {

class BlitEncoder;

// One batch of GPU work. Resources that encoders use are kept alive until the work has completed.
class CommandBuffer {
public:
    enum class Status { notEnqueued, committed, completed, error };

    struct Native;
    explicit CommandBuffer(std::unique_ptr<Native> native);
    ~CommandBuffer();  // waits for committed work that nobody waited for
    CommandBuffer(const CommandBuffer&) = delete;
    CommandBuffer& operator=(const CommandBuffer&) = delete;

    // One encoder at a time; end it before making the next one or committing.
    BlitEncoder& makeBlitCommandEncoder();

    void commit();
    void waitUntilCompleted();
    Status status() const;

    Native& native() const { return *native_; }

private:
    std::unique_ptr<Native> native_;
};

}  // namespace sorvanne::platform::gpu

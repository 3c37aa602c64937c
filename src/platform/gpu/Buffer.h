#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace sorvanne::platform::gpu {

enum class StorageMode {
    shared,      // visible to the CPU and the GPU, mapped for the buffer's whole life
    gpuPrivate,  // GPU memory only; filled by blits
};

// A GPU buffer usable as vertex, index, uniform and storage data and as a blit source or target.
class Buffer {
public:
    struct Native;
    explicit Buffer(std::unique_ptr<Native> native);
    ~Buffer();
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;

    int64_t length() const;
    // The CPU address of shared storage; null for private storage.
    void* contents() const;
    const std::string& label() const;
    void setLabel(const std::string& label);

    Native& native() const { return *native_; }

private:
    std::unique_ptr<Native> native_;
};

}  // namespace sorvanne::platform::gpu

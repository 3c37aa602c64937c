#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>

namespace sorvanne::platform {

// A regular file mapped read-only: its pages are read only where they are touched, so a large bank
// costs nothing until a sound in it is decoded.
class MappedFile {
public:
    // None when the file cannot be opened, is not a regular file, or cannot be mapped.
    static std::shared_ptr<const MappedFile> open(const std::filesystem::path& path);

    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    std::span<const uint8_t> bytes() const { return {data_, size_}; }

private:
    MappedFile(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    const uint8_t* data_;
    size_t size_;
};

}  // namespace sorvanne::platform

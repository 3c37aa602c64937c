#pragma once

// Internal to the gpu module: compiled shaders and the pipeline cache kept between runs.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace sorvanne::platform::gpu {

// Files under one folder, each holding the full key it was written for and a checksum of its
// payload, so a damaged, truncated or foreign file reads as absent and is simply written again;
// so does anything but a regular file of at most 256 MiB in an entry's place. Links, FIFOs and
// devices anywhere in the folder are removed when the cache is opened.
// Several processes may share the folder: a file appears whole or not at all.
class DiskCache {
public:
    explicit DiskCache(std::filesystem::path folder);

    // The payload stored under this key; none when there is no intact entry for exactly this key.
    std::optional<std::vector<uint8_t>> read(const std::string& kind, const std::string& key) const;
    // False when the folder cannot be written; the cache is then just slower, never wrong.
    bool write(const std::string& kind, const std::string& key, const std::vector<uint8_t>& payload) const;

    // Where the entry of this key lives.
    std::filesystem::path file(const std::string& kind, const std::string& key) const;
    const std::filesystem::path& folder() const { return folder_; }

private:
    std::filesystem::path folder_;
};

// 64-bit FNV-1a.
uint64_t fnv1a(const void* bytes, size_t length, uint64_t seed = 0xcbf29ce484222325ull);

}  // namespace sorvanne::platform::gpu

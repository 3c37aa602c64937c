#pragma once

#include "platform/image/Image.h"
#include "platform/image/PNG.h"

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

namespace sorvanne {

namespace platform::gpu {
class CommandQueue;
class Device;
class Texture;
}  // namespace platform::gpu

// Turns images into GPU textures once per key, from any thread: decode, dilation of transparent
// texels, CPU mip chain, one staged upload. Failures are remembered too and never retried.
class TextureCache {
public:
    using Image = platform::Image;
    using Texture = platform::gpu::Texture;

    // Throws Error when the device will not make the upload queue or the white texture.
    explicit TextureCache(std::shared_ptr<platform::gpu::Device> device);
    ~TextureCache();
    TextureCache(const TextureCache&) = delete;
    TextureCache& operator=(const TextureCache&) = delete;

    // The texture for `key` (with "|alfa" appended when `alpha`). `data` is called at most once
    // per cache key, outside the lock; other threads asking for the key meanwhile wait and share
    // the result. With `alpha` the image is dilated and its mips are alpha-weighted.
    std::shared_ptr<Texture> texture(const std::string& key, bool alpha,
                                     const std::function<std::optional<std::vector<uint8_t>>()>& data);
    // Keyed by the file's path; the file is read only when the cache needs it.
    std::shared_ptr<Texture> texture(const std::filesystem::path& file, bool alpha);

    // None for bytes that are not a PNG, or that the reader refuses before taking memory
    // (platform::PNG::decode); `why`, when given, then says why, starting "byte <offset>: ".
    static std::optional<Image> decodePNG(std::span<const uint8_t> bytes, std::string* why = nullptr);
    // Gives texels with alpha ≤ 8 the mean colour of their filled 3 × 3 neighbours (wrapping at the
    // edges), one ring per pass; alpha never changes.
    static void dilate(Image& image, int passes);
    // RGBA8 sRGB with a full mip chain computed on the CPU, uploaded and waited for. None on failure.
    std::shared_ptr<Texture> upload(const Image& image, const std::string& label, bool alphaWeighted);

    // 1 × 1 opaque white: what renderers bind when a draw has no texture.
    const std::shared_ptr<Texture>& white() const { return white_; }
    int64_t bytesResident() const;
    // Keys ever requested, failures included.
    int entryCount() const;

private:
    struct Entry {
        std::shared_ptr<Texture> texture;
        bool loading = true;
    };

    std::shared_ptr<platform::gpu::Device> device_;
    std::shared_ptr<platform::gpu::CommandQueue> queue_;
    std::unordered_map<std::string, std::shared_ptr<Entry>> entries_;
    mutable std::mutex lock_;
    std::condition_variable loaded_;
    std::shared_ptr<Texture> white_;
    int64_t bytesResident_ = 0;
};

}  // namespace sorvanne

/*
 * Loads PNG textures once per key and keeps them on the GPU with a full mip chain. The first
 * thread to ask for a key enters it in the table, then decodes and uploads outside the lock, while
 * others asking for that key wait for its result. Failures stay in the table as null textures, so
 * they are not tried again. For alpha textures, colour is first spread into the empty texels and
 * the mips are weighted by alpha, which keeps hidden colours from showing at the edges.
 */
#include "render/TextureCache.h"
#include "core/FileRead.h"

#include "core/Error.h"
#include "core/Warn.h"
#include "platform/gpu/BlitEncoder.h"
#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/CommandQueue.h"
#include "platform/gpu/Device.h"
#include "platform/gpu/Texture.h"
#include "platform/image/PNG.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

namespace sorvanne {
namespace {

namespace gpu = platform::gpu;

// The highest alpha dilate still treats as empty: 8 is empty, 9 is filled.
constexpr uint8_t kEmptyAlpha = 8;

// The next level down: each texel combines a 2 × 2 block, repeating the last column or row of odd sizes.
TextureCache::Image halve(const TextureCache::Image& above, bool alphaWeighted) {
    TextureCache::Image level;
    // The minimum of 1 lets a long image go on shrinking on its other side: 4 × 1, 2 × 1, 1 × 1.
    level.width = std::max(1, above.width / 2);
    level.height = std::max(1, above.height / 2);
    level.rgba.resize(size_t(level.width) * size_t(level.height) * 4);
    auto texel = [&](int x, int y) { return &above.rgba[(size_t(y) * size_t(above.width) + size_t(x)) * 4]; };
    for (int y = 0; y < level.height; ++y) {
        // With a height of 1 both rows are row 0, so its texels count twice and the sum still has
        // four parts.
        const int y0 = std::min(2 * y, above.height - 1), y1 = std::min(2 * y + 1, above.height - 1);
        for (int x = 0; x < level.width; ++x) {
            const int x0 = std::min(2 * x, above.width - 1), x1 = std::min(2 * x + 1, above.width - 1);
            const uint8_t* source[4] = {texel(x0, y0), texel(x1, y0), texel(x0, y1), texel(x1, y1)};
            uint32_t alpha = 0;
            for (const uint8_t* s : source) alpha += s[3];
            uint8_t* out = &level.rgba[(size_t(y) * size_t(level.width) + size_t(x)) * 4];
            for (int c = 0; c < 3; ++c) {
                uint32_t sum = 0;
                // Weighting keeps clear texels out of the colour: one red 200 at alpha 255 beside
                // three clear blacks stays 200, where a plain average gives 50. A block with no
                // alpha at all takes the plain average, which avoids dividing by zero.
                if (alphaWeighted && alpha > 0) {
                    for (const uint8_t* s : source) sum += uint32_t(s[c]) * s[3];
                    out[c] = static_cast<uint8_t>((sum + alpha / 2) / alpha);
                } else {
                    for (const uint8_t* s : source) sum += s[c];
                    out[c] = static_cast<uint8_t>((sum + 2) / 4);
                }
            }
            out[3] = static_cast<uint8_t>((alpha + 2) / 4);
        }
    }
    return level;
}

}  // namespace

// Throws when the queue or the white texture cannot be made, so upload can use queue_ without
// testing it.
TextureCache::TextureCache(std::shared_ptr<gpu::Device> device) : device_(std::move(device)) {
    queue_ = device_->makeCommandQueue(256, "subidas de texturas");
    white_ = device_->makeTexture({gpu::PixelFormat::rgba8UnormSrgb, 1, 1, 1});
    const uint8_t whiteTexel[4] = {255, 255, 255, 255};
    if (!queue_ || !white_ || !white_->replace(0, whiteTexel, 4))
        throw Error("la GPU no puede crear la caché de texturas");
}

TextureCache::~TextureCache() = default;

std::shared_ptr<TextureCache::Texture> TextureCache::texture(
    const std::string& key, bool alpha, const std::function<std::optional<std::vector<uint8_t>>()>& data) {
    // The flag changes the pixels, so the two variants of one image need separate entries.
    const std::string k = alpha ? key + "|alfa" : key;
    std::shared_ptr<Entry> entry;
    {
        std::unique_lock guard(lock_);
        if (const auto found = entries_.find(k); found != entries_.end()) {
            entry = found->second;
            // Waiting releases the lock, so the loading thread can finish. The local shared
            // pointer keeps the entry alive meanwhile, and the result may be null after a failure.
            loaded_.wait(guard, [&] { return !entry->loading; });
            return entry->texture;
        }
        entry = std::make_shared<Entry>();
        entries_.emplace(k, entry);
    }
    // Has to run on each way out of the load, or threads waiting for this key would never wake.
    // All keys share one condition variable, hence notify_all; each waiter checks its own entry.
    auto finish = [&](std::shared_ptr<Texture> texture) {
        {
            std::lock_guard guard(lock_);
            entry->texture = std::move(texture);
            entry->loading = false;
        }
        loaded_.notify_all();
    };
    try {
        std::shared_ptr<Texture> made;
        // Runs without the lock, so slow reads do not hold up other keys. The callback must not
        // ask for the same key, as it would wait for itself. No bytes gives a null texture without
        // a warning.
        if (const auto bytes = data()) {
            std::string why;
            if (auto image = decodePNG(*bytes, &why)) {
                // Must come before the upload, so that the smaller levels are made from the spread
                // colours.
                if (alpha) dilate(*image, 4);
                made = upload(*image, k, alpha);
            } else {
                // Drawn untextured: said once, since failures stay cached under their key.
                warn("textura: " + key + ": " + why + "; se dibuja sin ella");
            }
        }
        finish(made);
        return made;
    } catch (...) {
        finish(nullptr);  // waiting threads must not wait for ever
        // Only this caller sees the exception; waiting and later callers get the cached null.
        throw;
    }
}

// The path text is the key, so one file reached by two spellings is loaded twice.
std::shared_ptr<TextureCache::Texture> TextureCache::texture(const std::filesystem::path& file, bool alpha) {
    return texture(file.string(), alpha, [&] { return readFile(file); });
}

std::optional<TextureCache::Image> TextureCache::decodePNG(std::span<const uint8_t> bytes, std::string* why) {
    return platform::PNG::decode(bytes, why);
}

// Each pass gives empty texels the average colour of their filled neighbours, growing the filled
// area by one texel. Alpha is left as it was, so the image looks the same until filtering mixes
// texels.
void TextureCache::dilate(Image& image, int passes) {
    const int w = image.width, h = image.height;
    const size_t count = size_t(w) * size_t(h);
    std::vector<bool> filled(count);
    size_t filledCount = 0;
    for (size_t i = 0; i < count; ++i) filledCount += (filled[i] = image.rgba[i * 4 + 3] > kEmptyAlpha);
    // With nothing filled there is no colour to spread, and with everything filled no place for
    // it.
    if (filledCount == 0 || filledCount == count) return;

    struct Fill {
        size_t texel;
        uint8_t r, g, b;
    };
    std::vector<Fill> fills;
    for (int pass = 0; pass < passes; ++pass) {
        fills.clear();
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const size_t i = size_t(y) * size_t(w) + size_t(x);
                if (filled[i]) continue;
                uint32_t sum[3] = {0, 0, 0}, n = 0;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        // Neighbours wrap round the edges, as in a tiled texture: left of column 0
                        // in a width of 8 is (0 − 1 + 8) % 8 = 7.
                        const size_t j = size_t((y + dy + h) % h) * size_t(w) + size_t((x + dx + w) % w);
                        if (!filled[j]) continue;
                        for (int c = 0; c < 3; ++c) sum[c] += image.rgba[j * 4 + size_t(c)];
                        ++n;
                    }
                if (n > 0)
                    fills.push_back({i, uint8_t(sum[0] / n), uint8_t(sum[1] / n), uint8_t(sum[2] / n)});
            }
        if (fills.empty()) return;
        // Written after the scan, so a pass never reads its own colours.
        for (const Fill& f : fills) {
            image.rgba[f.texel * 4] = f.r;
            image.rgba[f.texel * 4 + 1] = f.g;
            image.rgba[f.texel * 4 + 2] = f.b;
            filled[f.texel] = true;
        }
    }
}

// Builds all levels on the CPU, packs them into one staging buffer and copies them to the texture,
// returning null if a step fails. An 8 × 2 image gives 8 × 2, 4 × 1, 2 × 1 and 1 × 1, in bytes 64
// + 16 + 8 + 4 = 92.
std::shared_ptr<TextureCache::Texture> TextureCache::upload(const Image& image, const std::string& label,
                                                             bool alphaWeighted) {
    if (image.width < 1 || image.height < 1 || image.rgba.size() != size_t(image.width) * size_t(image.height) * 4)
        return nullptr;
    std::vector<Image> levels;
    levels.push_back(image);
    while (levels.back().width > 1 || levels.back().height > 1) levels.push_back(halve(levels.back(), alphaWeighted));

    int64_t total = 0;
    for (const Image& level : levels) total += int64_t(level.rgba.size());
    const auto staging = device_->makeBuffer(total, gpu::StorageMode::shared);
    if (!staging) return nullptr;
    auto* bytes = static_cast<uint8_t*>(staging->contents());
    int64_t offset = 0;
    for (const Image& level : levels) {
        std::memcpy(bytes + offset, level.rgba.data(), level.rgba.size());
        offset += int64_t(level.rgba.size());
    }

    auto texture = device_->makeTexture(
        {gpu::PixelFormat::rgba8UnormSrgb, image.width, image.height, static_cast<int>(levels.size())});
    if (!texture) return nullptr;
    const auto commandBuffer = queue_->commandBuffer();
    if (!commandBuffer) return nullptr;
    texture->setLabel(label);
    gpu::BlitEncoder& blit = commandBuffer->makeBlitCommandEncoder();
    // Walks the levels in the same order as the packing loop, so the offsets agree.
    offset = 0;
    for (size_t i = 0; i < levels.size(); ++i) {
        const Image& level = levels[i];
        blit.copy(staging, offset, int64_t(level.width) * 4, texture, static_cast<int>(i), {0, 0},
                  {level.width, level.height});
        offset += int64_t(level.rgba.size());
    }
    blit.endEncoding();
    commandBuffer->commit();
    // Blocks the calling thread until the copy ends, so a texture is handed out only once its
    // pixels are in place and the status is known.
    commandBuffer->waitUntilCompleted();
    if (commandBuffer->status() != gpu::CommandBuffer::Status::completed) return nullptr;

    // Counted only after success. texture() has released the lock before calling, so it can be
    // taken here.
    std::lock_guard guard(lock_);
    bytesResident_ += total;
    return texture;
}

int64_t TextureCache::bytesResident() const {
    std::lock_guard guard(lock_);
    return bytesResident_;
}

// Includes entries still loading and failed ones, so it can exceed the number of textures held.
int TextureCache::entryCount() const {
    std::lock_guard guard(lock_);
    return static_cast<int>(entries_.size());
}

}  // namespace sorvanne

/*
 * Composes body and rim textures pixel by pixel on the CPU, uploads them and keeps them for reuse.
 * Both kinds follow one path: look in the shared cache, decode the PNGs, blend, upload, store. A
 * body starts as flat paint, and the vinyl is laid over it where the mask allows; a rim starts as
 * the wheel image and is multiplied by the rim paint. One mutex guards the cache and is held only
 * for lookups and changes, not while composing, so two threads may compose the same skin; the
 * later store replaces the earlier one, and each caller keeps a valid texture.
 */
#include "vehicle/CarSkin.h"

#include "core/DataPath.h"
#include "core/FileRead.h"
#include "core/GameData.h"
#include "platform/Dispatch.h"
#include "render/TextureCache.h"
#include "vehicle/CarPreset.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace sorvanne {
namespace {

using platform::Image;
using Texture = platform::gpu::Texture;

// A skin and the texture cache it was uploaded through, known by that cache's white texture: a
// texture lives on one device, and an expired owner is never taken for a later cache at the
// same address.
struct Skin {
    // Weak, so a cached skin does not keep the white texture of a discarded TextureCache alive.
    std::weak_ptr<Texture> owner;
    std::shared_ptr<Texture> texture;
};

std::mutex lock;
// Keyed by data folder and preset, so two folders in one process never share a skin.
std::map<std::pair<std::filesystem::path, std::string>, Skin> cache;

std::shared_ptr<Texture> cached(const std::pair<std::filesystem::path, std::string>& key, const TextureCache& textures) {
    const std::lock_guard guard(lock);
    const auto it = cache.find(key);
    // An expired owner locks to null and so differs from a live white texture. The entry counts as
    // a miss and is overwritten by the next store.
    return it == cache.end() || it->second.owner.lock() != textures.white() ? nullptr : it->second.texture;
}

std::shared_ptr<Texture> store(const std::pair<std::filesystem::path, std::string>& key, const TextureCache& textures,
                               std::shared_ptr<Texture> texture) {
    const std::lock_guard guard(lock);
    cache[key] = {textures.white(), texture};
    return texture;
}

// A PNG named by the preset; a path that would leave the data folder counts as missing.
std::optional<Image> decodeFile(const GameData& data, const std::optional<std::string>& relative) {
    // No path, a rejected path and an unreadable file all give the same empty result, so callers
    // handle a single case.
    const std::optional<std::filesystem::path> inside = relative ? standardInside(*relative) : std::nullopt;
    if (!inside) return std::nullopt;
    const auto bytes = readFile(data.root / *inside);
    if (!bytes) return std::nullopt;
    return TextureCache::decodePNG(*bytes);
}

using Texel = std::array<float, 4>;

// Bilinear sample at (u, v) in 0…1 with the border texels repeated beyond the edges.
Texel bilinear(const Image& image, float u, float v) {
    auto at = [&](int x, int y) {
        x = std::clamp(x, 0, image.width - 1);
        y = std::clamp(y, 0, image.height - 1);
        const uint8_t* p = &image.rgba[(size_t(y) * size_t(image.width) + size_t(x)) * 4];
        return Texel{float(p[0]), float(p[1]), float(p[2]), float(p[3])};
    };
    // Texel centres lie at half positions. With a width of 4, u = 0.125 gives fx = 0, exactly
    // texel 0, while u = 0 gives -0.5, whose left neighbour -1 is clamped back to 0 by at().
    const float fx = u * float(image.width) - 0.5f, fy = v * float(image.height) - 0.5f;
    const float x0f = std::floor(fx), y0f = std::floor(fy);
    const float tx = fx - x0f, ty = fy - y0f;
    const int x0 = int(x0f), y0 = int(y0f);
    const Texel a = at(x0, y0), b = at(x0 + 1, y0), c = at(x0, y0 + 1), d = at(x0 + 1, y0 + 1);
    Texel out;
    for (int i = 0; i < 4; ++i)
        out[i] = (1 - ty) * ((1 - tx) * a[i] + tx * b[i]) + ty * ((1 - tx) * c[i] + tx * d[i]);
    return out;
}

// Paint as a texel: sRGB in 0…255 and the gloss in alpha.
Texel texel(const PresetColour& colour) {
    // Gloss is doubled into alpha: 60 becomes 120, and 128 or more stops at 255. A negative gloss
    // stays negative here until byte() raises it to 0.
    const glm::vec3 c = colour.srgb() * 255.0f;
    // Doubled in 64 bits: the data's gloss may be any 32-bit integer.
    return {c.r, c.g, c.b, float(std::min(int64_t(2) * colour.gloss, int64_t(255)))};
}

// Clamped before the cast because converting a float outside the target's range is undefined, and
// remapped vinyl sums can exceed 255.
uint8_t byte(float value) { return static_cast<uint8_t>(std::clamp(std::round(value), 0.0f, 255.0f)); }

}  // namespace

namespace CarSkin {

std::shared_ptr<Texture> texture(const CarPreset& preset, const GameData& data, TextureCache& textures) {
    // The key holds the preset's name, not its contents, so names must be unique within a data
    // folder for each preset to get its own skin.
    const auto key = std::make_pair(data.root, preset.name);
    if (auto known = cached(key, textures)) return known;
    const auto image = compose(preset, data, 2);
    // Failures are not stored, so the next call tries again.
    if (!image) return nullptr;
    auto made = textures.upload(*image, "piel " + preset.name, false);
    if (!made) return nullptr;
    return store(key, textures, std::move(made));
}

std::optional<Image> compose(const CarPreset& preset, const GameData& data, int scale) {
    if (!preset.paint) return std::nullopt;
    const Texel paint = texel(*preset.paint);

    std::optional<Image> image, mask;
    // Vinyl needs both files. If either is absent or fails to decode, the pixel loop leaves plain
    // paint, though a decoded image still sets the output size.
    if (preset.vinyl && preset.vinyl->image && preset.vinyl->mask) {
        image = decodeFile(data, preset.vinyl->image);
        mask = decodeFile(data, preset.vinyl->mask);
    }
    const int w = image ? image->width : 256, h = image ? image->height : 256;
    Image out;
    out.width = scale * w;
    out.height = scale * h;
    out.rgba.assign(size_t(out.width) * size_t(out.height) * 4, 0);

    // Palette entries that the vinyl lacks or leaves null keep these pure red, green and blue
    // defaults.
    std::array<Texel, 3> palette{Texel{255, 0, 0, 255}, Texel{0, 255, 0, 255}, Texel{0, 0, 255, 255}};
    if (preset.vinyl)
        for (size_t i = 0; i < 3 && i < preset.vinyl->colours.size(); ++i)
            if (preset.vinyl->colours[i]) palette[i] = texel(*preset.vinyl->colours[i]);
    const bool remap = preset.vinyl && preset.vinyl->remap != 0;

    // Rows may run at the same time: each writes only its own row of out, and everything else they
    // touch is only read.
    platform::concurrentPerform(size_t(out.height), [&](size_t row) {
        const int y = int(row);
        for (int x = 0; x < out.width; ++x) {
            // Coordinates are taken at pixel centres as fractions of the size, so mask and image
            // need not match each other or the output in size.
            const float u = (float(x) + 0.5f) / float(out.width), v = (float(y) + 0.5f) / float(out.height);
            Texel pixel = paint;
            if (image && mask) {
                const float m = bilinear(*mask, u, v)[0];
                if (m > 0.5f) {
                    const Texel s = bilinear(*image, u, v);
                    Texel vinyl = s;
                    if (remap) {
                        // Alpha, blue and green weight the first, second and third palette colours.
                        const float a = s[3] / 255, b = s[2] / 255, g = s[1] / 255;
                        // The weights are not normalised: alpha 255 with no blue or green gives
                        // exactly the first colour, while several strong channels add up past 255.
                        for (int c = 0; c < 3; ++c) vinyl[c] = a * palette[0][c] + b * palette[1][c] + g * palette[2][c];
                        // Gloss takes the strongest weighted value instead of the sum, so
                        // overlapping colours do not add up their shine.
                        vinyl[3] = std::max({a * palette[0][3], b * palette[1][3], g * palette[2][3]});
                    }
                    // The mask's red channel reaches full cover at 128, not 255: 64 mixes half
                    // vinyl with half paint. Alpha is mixed too, so gloss changes along with
                    // colour.
                    const float t = std::min(m / 128, 1.0f);
                    for (int c = 0; c < 4; ++c) pixel[c] = t * vinyl[c] + (1 - t) * paint[c];
                }
            }
            uint8_t* p = &out.rgba[(size_t(y) * size_t(out.width) + size_t(x)) * 4];
            for (int c = 0; c < 4; ++c) p[c] = byte(pixel[c]);
        }
    });
    return out;
}

std::shared_ptr<Texture> rimTexture(const CarPreset& preset, std::span<const uint8_t> wheelPNG, const GameData& data,
                                    TextureCache& textures) {
    if (!preset.rimPaint || !preset.rim || !preset.rim->innerMask) return nullptr;
    // Both images are decoded before the cache is consulted, so an unreadable one gives null even
    // when this rim is already stored.
    std::optional<Image> wheel = TextureCache::decodePNG(wheelPNG);
    const std::optional<Image> mask = decodeFile(data, preset.rim->innerMask);
    if (!wheel || !mask) return nullptr;

    // The prefix keeps the rim's key apart from the same preset's body skin in the shared cache.
    // The wheel bytes are not part of the key, so later calls get the rim made from the first
    // wheel.
    const std::string label = "llanta " + preset.name;
    const auto key = std::make_pair(data.root, label);
    if (auto known = cached(key, textures)) return known;

    const glm::vec3 c = preset.rimPaint->srgb();
    for (int y = 0; y < wheel->height; ++y) {
        for (int x = 0; x < wheel->width; ++x) {
            const float k = bilinear(*mask, (float(x) + 0.5f) / float(wheel->width),
                                     (float(y) + 0.5f) / float(wheel->height))[0] / 255;
            uint8_t* p = &wheel->rgba[(size_t(y) * size_t(wheel->width) + size_t(x)) * 4];
            for (int i = 0; i < 3; ++i) {
                const float value = p[i];
                // The paint multiplies the wheel's own shading instead of replacing it. With a
                // value of 200 and a paint component of 0.5, a full mask gives 100 and a half mask
                // 150; alpha stays as decoded.
                p[i] = static_cast<uint8_t>(std::min(std::round((1 - k) * value + k * value * c[i]), 255.0f));
            }
        }
    }
    auto made = textures.upload(*wheel, label, false);
    if (!made) return nullptr;
    return store(key, textures, std::move(made));
}

void clear() {
    // Dropping the entries releases only the cache's share: a texture still held elsewhere lives
    // until its last holder lets go.
    const std::lock_guard guard(lock);
    cache.clear();
}

}  // namespace CarSkin
}  // namespace sorvanne

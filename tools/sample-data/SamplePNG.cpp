/*
 * Draws small textures from per-texel formulas and packs a picture into PNG bytes in memory. Each
 * texture function passes make a lambda that maps a texel's position to four channel values, and
 * make stores as many of them as the picture has channels. The grain comes from a hash of position
 * and seed, so every run gives the same pixels. encodePNG takes a finished picture and lets libpng
 * write through a callback into the vector it returns.
 */
#include "SamplePNG.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <png.h>
#include <stdexcept>

namespace sample {
namespace {

void appendBytes(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// A vector has nothing to flush, but libpng would put its own stdio flush in place of a null
// callback and treat the vector as a FILE.
void noFlush(png_structp) {}

// A repeatable hash noise in [0, 1).
float noise(int x, int y, int seed) {
    uint32_t h = uint32_t(x) * 374761393u + uint32_t(y) * 668265263u + uint32_t(seed) * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    h ^= h >> 16;
    // Sixteen bits divided by 65536 reach at most 65535/65536, so the result stays below 1.
    return float(h & 0xFFFF) / 65536.0f;
}

// Clamping comes first because converting an out-of-range float to a byte is undefined; the
// fraction is then cut off, so 93.5 becomes 93.
uint8_t clampByte(float v) { return static_cast<uint8_t>(std::clamp(v, 0.0f, 255.0f)); }

Picture make(int w, int h, int channels, auto&& texel) {
    Picture p{w, h, channels, std::vector<uint8_t>(size_t(w) * size_t(h) * size_t(channels))};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const auto c = texel(x, y);
            // With three channels the texel's fourth value, its alpha, is dropped.
            for (int k = 0; k < channels; ++k) p.pixels[(size_t(y) * size_t(w) + size_t(x)) * size_t(channels) + size_t(k)] = c[size_t(k)];
        }
    return p;
}

}  // namespace

std::vector<uint8_t> encodePNG(const Picture& picture) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) throw std::runtime_error("libpng");
    std::vector<uint8_t> out;
    std::vector<png_bytep> rows(size_t(picture.height));
    // libpng reports errors by jumping back here. The vectors are built above this point, so the
    // jump skips no constructor and the throw still frees them.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        throw std::runtime_error("PNG encoding failed");
    }
    png_set_write_fn(png, &out, appendBytes, noFlush);
    png_set_compression_level(png, 9);
    png_set_IHDR(png, info, png_uint_32(picture.width), png_uint_32(picture.height), 8,
                 picture.channels == 4 ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Rows point straight into the picture, tightly packed: in a 64-wide RGB picture row 1 starts
    // at byte 192. The pixels must therefore hold width × height × channels bytes.
    for (int y = 0; y < picture.height; ++y)
        rows[size_t(y)] = const_cast<png_bytep>(picture.pixels.data() + size_t(y) * size_t(picture.width) * size_t(picture.channels));
    png_write_info(png, info);
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

namespace pictures {

Picture asphalt() {
    return make(64, 64, 3, [](int x, int y) {
        const float g = 70 + 30 * noise(x, y, 1) + 10 * noise(x / 4, y / 4, 2);
        return std::array<uint8_t, 4>{clampByte(g), clampByte(g), clampByte(g + 4), 255};
    });
}

Picture facade() {
    return make(64, 64, 3, [](int x, int y) {
        const bool window = (x % 32) >= 8 && (x % 32) < 24 && (y % 32) >= 6 && (y % 32) < 22;
        if (window) return std::array<uint8_t, 4>{40, 55, 70, 255};
        // Each four-row course moves the upright joints by four texels: x = 0, 12, 24 in the
        // first, x = 8, 20, 32 in the second.
        const bool mortar = y % 4 == 0 || (x + (y / 4) * 4) % 12 == 0;
        const float r = mortar ? 170 : 150 + 30 * noise(x, y, 3);
        return std::array<uint8_t, 4>{clampByte(r), clampByte(r * 0.55f), clampByte(r * 0.4f), 255};
    });
}

Picture roof() {
    return make(32, 32, 3, [](int x, int y) {
        const float g = 90 + 40 * noise(x, y, 4);
        return std::array<uint8_t, 4>{clampByte(g), clampByte(g * 0.95f), clampByte(g * 0.9f), 255};
    });
}

Picture grass() {
    return make(32, 32, 3, [](int x, int y) {
        const float n = noise(x, y, 5);
        return std::array<uint8_t, 4>{clampByte(40 + 30 * n), clampByte(110 + 60 * n), clampByte(30 + 20 * n), 255};
    });
}

Picture tree() {
    return make(64, 64, 4, [](int x, int y) {
        const float dx = (x - 31.5f) / 26.0f, dy = (y - 24.0f) / 22.0f;
        // The crown is tested before the trunk and hides its top, so the trunk shows only from y =
        // 46.
        if (dx * dx + dy * dy < 1.0f) {
            const float n = noise(x, y, 6);
            return std::array<uint8_t, 4>{clampByte(30 + 40 * n), clampByte(90 + 70 * n), clampByte(25 + 20 * n), 255};
        }
        if (std::abs(x - 31.5f) < 3.0f && y >= 40) return std::array<uint8_t, 4>{90, 60, 35, 255};
        return std::array<uint8_t, 4>{0, 0, 0, 0};
    });
}

Picture shadow() {
    return make(32, 32, 4, [](int x, int y) {
        // The clamp below keeps the corners, where d is about 1.37, at zero alpha.
        const float d = std::hypot((x - 15.5f) / 16.0f, (y - 15.5f) / 16.0f);
        return std::array<uint8_t, 4>{0, 0, 0, clampByte(180.0f * std::clamp(1.0f - d, 0.0f, 1.0f))};
    });
}

Picture water() {
    return make(32, 32, 4, [](int x, int y) {
        const float ripple = 0.5f + 0.5f * std::sin(float(x + y) * 0.7f);
        return std::array<uint8_t, 4>{clampByte(30 + 20 * ripple), clampByte(80 + 30 * ripple), clampByte(140 + 40 * ripple), 170};
    });
}

Picture glow() {
    return make(16, 16, 4, [](int x, int y) {
        const float d = std::hypot(x - 7.5f, y - 7.5f) / 8.0f;
        const float a = std::clamp(1.0f - d, 0.0f, 1.0f);
        return std::array<uint8_t, 4>{255, clampByte(220 * a + 30), clampByte(150 * a), clampByte(255 * a)};
    });
}

Picture glass() {
    return make(16, 16, 4, [](int x, int y) {
        if (x == 0 || y == 0 || x == 15 || y == 15) return std::array<uint8_t, 4>{60, 60, 60, 255};
        return std::array<uint8_t, 4>{120, 170, 200, 110};
    });
}

}  // namespace pictures
}  // namespace sample

#pragma once

// PNG files for the sample data: an 8-bit RGB or RGBA writer and the city's procedural textures.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace sample {

struct Picture {
    int width = 0, height = 0;
    int channels = 3;  // 3: RGB, 4: RGBA
    std::vector<uint8_t> pixels;  // rows top to bottom
};

std::vector<uint8_t> encodePNG(const Picture& picture);

inline uint8_t unitByte(float v) { return static_cast<uint8_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); }

// An RGBA picture from a function of (u, v) in 0…1 at the texel centres giving r, g, b, a in 0…1.
template <typename F>
Picture paint(int w, int h, F f) {
    Picture p{w, h, 4, std::vector<uint8_t>(size_t(w) * size_t(h) * 4)};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const auto [r, g, b, a] = f((float(x) + 0.5f) / float(w), (float(y) + 0.5f) / float(h));
            uint8_t* px = &p.pixels[(size_t(y) * size_t(w) + size_t(x)) * 4];
            px[0] = unitByte(r), px[1] = unitByte(g), px[2] = unitByte(b), px[3] = unitByte(a);
        }
    return p;
}

namespace pictures {
Picture asphalt();   // grey grit, 64 × 64 RGB, tiles seamlessly
Picture facade();    // brick courses with a window grid, 64 × 64 RGB
Picture roof();      // gravel, 32 × 32 RGB
Picture grass();     // 32 × 32 RGB
Picture tree();      // a crown on a trunk with transparent surroundings, 64 × 64 RGBA
Picture shadow();    // a soft dark blob, 32 × 32 RGBA
Picture water();     // translucent blue ripples, 32 × 32 RGBA
Picture glow();      // a bright round halo for lamps, 16 × 16 RGBA
Picture glass();     // bluish translucent pane with a frame, 16 × 16 RGBA
}  // namespace pictures

}  // namespace sample

#pragma once

// PNG files for the sample data: an 8-bit RGB or RGBA writer and the city's procedural textures.

#include <cstdint>
#include <vector>

namespace sample {

struct Picture {
    int width = 0, height = 0;
    int channels = 3;  // 3: RGB, 4: RGBA
    std::vector<uint8_t> pixels;  // rows top to bottom
};

std::vector<uint8_t> encodePNG(const Picture& picture);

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

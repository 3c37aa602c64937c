#pragma once

#include <cstdint>
#include <vector>

namespace sorvanne::platform {

// 8-bit straight (not premultiplied) RGBA, rows top to bottom, no padding.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;
};

}  // namespace sorvanne::platform

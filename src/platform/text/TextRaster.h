#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sorvanne::platform {

// An 8-bit RGBA image, first row at the top.
struct TextBitmap {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;
};

// The first of the font files found under the system font folder, tried in order; none when no
// file exists or FreeType cannot open it. Loaded once per process.
bool textFontAvailable();

// One line of UTF-8 text in white with its coverage as straight alpha, `px` pixels high, each
// character followed by `tracking` extra pixels. The image is ⌈px × 0.4 + line width⌉ ×
// ⌈px × 1.3⌉ (each at least 4) with the line's origin at (px × 0.15, px × 0.28) from the bottom
// left. None without a font or for a size that is not positive and finite.
std::optional<TextBitmap> renderTextLine(std::string_view utf8, float px, float tracking);

}  // namespace sorvanne::platform

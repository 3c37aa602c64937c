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

// A block of white text as coverage, one byte a pixel, first row at the top.
struct TextCoverage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> alpha;
};

// Centred lines of UTF-8 text in DejaVu Sans Condensed Bold, `px` pixels to the em: each "\n"
// starts a line, and a line wider than `maxWidth` wraps at spaces. Lines stand `lineSpacing`
// pixels apart below the font's own line height. The block is as wide as its widest line and as
// high as its lines (rounded up). None without the font, for a size that is not positive and
// finite, or for text with nothing to draw.
std::optional<TextCoverage> renderTextBlock(std::string_view utf8, float px, float maxWidth, float lineSpacing);

}  // namespace sorvanne::platform

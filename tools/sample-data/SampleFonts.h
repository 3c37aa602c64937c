#pragma once

// The sample fonts' glyphs, rasterised from Debian's DejaVu fonts through FreeType when the data is
// written, and words drawn with them into the menus' pictures.

#include "SampleFiles.h"
#include "SamplePNG.h"

#include <string>
#include <string_view>

namespace sample {

// The DejaVu faces the sample uses; all come with fonts-dejavu-core.
inline constexpr const char* kFontSans = "DejaVuSans-Bold.ttf";
inline constexpr const char* kFontMono = "DejaVuSansMono-Bold.ttf";

// One font's metrics file (without name, hash and texture key) and its atlas. The metrics count
// canvas units: a line is `height` high and glyph boxes are in pixels of an atlas `scale` times
// smaller than the picture. A distance-field atlas holds distances around 128 (the edge) in every
// channel; a bitmap atlas is white with the coverage as alpha.
struct FontAtlas {
    Json metrics;
    Picture atlas;
};
FontAtlas rasteriseFont(const char* face, int height, int scale, bool distanceField);

// UTF-8 text in one line centred on (cx, cy), `px` pixels to the em, blended over an RGBA picture.
void drawWord(Picture& picture, std::string_view utf8, float cx, float cy, float px, const uint8_t (&rgb)[3],
              const char* face = kFontSans);

}  // namespace sample

// Glyphs from DejaVu through FreeType: packed atlases with the font's own advances, bearings and
// kerning, and words drawn into pictures.
#include "SampleFonts.h"

#include "FrontendNames.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_MODULE_H

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <stdexcept>

namespace sample {
namespace {

constexpr const char* kFontFolder = "/usr/share/fonts/truetype/dejavu/";

// Owns the FreeType handle and each face opened through it. Faces are released before the library
// they belong to.
struct Library {
    FT_Library lib = nullptr;
    std::map<std::string, FT_Face> faces;
    Library() {
        if (FT_Init_FreeType(&lib) != 0) throw std::runtime_error("FreeType no arranca");
        // Distance fields from rendered coverage: steadier than from outlines on composite glyphs.
        FT_UInt spread = 4;
        // Set in the constructor, so it is in place before the first glyph is rendered.
        FT_Property_Set(lib, "bsdf", "spread", &spread);
    }
    ~Library() {
        for (auto& [name, face] : faces) FT_Done_Face(face);
        FT_Done_FreeType(lib);
    }
    FT_Face face(const char* file) {
        // Faces are cached by file name and shared, so the pixel size a caller sets stays on the
        // face. Set the size again before rendering or reading size metrics.
        if (const auto it = faces.find(file); it != faces.end()) return it->second;
        const std::string path = std::string(kFontFolder) + file;
        FT_Face f = nullptr;
        if (!fs::exists(path) || FT_New_Face(lib, path.c_str(), 0, &f) != 0)
            throw std::runtime_error("falta la fuente " + path + ": instala el paquete fonts-dejavu-core");
        faces[file] = f;
        return f;
    }
};

Library& library() {
    static Library shared;
    return shared;
}

// One rendered glyph: its 8-bit image and where it sits against the pen, in picture pixels.
struct Raster {
    int width = 0, rows = 0, left = 0, top = 0;
    float advance = 0;
    std::vector<uint8_t> pixels;
};

// Returns an empty image on failure, and for blanks such as the space, whose advance is still kept
// because it is read before rendering. FreeType gives advances in 64ths of a pixel.
Raster render(FT_Face face, char32_t c, bool distanceField) {
    Raster r;
    const FT_UInt index = FT_Get_Char_Index(face, FT_ULong(c));
    if (FT_Load_Glyph(face, index, distanceField ? FT_LOAD_NO_HINTING : FT_LOAD_TARGET_LIGHT) != 0) return r;
    r.advance = float(face->glyph->advance.x) / 64.0f;
    if (FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0) return r;
    if (face->glyph->bitmap.width == 0 || face->glyph->bitmap.rows == 0) return r;
    // The second pass turns the coverage bitmap of the first into a distance field, so the order
    // matters. Blank glyphs have left by now, as there is nothing to convert.
    if (distanceField && FT_Render_Glyph(face->glyph, FT_RENDER_MODE_SDF) != 0) return r;
    const FT_Bitmap& b = face->glyph->bitmap;
    r.width = int(b.width), r.rows = int(b.rows);
    r.left = face->glyph->bitmap_left, r.top = face->glyph->bitmap_top;
    r.pixels.resize(size_t(r.width) * size_t(r.rows));
    // Rows are copied one by one because the bitmap's pitch can be larger than its width, while
    // the raster's rows are packed tight.
    for (int y = 0; y < r.rows; ++y)
        std::copy_n(b.buffer + ptrdiff_t(y) * b.pitch, r.width, r.pixels.begin() + ptrdiff_t(y) * r.width);
    return r;
}

// The em in pixels that makes the font's line (ascender to descender) `line` pixels high.
float emFor(FT_Face face, float line) {
    // The descender is negative, so subtracting it adds its depth. With 2048 units per em,
    // ascender 1900 and descender -500, a 24 pixel line needs an em of 24 * 2048 / 2400 = 20.48.
    return line * float(face->units_per_EM) / float(face->ascender - face->descender);
}

// Rounds towards minus infinity where plain division rounds towards zero: -3 by 2 gives -2, not
// -1. The divisor must be positive. This keeps the remainders dx and dy from going negative.
int floorDiv(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

}  // namespace

// Renders the characters at scale times the nominal height, packs their boxes, copies the pixels
// into the atlas and then writes the metrics. Boxes and metrics are in atlas units, each scale
// pixels wide; only the picture is in pixels.
FontAtlas rasteriseFont(const char* faceFile, int height, int scale, bool distanceField) {
    FT_Face face = library().face(faceFile);
    const float em = emFor(face, float(height * scale));
    FT_Set_Pixel_Sizes(face, 0, FT_UInt(std::lround(em)));
    const float ascent = float(face->size->metrics.ascender) / 64.0f;

    // Glyph boxes in atlas units, packed on shelves one unit apart: the renderer samples one
    // column past each box.
    constexpr int kAtlasW = 512;
    struct Placed {
        char32_t c;
        Raster r;
        int ox, oy, w, h, dx, dy, u = 0, v = 0;
    };
    std::vector<Placed> placed;
    for (const char32_t c : fe::fontCharacters()) {
        Raster r = render(face, c, distanceField);
        const int top = int(std::lround(ascent)) - r.top;  // picture pixels below the line's top
        // The box starts on a whole unit at or before the glyph, and dx, dy hold the leftover
        // pixels. At scale 2, left -3 and width 5 give ox -2, dx 1 and w (1 + 5 + 1) / 2 = 3.
        const int ox = floorDiv(r.left, scale), oy = floorDiv(top, scale);
        const int dx = r.left - ox * scale, dy = top - oy * scale;
        const int w = r.width == 0 ? 0 : (dx + r.width + scale - 1) / scale;
        const int h = r.rows == 0 ? 0 : (dy + r.rows + scale - 1) / scale;
        placed.push_back({c, std::move(r), ox, oy, w, h, dx, dy});
    }
    int x = 1, y = 1, shelf = 0;
    for (Placed& p : placed) {
        if (p.w == 0) continue;
        // A box that would come too near the right edge opens a new shelf below the tallest box of
        // the current one. Blanks were skipped above and keep u and v at 0.
        if (x + p.w + 2 > kAtlasW) x = 1, y += shelf + 2, shelf = 0;
        p.u = x, p.v = y;
        x += p.w + 2;
        shelf = std::max(shelf, p.h);
    }
    // The height doubles from 16 until the last shelf fits: a need of 70 units gives 128.
    int atlasH = 16;
    while (atlasH < y + shelf + 1) atlasH *= 2;

    Picture atlas{kAtlasW * scale, atlasH * scale, 4, std::vector<uint8_t>(size_t(kAtlasW) * scale * atlasH * scale * 4, 0)};
    // Coverage atlases are white even where alpha is zero, so filtering at a glyph's edge does not
    // blend in black. Distance fields keep zero there and carry the value in all four channels.
    if (!distanceField)
        for (size_t i = 0; i < atlas.pixels.size(); i += 4) atlas.pixels[i] = atlas.pixels[i + 1] = atlas.pixels[i + 2] = 255;
    for (const Placed& p : placed)
        for (int row = 0; row < p.r.rows; ++row)
            for (int col = 0; col < p.r.width; ++col) {
                // Adding dx and dy puts the glyph back at its exact pixel inside the rounded box.
                const int ax = p.u * scale + p.dx + col, ay = p.v * scale + p.dy + row;
                uint8_t* out = &atlas.pixels[(size_t(ay) * size_t(atlas.width) + size_t(ax)) * 4];
                const uint8_t value = p.r.pixels[size_t(row) * size_t(p.r.width) + size_t(col)];
                if (distanceField) out[0] = out[1] = out[2] = value;
                out[3] = value;
            }

    const bool kerning = FT_HAS_KERNING(face);
    Json glyphs = Json::array();
    for (const Placed& p : placed) {
        Json g{{"c", int(p.c)}, {"w", p.w}, {"h", p.h}, {"u", p.u}, {"v", p.v}, {"ox", p.ox}, {"oy", p.oy},
               {"ax", int(std::lround(p.r.advance / float(scale)))}};
        if (kerning) {
            Json pairs = Json::array();
            const FT_UInt right = FT_Get_Char_Index(face, FT_ULong(p.c));
            // Pairs are stored with the right-hand glyph, keyed by the character before it. At
            // scale 2, a kerning of -96 is -1.5 pixels or -0.75 units, stored as -1; those that
            // round to 0 are dropped.
            for (const char32_t before : fe::fontCharacters()) {
                FT_Vector k{0, 0};
                FT_Get_Kerning(face, FT_Get_Char_Index(face, FT_ULong(before)), right, FT_KERNING_UNFITTED, &k);
                const long units = std::lround(float(k.x) / 64.0f / float(scale));
                if (units != 0) pairs.push_back(Json::array({int(before), units}));
            }
            if (!pairs.empty()) g["kern"] = pairs;
        }
        glyphs.push_back(g);
    }
    Json metrics{{"height", height}, {"baselineOffset", 0.0}, {"leadingScale", 1.0}, {"glyphs", glyphs}};
    if (scale != 1) metrics["atlas"] = {{"w", kAtlasW}, {"h", atlasH}};
    return {metrics, atlas};
}

void drawWord(Picture& picture, std::string_view utf8, float cx, float cy, float px, const uint8_t (&rgb)[3],
              const char* faceFile) {
    FT_Face face = library().face(faceFile);
    // FreeType needs a size of at least one pixel, so tiny requests are raised to 1.
    FT_Set_Pixel_Sizes(face, 0, FT_UInt(std::max(1L, std::lround(px))));
    std::vector<char32_t> text;
    for (size_t i = 0; i < utf8.size();) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        // The lead byte tells how many continuation bytes follow, and the mask keeps its payload
        // bits. C3 A9 gives 3 << 6 | 0x29 = U+00E9. A sequence cut off at the end stops the inner
        // loop before it reads past the text.
        const int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
        char32_t c = extra == 0 ? b : b & (0x3F >> extra);
        for (int k = 1; k <= extra && i + size_t(k) < utf8.size(); ++k) c = c << 6 | (utf8[i + size_t(k)] & 0x3F);
        text.push_back(c);
        i += size_t(extra) + 1;
    }
    std::vector<Raster> glyphs;
    float width = 0;
    for (const char32_t c : text) {
        glyphs.push_back(render(face, c, false));
        width += glyphs.back().advance;
    }
    const float ascent = float(face->size->metrics.ascender) / 64.0f;
    const float descent = float(-face->size->metrics.descender) / 64.0f;
    float pen = cx - width / 2;
    // Centres the whole line, not the ink, so words at one size share a baseline whatever their
    // letters. Ascent 20, descent 6 and cy 50 give baseline 57, with the line from 37 to 63.
    const int baseline = int(std::lround(cy + (ascent - descent) / 2));
    for (const Raster& g : glyphs) {
        const int x0 = int(std::lround(pen)) + g.left, y0 = baseline - g.top;
        for (int row = 0; row < g.rows; ++row)
            for (int col = 0; col < g.width; ++col) {
                const int x = x0 + col, y = y0 + row;
                // Words may hang over the border; the pixels outside are skipped.
                if (x < 0 || y < 0 || x >= picture.width || y >= picture.height) continue;
                const float a = float(g.pixels[size_t(row) * size_t(g.width) + size_t(col)]) / 255.0f;
                uint8_t* out = &picture.pixels[(size_t(y) * size_t(picture.width) + size_t(x)) * size_t(picture.channels)];
                // Blends by coverage over what is there, so the picture needs at least three
                // channels.
                for (int k = 0; k < 3; ++k) out[k] = uint8_t(std::lround(float(out[k]) * (1 - a) + float(rgb[k]) * a));
                if (picture.channels == 4) out[3] = uint8_t(std::lround(float(out[3]) * (1 - a) + 255.0f * a));
            }
        // The pen keeps its fraction and is rounded only for placing, so rounding errors do not
        // add up along the word.
        pen += g.advance;
    }
}

}  // namespace sample

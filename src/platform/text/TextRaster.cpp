/*
 * Turns UTF-8 text into pixels through FreeType, either as one white RGBA line or as a wrapped,
 * centred block of coverage bytes. Both ways take the font's lock, set the size, decode the text,
 * measure it, size the image from that and draw with blitLine. The size and the current glyph
 * belong to the shared face, so measuring and drawing must stay under one lock. The two ways use
 * separate Font objects and so do not wait for each other.
 */
#include "platform/text/TextRaster.h"

#include "platform/Utf8.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <iterator>
#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

namespace sorvanne::platform {
namespace {

// The condensed heavy italic look first, then a plain bold face every Debian desktop has.
constexpr const char* kFontFiles[] = {"DejaVuSansCondensed-BoldOblique.ttf", "DejaVuSans-Bold.ttf"};
constexpr const char* kFontRoot = "/usr/share/fonts";

// Looks in the usual folder first, which saves walking the whole font tree. An error during the
// walk ends the search with none.
std::optional<std::filesystem::path> findFont(const char* name) {
    std::error_code ec;
    const std::filesystem::path preferred = std::filesystem::path(kFontRoot) / "truetype/dejavu" / name;
    if (std::filesystem::is_regular_file(preferred, ec)) return preferred;
    for (auto it = std::filesystem::recursive_directory_iterator(kFontRoot, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        if (it->path().filename() == name && it->is_regular_file(ec)) return it->path();
    return std::nullopt;
}

// FreeType faces are not thread-safe; every use goes through this lock.
struct Font {
    std::mutex lock;
    FT_Library library = nullptr;
    FT_Face face = nullptr;

    // Stops at the first file that opens. When none does, `face` stays null, and that is how the
    // callers know there is no font.
    explicit Font(const std::vector<const char*>& files) {
        if (FT_Init_FreeType(&library) != 0) return;
        for (const char* name : files) {
            const auto path = findFont(name);
            if (path && FT_New_Face(library, path->c_str(), 0, &face) == 0) return;
            face = nullptr;
        }
    }
    ~Font() {
        // The face goes first, because FT_Done_FreeType also frees the faces of its library.
        if (face) FT_Done_Face(face);
        if (library) FT_Done_FreeType(library);
    }
};

Font& font() {
    // Built on the first call; C++ makes that initialisation happen once even when threads race
    // for it.
    static Font shared(std::vector<const char*>(std::begin(kFontFiles), std::end(kFontFiles)));
    return shared;
}

// Subtitles: upright condensed bold, else the plain bold face.
Font& blockFont() {
    static Font shared(std::vector<const char*>{"DejaVuSansCondensed-Bold.ttf", "DejaVuSans-Bold.ttf"});
    return shared;
}

// Code points of UTF-8 already made valid by decodeUTF8.
std::u32string codePoints(std::string_view bytes) {
    const std::string s = decodeUTF8(bytes);
    std::u32string out;
    for (size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        const size_t extra = c < 0x80 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
        // The mask drops the length bits of the lead byte: for é (C3 A9), C3 & 1F is 3, and 3 << 6
        // | 29 gives E9.
        char32_t cp = extra == 0 ? c : c & (0x3F >> extra);
        for (size_t k = 1; k <= extra && i + k < s.size(); ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        out.push_back(cp);
        i += extra + 1;
    }
    return out;
}

// Advance of each code point at the face's current size (0 for one it cannot load).
double advanceOf(FT_Face face, char32_t c) {
    // FreeType gives advances in 1/64 pixel, so 640 means 10 pixels.
    return FT_Load_Char(face, c, FT_LOAD_DEFAULT) == 0 ? face->glyph->advance.x / 64.0 : 0;
}

// The paragraph's lines wrapped greedily at spaces to maxWidth, with their widths.
void wrapParagraph(FT_Face face, const std::u32string& paragraph, double maxWidth,
                   std::vector<std::pair<std::u32string, double>>& lines) {
    std::u32string line;
    double width = 0;
    size_t start = 0;
    // The `<=` lets an empty paragraph pass once, so a blank line still takes up its height.
    while (start <= paragraph.size()) {
        size_t end = paragraph.find(U' ', start);
        if (end == std::u32string::npos) end = paragraph.size();
        const std::u32string word = paragraph.substr(start, end - start);
        double wordWidth = 0;
        for (char32_t c : word) wordWidth += advanceOf(face, c);
        const double space = line.empty() ? 0 : advanceOf(face, U' ');
        // With a limit of 100 and spaces of 5, words of 60 and 30 share a line (95), and a word of
        // 40 would make 140, so it starts the next. A word wider than the limit stays whole on its
        // own line.
        if (!line.empty() && width + space + wordWidth > maxWidth) {
            lines.emplace_back(line, width);
            line.clear();
            width = 0;
        }
        if (!line.empty()) {
            line += U' ';
            width += advanceOf(face, U' ');
        }
        line += word;
        width += wordWidth;
        start = end + 1;
    }
    lines.emplace_back(line, width);
}

// Draws `line` from (penX, baseline) into a coverage plane of width × height pixels whose bytes
// stand `step` apart; where glyphs overlap the stronger coverage stays.
void blitLine(FT_Face face, const std::u32string& line, double penX, double baseline, double tracking,
              uint8_t* plane, int width, int height, size_t step) {
    for (char32_t c : line) {
        if (FT_Load_Char(face, c, FT_LOAD_RENDER) != 0) continue;
        const FT_GlyphSlot g = face->glyph;
        const FT_Bitmap& b = g->bitmap;
        // The pen keeps its fraction and only the glyph's place is rounded, so rounding errors do
        // not add up along the line.
        const int x0 = static_cast<int>(std::lround(penX)) + g->bitmap_left;
        const int y0 = static_cast<int>(std::lround(baseline)) - g->bitmap_top;
        for (unsigned row = 0; row < b.rows; ++row)
            for (unsigned col = 0; col < b.width; ++col) {
                const int x = x0 + int(col), y = y0 + int(row);
                // Parts of glyphs that reach outside the image are cut off.
                if (x < 0 || y < 0 || x >= width || y >= height) continue;
                uint8_t& a = plane[(size_t(y) * size_t(width) + size_t(x)) * step];
                a = std::max(a, b.buffer[row * unsigned(std::abs(b.pitch)) + col]);
            }
        penX += g->advance.x / 64.0 + tracking;
    }
}

}  // namespace

std::optional<TextCoverage> renderTextBlock(std::string_view utf8, float px, float maxWidth, float lineSpacing) {
    Font& f = blockFont();
    if (!f.face || !std::isfinite(px) || px <= 0 || px > 4096 || !std::isfinite(maxWidth)) return std::nullopt;
    std::lock_guard guard(f.lock);
    // The size is in 1/64 point, and at 72 dpi a point is a pixel: 20 px is passed as 1280.
    if (FT_Set_Char_Size(f.face, 0, FT_F26Dot6(std::lround(px * 64)), 72, 72) != 0) return std::nullopt;

    const std::u32string text = codePoints(utf8);
    std::vector<std::pair<std::u32string, double>> lines;
    // A line feed at the very end also adds an empty line, which counts in the height.
    for (size_t start = 0; start <= text.size();) {
        size_t end = text.find(U'\n', start);
        if (end == std::u32string::npos) end = text.size();
        wrapParagraph(f.face, text.substr(start, end - start), std::max(0.0f, maxWidth), lines);
        start = end + 1;
    }
    double widest = 0;
    for (const auto& line : lines) widest = std::max(widest, line.second);
    const double ascender = f.face->size->metrics.ascender / 64.0;
    const double lineHeight = f.face->size->metrics.height / 64.0;
    const double spacing = std::isfinite(lineSpacing) ? std::max(0.0f, lineSpacing) : 0.0;
    TextCoverage out;
    out.width = static_cast<int>(std::ceil(widest));
    out.height = static_cast<int>(std::ceil(lines.size() * lineHeight + (lines.size() - 1) * spacing));
    // Text without any width ends here, and the upper limits bound the memory taken.
    if (out.width < 1 || out.height < 1 || out.width > 16384 || out.height > 16384) return std::nullopt;
    out.alpha.assign(size_t(out.width) * size_t(out.height), 0);

    // Each line is centred by its own width: 60 in a block of 100 starts at 20. Its baseline lies
    // one ascender below its top.
    for (size_t i = 0; i < lines.size(); ++i)
        blitLine(f.face, lines[i].first, (out.width - lines[i].second) / 2, i * (lineHeight + spacing) + ascender, 0,
                 out.alpha.data(), out.width, out.height, 1);
    return out;
}

bool textFontAvailable() { return font().face != nullptr; }

std::optional<TextBitmap> renderTextLine(std::string_view utf8, float px, float tracking) {
    Font& f = font();
    if (!f.face || !std::isfinite(px) || px <= 0 || px > 4096) return std::nullopt;
    std::lock_guard guard(f.lock);
    if (FT_Set_Char_Size(f.face, 0, FT_F26Dot6(std::lround(px * 64)), 72, 72) != 0) return std::nullopt;

    const std::u32string text = codePoints(utf8);
    // Typographic width: advances plus tracking after every character.
    double lineWidth = 0;
    for (char32_t c : text) {
        // Characters that fail to load add neither advance nor tracking, just as blitLine skips
        // them, so measure and drawing agree.
        if (FT_Load_Char(f.face, c, FT_LOAD_DEFAULT) != 0) continue;
        lineWidth += f.face->glyph->advance.x / 64.0 + tracking;
    }
    TextBitmap out;
    // For 20 px and a line width of 100 the image is 108 × 26, the pen starts at 3 and the
    // baseline lies 20.4 from the top.
    out.width = std::max(4, static_cast<int>(std::ceil(px * 0.4 + lineWidth)));
    out.height = std::max(4, static_cast<int>(std::ceil(px * 1.3)));
    out.rgba.assign(size_t(out.width) * size_t(out.height) * 4, 0);

    const double baseline = out.height - px * 0.28;  // from the top
    // Starting at byte 3 with a step of 4 writes the alpha channel only.
    blitLine(f.face, text, px * 0.15, baseline, tracking, out.rgba.data() + 3, out.width, out.height, 4);
    // Colour is full white wherever there is coverage, not scaled by alpha; untouched pixels stay
    // zero.
    for (size_t i = 0; i < out.rgba.size(); i += 4)
        if (out.rgba[i + 3] != 0) out.rgba[i] = out.rgba[i + 1] = out.rgba[i + 2] = 255;
    return out;
}

}  // namespace sorvanne::platform

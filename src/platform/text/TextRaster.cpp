#include "platform/text/TextRaster.h"

#include "platform/Utf8.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <mutex>
#include <system_error>

namespace sorvanne::platform {
namespace {

// The condensed heavy italic look first, then a plain bold face every Debian desktop has.
constexpr const char* kFontFiles[] = {"DejaVuSansCondensed-BoldOblique.ttf", "DejaVuSans-Bold.ttf"};
constexpr const char* kFontRoot = "/usr/share/fonts";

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

    Font() {
        if (FT_Init_FreeType(&library) != 0) return;
        for (const char* name : kFontFiles) {
            const auto path = findFont(name);
            if (path && FT_New_Face(library, path->c_str(), 0, &face) == 0) return;
            face = nullptr;
        }
    }
    ~Font() {
        if (face) FT_Done_Face(face);
        if (library) FT_Done_FreeType(library);
    }
};

Font& font() {
    static Font shared;
    return shared;
}

// Code points of UTF-8 already made valid by decodeUTF8.
std::u32string codePoints(std::string_view bytes) {
    const std::string s = decodeUTF8(bytes);
    std::u32string out;
    for (size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        const size_t extra = c < 0x80 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
        char32_t cp = extra == 0 ? c : c & (0x3F >> extra);
        for (size_t k = 1; k <= extra && i + k < s.size(); ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        out.push_back(cp);
        i += extra + 1;
    }
    return out;
}

}  // namespace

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
        if (FT_Load_Char(f.face, c, FT_LOAD_DEFAULT) != 0) continue;
        lineWidth += f.face->glyph->advance.x / 64.0 + tracking;
    }
    TextBitmap out;
    out.width = std::max(4, static_cast<int>(std::ceil(px * 0.4 + lineWidth)));
    out.height = std::max(4, static_cast<int>(std::ceil(px * 1.3)));
    out.rgba.assign(size_t(out.width) * size_t(out.height) * 4, 0);

    double penX = px * 0.15;
    const double baseline = out.height - px * 0.28;  // from the top
    for (char32_t c : text) {
        if (FT_Load_Char(f.face, c, FT_LOAD_RENDER) != 0) continue;
        const FT_GlyphSlot g = f.face->glyph;
        const FT_Bitmap& b = g->bitmap;
        const int x0 = static_cast<int>(std::lround(penX)) + g->bitmap_left;
        const int y0 = static_cast<int>(std::lround(baseline)) - g->bitmap_top;
        for (unsigned row = 0; row < b.rows; ++row)
            for (unsigned col = 0; col < b.width; ++col) {
                const int x = x0 + int(col), y = y0 + int(row);
                if (x < 0 || y < 0 || x >= out.width || y >= out.height) continue;
                const uint8_t coverage = b.buffer[row * unsigned(std::abs(b.pitch)) + col];
                uint8_t* p = &out.rgba[(size_t(y) * size_t(out.width) + size_t(x)) * 4];
                p[3] = std::max(p[3], coverage);
            }
        penX += g->advance.x / 64.0 + tracking;
    }
    for (size_t i = 0; i < out.rgba.size(); i += 4)
        if (out.rgba[i + 3] != 0) out.rgba[i] = out.rgba[i + 1] = out.rgba[i + 2] = 255;
    return out;
}

}  // namespace sorvanne::platform

#pragma once

// Lines, breaks, alignment, kerning and inline icons of one text object, in the object's units.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace sorvanne {

struct FEFont;

struct FETextLayout {
    // Layout bits of a text record.
    static constexpr uint32_t kCentreX = 0x1, kRight = 0x2, kCentreY = 0x4, kBottom = 0x8, kWrap = 0x10;

    // One glyph or inline icon box: top-left corner and size, atlas position and width in pixels.
    struct G {
        float x = 0, y = 0, w = 0, h = 0, u = 0, v = 0, uw = 0;
        std::optional<uint32_t> icon;  // texture key of an inline icon; none for a glyph
    };

    const FEFont* font = nullptr;
    std::vector<uint16_t> chars;
    uint32_t format = 0;
    float leading = 0;
    float maxWidth = 0;
    uint32_t flags = 0;

    // The width of the line that starts at `from`.
    float lineWidth(size_t from) const;
    // The advance from character `i` to the next break.
    float nextWordWidth(size_t i) const;
    // The height of the whole block.
    float textHeight() const;
    std::vector<G> glyphs() const;
    // The same boxes appended to `out`, whose storage can be kept from frame to frame.
    void glyphs(std::vector<G>& out) const;

    // The code a glyph is looked up by: the low byte of half- and full-width forms, and the three
    // codes the fonts keep elsewhere.
    static uint16_t mapCode(uint16_t c);
    // UTF-8 as UTF-16 code units (an invalid sequence becomes U+FFFD), into `out`.
    static void utf16(std::string_view text, std::vector<uint16_t>& out);

private:
    bool wraps() const { return (format & kWrap) != 0; }
    float advance(size_t i) const;
    float alignedStart(float width) const;
};

}  // namespace sorvanne

/*
 * Measures text held as UTF-16 code units and turns it into positioned glyph and icon boxes.
 * `glyphs` walks the units with a pen, asking `lineWidth` where each line starts and
 * `nextWordWidth` whether the word after a space still fits. `textHeight` applies the same wrap
 * test without placing anything, so vertical alignment is known before the first box. `font` must
 * be set before measuring or placing, and a `maxWidth` of zero means no limit.
 */
#include "frontend/FETextLayout.h"

#include "frontend/FEAssets.h"
#include "frontend/FEJPackage.h"

#include <algorithm>
#include <string>

namespace sorvanne {

namespace {

constexpr uint16_t kTextLF = 10, kTextCR = 13, kTextSpace = 32, kTextCaret = '^', kTextDollar = '$';

// A caret in the text breaks a line just as a line feed does; a carriage return does not, it
// merely has no width.
bool endsTextLine(uint16_t c) { return c == kTextLF || c == kTextCaret; }

const FEFont::Glyph* fontGlyph(const FEFont& font, uint16_t c) {
    const auto it = font.glyphs.find(FETextLayout::mapCode(c));
    return it == font.glyphs.end() ? nullptr : &it->second;
}

// The kerning table belongs to the right-hand glyph and is keyed by the code before it, so the
// first character has none.
float kernBefore(const FEFont::Glyph& g, const std::vector<uint16_t>& chars, size_t i) {
    if (i == 0 || g.kern.empty()) return 0;
    const auto k = g.kern.find(FETextLayout::mapCode(chars[i - 1]));
    return k == g.kern.end() ? 0 : k->second;
}

// Three bytes are enough because callers pass 16-bit units. For example, 0xE9 becomes C3 A9.
void appendUTF8Code(std::string& out, uint32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | c >> 6);
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xE0 | c >> 12);
        out += char(0x80 | (c >> 6 & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

}  // namespace

uint16_t FETextLayout::mapCode(uint16_t c) {
    // The masking must come first, since its result can be one of the codes below: 0xFF99 becomes
    // 153, then 8482.
    if (c >= 0xFF80) c &= 0xFF;
    if (c == 153) return 8482;
    if (c == 156) return 339;
    // Only the glyph lookup sees 160 as a space. The wrap tests compare the unmapped unit with 32,
    // so a 160 never breaks a line.
    if (c == 160) return 32;
    return c;
}

void FETextLayout::utf16(std::string_view text, std::vector<uint16_t>& out) {
    out.clear();
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    for (size_t i = 0; i < n;) {
        const unsigned char b = s[i];
        uint32_t c = 0xFFFD;
        size_t len = 1;
        if (b < 0x80) {
            c = b;
        } else {
            // C0, C1, stray continuation bytes and anything from F5 up get 0 here and so stay
            // U+FFFD.
            const int extra = b >= 0xF0 && b < 0xF5 ? 3 : b >= 0xE0 && b < 0xF0 ? 2 : b >= 0xC2 && b < 0xE0 ? 1 : 0;
            // A sequence cut off by the end of the text fails this test, which keeps the reads
            // below within the n bytes.
            if (extra > 0 && size_t(extra) < n - i) {
                uint32_t v = b & (0x3F >> extra);
                bool ok = true;
                for (int k = 1; ok && k <= extra; ++k) {
                    const unsigned char t = s[i + size_t(k)];
                    ok = (t & 0xC0) == 0x80;
                    v = v << 6 | (t & 0x3F);
                }
                // Rejects overlong forms: E0 80 80 decodes to 0, below the 0x800 a three-byte
                // sequence must reach.
                const uint32_t least = extra == 1 ? 0x80 : extra == 2 ? 0x800 : 0x10000;
                if (ok && v >= least && v <= 0x10FFFF && !(v >= 0xD800 && v <= 0xDFFF)) {
                    c = v;
                    len = size_t(extra) + 1;
                }
            }
        }
        // U+1F600 leaves 0xF600, which splits into D83D and DE00.
        if (c >= 0x10000) {
            c -= 0x10000;
            out.push_back(uint16_t(0xD800 | c >> 10));
            out.push_back(uint16_t(0xDC00 | (c & 0x3FF)));
        } else {
            out.push_back(uint16_t(c));
        }
        // After a failure this moves one byte only, so decoding resumes at the very next byte.
        i += len;
    }
}

float FETextLayout::advance(size_t i) const {
    if (chars[i] == kTextCR) return 0;
    const FEFont::Glyph* g = fontGlyph(*font, chars[i]);
    return g ? g->ax + kernBefore(*g, chars, i) : 0;
}

float FETextLayout::alignedStart(float width) const {
    if (format & kCentreX) return -width / 2;
    if (format & kRight) return -width;
    return 0;
}

float FETextLayout::lineWidth(size_t from) const {
    if (from >= chars.size() || endsTextLine(chars[from])) return 0;
    float w = 0;
    if (chars[from] != kTextCR)
        if (const FEFont::Glyph* g = fontGlyph(*font, chars[from])) w = g->ax;
    const bool limited = maxWidth != 0 && wraps();
    if (limited && w > maxWidth) return w;
    float lastBreak = 0;
    for (size_t i = from + 1; i < chars.size(); ++i) {
        if (endsTextLine(chars[i])) return w;
        // Recorded before the space is added, so a wrapped line's width excludes it. With maxWidth
        // 50, letters of 12 and a space of 6, "ab cd" reaches 54 at the d and returns 24.
        if (chars[i] == kTextSpace) lastBreak = w;
        w += advance(i);
        if (limited && w > maxWidth) return lastBreak > 0 ? lastBreak : w;
    }
    return w;
}

float FETextLayout::nextWordWidth(size_t i) const {
    if (i >= chars.size()) return 0;
    // The character at `i` counts even when it is a space, so a wrap test made on a space measures
    // the space and the word together.
    float w = advance(i);
    for (size_t k = i + 1; k < chars.size(); ++k) {
        const uint16_t c = chars[k];
        if (c == 0 || c == kTextLF || c == kTextSpace || c == kTextCaret) break;
        w += advance(k);
    }
    return w;
}

float FETextLayout::textHeight() const {
    if (chars.empty()) return font->height;
    const float line = font->height + leading;
    const bool limited = maxWidth != 0 && wraps();
    float block = 0, width = 0;
    bool lastBroke = false;
    for (size_t i = 0; i < chars.size(); ++i) {
        const uint16_t c = chars[i];
        if (endsTextLine(c) || (limited && c == kTextSpace && maxWidth < width + nextWordWidth(i))) {
            block += line;
            width = 0;
            lastBroke = true;
        } else {
            width += advance(i);
            // Carriage returns after a break leave the block as the break left it.
            if (c != kTextCR) lastBroke = false;
        }
    }
    // Leading separates lines but does not follow the last one: with height 20 and leading 4, two
    // lines take 24 + 20 = 44. Text ending in a break has no open line to add.
    return lastBroke ? block : block + font->height;
}

std::vector<FETextLayout::G> FETextLayout::glyphs() const {
    std::vector<G> out;
    glyphs(out);
    return out;
}

void FETextLayout::glyphs(std::vector<G>& out) const {
    const bool literal = (flags & FEFlag::rawText) != 0;
    const bool icons = !literal && !(flags & FEFlag::rawDollar);
    const bool limited = maxWidth != 0 && wraps();
    const float line = font->height + leading;
    float penX = alignedStart(lineWidth(0)), lineStart = penX, penY = 0;
    if (format & kCentreY) penY = -textHeight() / 2;
    else if (format & kBottom) penY = -textHeight();

    auto newLine = [&](size_t next) {
        penX = alignedStart(lineWidth(next));
        lineStart = penX;
        penY += line;
    };
    const size_t n = chars.size();
    for (size_t i = 0; i < n; ++i) {
        const uint16_t c = chars[i];
        // With wrapping on, spaces at the start of a line are dropped, so they do not shift its
        // first word.
        if (c == kTextSpace && wraps() && penX == lineStart) continue;
        if (endsTextLine(c) && !literal) {
            // A break as the last character opens no further line.
            if (i + 1 == n) break;
            newLine(i + 1);
            continue;
        }
        // Subtracting `lineStart` gives the width used so far whatever the alignment, as a centred
        // line starts at a negative x.
        if (c == kTextSpace && limited && maxWidth < (penX - lineStart) + nextWordWidth(i)) newLine(i + 1);
        size_t skip = 0;
        if (c == kTextDollar && icons) {
            if (i + 1 < n && chars[i + 1] == kTextDollar) {
                // A doubled dollar draws one dollar sign; `skip` passes over the second.
                skip = 1;
            } else {
                size_t close = i + 1;
                while (close < n && chars[close] != kTextDollar) ++close;
                // Without a closing dollar this is skipped and the dollar is drawn as an ordinary
                // character.
                if (close < n) {
                    std::string name;
                    for (size_t k = i + 1; k < close; ++k) appendUTF8Code(name, chars[k]);
                    G box;
                    box.x = penX;
                    box.icon = feHash(name);
                    out.push_back(box);
                    // Every icon takes a fixed 32 units of the line. Setting `i` to the closing
                    // dollar lets the loop step past it.
                    penX += 32;
                    i = close;
                    continue;
                }
            }
        }
        // Glyphs without area, such as a blank space, get no box but still move the pen below.
        if (const FEFont::Glyph* g = fontGlyph(*font, c); g && g->w > 0 && g->h > 0) {
            G box;
            box.x = penX + kernBefore(*g, chars, i) + g->ox;
            box.y = penY + g->oy + font->baselineOffset;
            // Narrow glyphs get a box at least 4 wide, while `uw` keeps the real width for the
            // atlas.
            box.w = std::max(g->w, 4.0f);
            box.h = g->h;
            box.u = g->u;
            box.v = g->v;
            box.uw = g->w;
            out.push_back(box);
        }
        penX += advance(i);
        i += skip;
    }
}

}  // namespace sorvanne

// Line measuring, breaking, alignment and icons of front-end texts.
#include "frontend/FETextLayout.h"

#include "frontend/FEAssets.h"
#include "frontend/FEJPackage.h"

#include <gtest/gtest.h>

namespace sorvanne::test {
namespace fetextlayout {

// Capitals and "^" and "$": 10 wide boxes advancing 10; a space advances 5; "V" after "A" kerns −2;
// "!" is 3 wide. Lines are 20 high.
FEFont testFont() {
    FEFont f;
    f.height = 20;
    // This offset is the 1 that is added to the y of every glyph box expected below.
    f.baselineOffset = 1;
    f.leadingScale = 1;
    f.atlasW = f.atlasH = 256;
    auto add = [&](uint16_t c, float w, float ax) {
        FEFont::Glyph g;
        // The code is stored as `u`, so a test can tell from a box which character it came from.
        g.w = w, g.h = w > 0 ? 12 : 0, g.u = float(c), g.v = 2, g.ax = ax;
        f.glyphs[c] = g;
    };
    for (uint16_t c = 'A'; c <= 'Z'; ++c) add(c, 10, 10);
    add('^', 10, 10);
    add('$', 10, 10);
    add(' ', 0, 5);
    add('!', 3, 4);
    // The two codes outside ASCII are the results of mapCode that the last test draws.
    add(8482, 10, 10);
    add(0xE9, 10, 10);
    // Kerning is kept with the right-hand glyph and looked up by the one before it: this entry
    // acts on "AV" and not on "VA".
    f.glyphs['V'].kern['A'] = -2;
    return f;
}

FETextLayout layoutOf(const FEFont& font, std::string_view text, uint32_t format = 0, float maxWidth = 0,
                      float leading = 0, uint32_t flags = 0) {
    FETextLayout t;
    // The layout keeps only a pointer, so the font must outlive it; each test holds its font in a
    // local for that reason.
    t.font = &font;
    FETextLayout::utf16(text, t.chars);
    t.format = format, t.maxWidth = maxWidth, t.leading = leading, t.flags = flags;
    return t;
}

std::vector<float> xs(const std::vector<FETextLayout::G>& boxes) {
    std::vector<float> out;
    for (const auto& b : boxes) out.push_back(b.x);
    return out;
}

std::vector<float> ys(const std::vector<FETextLayout::G>& boxes) {
    std::vector<float> out;
    for (const auto& b : boxes) out.push_back(b.y);
    return out;
}

TEST(FETextLayout, AlignsEachLineOnItsOwnWidthAndTheBlockVertically) {
    const FEFont font = testFont();
    const struct {
        const char* what;
        const char* text;
        uint32_t format;
        float leading;
        // x = 0 is the anchor: "ABCD" is 40 wide and starts at −20 when centred, "AB" below it at
        // −10. Vertically, two lines with a leading of 4 make 44, so the centred lines start at
        // −22 and −22 + 24 = 2, the bottom ones at −44 and −20. In "AVA" the V moves to 8 and the
        // last A follows from there to 18, not 20.
        std::vector<float> x, y;  // box corners, baseline offset 1 included
    } cases[] = {
        {"left, two lines", "AB^C", 0, 0, {0, 10, 0}, {1, 1, 21}},
        {"centred: each line on its own width", "ABCD^AB", FETextLayout::kCentreX, 0, {-20, -10, 0, 10, -10, 0}, {1, 1, 1, 1, 21, 21}},
        {"right", "AB", FETextLayout::kRight, 0, {-20, -10}, {1, 1}},
        {"centre x wins over right", "AB", FETextLayout::kCentreX | FETextLayout::kRight, 0, {-10, 0}, {1, 1}},
        {"centred vertically: 20 + 4 + 20 high", "A^B", FETextLayout::kCentreY, 4, {0, 0}, {-22 + 1, 2 + 1}},
        {"to the bottom", "A^B", FETextLayout::kBottom, 4, {0, 0}, {-44 + 1, -20 + 1}},
        {"a line feed as well", "A\nB", 0, 0, {0, 0}, {1, 21}},
        {"kerning moves the box and the pen", "AVA", 0, 0, {0, 8, 18}, {1, 1, 1}},
        {"a break at the end adds nothing", "A^", FETextLayout::kCentreY, 0, {0}, {-10 + 1}},
    };
    for (const auto& c : cases) {
        const auto boxes = layoutOf(font, c.text, c.format, 0, c.leading).glyphs();
        EXPECT_EQ(xs(boxes), c.x) << c.what;
        EXPECT_EQ(ys(boxes), c.y) << c.what;
    }
    // Empty text still counts as one line, and carriage returns at the end do not add to it.
    EXPECT_EQ(layoutOf(font, "").textHeight(), 20);
    EXPECT_EQ(layoutOf(font, "A^\r\r").textHeight(), 20) << "carriage returns after a break add no line";
    EXPECT_EQ(layoutOf(font, "A\r").textHeight(), 20);
    EXPECT_EQ(layoutOf(font, "ABCDEFGHIJ").lineWidth(0), 100);
    // The argument is the index of the character measuring starts from: 3 is the C after the
    // break, while 2 is the break itself and gives 0.
    EXPECT_EQ(layoutOf(font, "AB^CD").lineWidth(3), 20);
    EXPECT_EQ(layoutOf(font, "AB^CD").lineWidth(2), 0);
    // Index 2 is the space, whose 5 counts with the word behind it: 5 + 10 + 10 = 25.
    EXPECT_EQ(layoutOf(font, "AB CD^E").nextWordWidth(2), 25);
}

TEST(FETextLayout, LiteralTextKeepsCaretsAndDollarsButCountsLines) {
    const FEFont font = testFont();
    // Drawing and measuring differ here: the caret is drawn as a glyph on the one line, yet the
    // height counts it as a break. The block of 40 is what puts the centred line at −20.
    const auto literal = layoutOf(font, "A^B", FETextLayout::kCentreY, 0, 0, FEFlag::rawText);
    const auto boxes = literal.glyphs();
    EXPECT_EQ(xs(boxes), (std::vector<float>{0, 10, 20})) << "the caret's own glyph, one line";
    EXPECT_EQ(ys(boxes), (std::vector<float>{-20 + 1, -20 + 1, -20 + 1})) << "the block still counts two lines";
    EXPECT_EQ(literal.textHeight(), 40);

    // With this flag the pair of dollars encloses no icon name, so all five characters get boxes.
    const auto dollars = layoutOf(font, "A$X$B", 0, 0, 0, FEFlag::rawDollar).glyphs();
    EXPECT_EQ(dollars.size(), 5u);
    EXPECT_FALSE(dollars[1].icon);
}

TEST(FETextLayout, DollarNamesBecomeIconsThatAdvanceThirtyTwo) {
    const FEFont font = testFont();
    const auto icon = layoutOf(font, "A$pad_a$B").glyphs();
    ASSERT_EQ(icon.size(), 3u);
    // The name is hashed as capitals, so the spelling in the text does not matter.
    EXPECT_EQ(icon[1].icon, feHash("PAD_A"));
    EXPECT_EQ(icon[1].x, 10);
    // Unlike the glyphs, an icon's box does not take the baseline offset, and its width is left at
    // 0.
    EXPECT_EQ(icon[1].y, 0);
    EXPECT_EQ(icon[1].w, 0);
    EXPECT_EQ(icon[2].x, 42) << "32 whatever the icon's size";

    // The pair collapses to a single character that advances by its own 10, not by the 32 of an
    // icon.
    const auto pair = layoutOf(font, "A$$B").glyphs();
    ASSERT_EQ(pair.size(), 3u) << "two dollars draw one";
    EXPECT_EQ(pair[1].u, float('$'));
    EXPECT_EQ(pair[2].x, 20);

    const auto open = layoutOf(font, "A$B").glyphs();
    ASSERT_EQ(open.size(), 3u) << "an unclosed dollar is a character";
    EXPECT_FALSE(open[1].icon);
}

TEST(FETextLayout, WrapsAtSpacesWhereTheNextWordWouldNotFit) {
    const FEFont font = testFont();
    // Two words of 60 with a space of 5: 125 > 100.
    const auto left = layoutOf(font, "AAAAAA AAAAAA", FETextLayout::kWrap, 100).glyphs();
    // Twelve letters and no box for the space.
    ASSERT_EQ(left.size(), 12u);
    EXPECT_EQ(left[5].x, 50);
    // The break falls before the space, which then moves the pen on the new line, so the word
    // starts at 5 and not at 0.
    EXPECT_EQ(left[6].x, 5) << "the space's advance starts the new line";
    EXPECT_EQ(left[6].y, 21);
    const auto centred = layoutOf(font, "AAAAAA AAAAAA", FETextLayout::kWrap | FETextLayout::kCentreX, 100);
    EXPECT_EQ(centred.lineWidth(0), 60) << "up to the last space that fitted";
    EXPECT_EQ(centred.textHeight(), 40);
    const auto boxes = centred.glyphs();
    EXPECT_EQ(boxes[0].x, -30);
    // The second line is aligned by the word's 60 alone and starts at −30; the space's 5 then
    // brings the first letter to −25.
    EXPECT_EQ(boxes[6].x, -25) << "aligned on the words after the space";
    // Fits: no break; a leading space is dropped while wrapping.
    const auto fits = layoutOf(font, " AAA AAA", FETextLayout::kWrap, 100).glyphs();
    // The leading space would have moved everything by 5; the one between the words stays, so the
    // second starts at 30 + 5.
    EXPECT_EQ(xs(fits), (std::vector<float>{0, 10, 20, 35, 45, 55}));
    // Without the wrap bit the limit does not break lines.
    EXPECT_EQ(layoutOf(font, "AAAAAA AAAAAA", 0, 100).textHeight(), 20);
}

TEST(FETextLayout, MapsCodesAndWidensThinGlyphs) {
    // 0xFFE9 is what 0xE9 turns into when it is read as a signed byte and widened to 16 bits; both
    // must find the same glyph.
    EXPECT_EQ(FETextLayout::mapCode(0xFFE9), 0xE9);
    EXPECT_EQ(FETextLayout::mapCode(0xE9), 0xE9);
    EXPECT_EQ(FETextLayout::mapCode(0xA0), 32);
    // Windows-1252 places the trademark sign at 0x99 and œ at 0x9C; the font is keyed by their
    // Unicode values, 8482 and 339.
    EXPECT_EQ(FETextLayout::mapCode(0x99), 8482);
    EXPECT_EQ(FETextLayout::mapCode(0x9C), 339);
    const FEFont font = testFont();
    FETextLayout t = layoutOf(font, "");
    // The units are set directly, since decoding from UTF-8 would not produce the sign-extended
    // code.
    t.chars = {0xFFE9, 0xA0, 0x99, '!'};
    const auto boxes = t.glyphs();
    ASSERT_EQ(boxes.size(), 3u) << "a space draws nothing";
    EXPECT_EQ(boxes[0].u, float(0xE9));
    // The é advances 10 and the space 5.
    EXPECT_EQ(boxes[1].x, 15) << "0xA0 advances like a space";
    EXPECT_EQ(boxes[1].u, float(8482 & 0xFFFF));
    // Drawn width and atlas width are separate, so the 3 wide glyph is stretched to 4 without
    // sampling its neighbour in the atlas.
    EXPECT_EQ(boxes[2].w, 4) << "at least 4 wide";
    EXPECT_EQ(boxes[2].uw, 3) << "the atlas keeps the glyph's width";

    std::vector<uint16_t> units;
    // A character beyond 16 bits, here U+1F600, becomes a surrogate pair, and a byte that cannot
    // begin a UTF-8 sequence becomes U+FFFD.
    FETextLayout::utf16("é\xF0\x9F\x98\x80\xFF", units);
    EXPECT_EQ(units, (std::vector<uint16_t>{0xE9, 0xD83D, 0xDE00, 0xFFFD}));
}

}  // namespace fetextlayout
}  // namespace sorvanne::test

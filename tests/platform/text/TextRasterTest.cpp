/*
 * Checks the bitmap that a line of text is drawn into: its size for a given pixel size and
 * tracking, the sizes that give no bitmap, and where the white, alpha-covered pixels fall. The
 * tests look at margins and coverage, not exact glyph shapes.
 */
#include "platform/text/TextRaster.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace sorvanne::platform {
namespace textraster_test {

// Pixels are four bytes in rows from the top, with alpha last.
uint8_t alphaAt(const TextBitmap& b, int x, int y) { return b.rgba[(size_t(y) * size_t(b.width) + size_t(x)) * 4 + 3]; }

TEST(TextRaster, SizesFollowThePixelSizeAndTrackingAndBlankSizesGiveNothing) {
    ASSERT_TRUE(textFontAvailable());
    const auto plain = renderTextLine("HEAT", 30, 0);
    const auto tracked = renderTextLine("HEAT", 30, 10);
    ASSERT_TRUE(plain && tracked);
    EXPECT_EQ(plain->height, 39);  // ⌈30 × 1.3⌉
    EXPECT_GT(plain->width, 12 + 4 * 10);
    // Tracking is added after each of the four letters, the last included; the 1 px of slack
    // allows for rounding.
    EXPECT_NEAR(tracked->width - plain->width, 4 * 10, 1);
    ASSERT_EQ(plain->rgba.size(), size_t(plain->width) * size_t(plain->height) * 4);

    const auto empty = renderTextLine("", 30, 0);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->width, 12);
    // ⌈2 × 1.3⌉ is only 3, so the height of 4 shows a lower limit.
    const auto tiny = renderTextLine("", 2, 0);
    ASSERT_TRUE(tiny);
    EXPECT_EQ(tiny->width, 4);
    EXPECT_EQ(tiny->height, 4);

    // NaN fails every ordered comparison and infinity passes a plain test for positive, so both
    // need refusing along with zero and negatives.
    for (float px : {0.0f, -3.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()})
        EXPECT_FALSE(renderTextLine("HEAT", px, 0)) << px;
}

TEST(TextRaster, WhiteCoverageSitsOnTheBaselineInsideTheMargins) {
    const auto b = renderTextLine("HEAT", 30, 0);
    ASSERT_TRUE(b);
    int covered = 0, solid = 0;
    for (int y = 0; y < b->height; ++y)
        for (int x = 0; x < b->width; ++x) {
            const uint8_t* p = &b->rgba[(size_t(y) * size_t(b->width) + size_t(x)) * 4];
            if (p[3] == 0) continue;
            ++covered;
            solid += p[3] > 200;
            ASSERT_TRUE(p[0] == 255 && p[1] == 255 && p[2] == 255) << x << "," << y;
        }
    EXPECT_GT(solid, 100);
    // Some pixels must be only partly covered, as the smoothed edges of letters are.
    EXPECT_GT(covered, solid);
    // Capitals stand on the baseline 8.4 px above the bottom and start 4.5 px from the left.
    for (int y = b->height - 6; y < b->height; ++y)
        for (int x = 0; x < b->width; ++x) ASSERT_EQ(alphaAt(*b, x, y), 0) << x << "," << y;
    for (int y = 0; y < b->height; ++y) EXPECT_EQ(alphaAt(*b, 0, y), 0) << y;
    bool nearBaseline = false;
    // Row 29 of 39 lies just above the baseline at 39 - 8.4 = 30.6, where the feet of the capitals
    // are solid.
    for (int x = 0; x < b->width; ++x) nearBaseline |= alphaAt(*b, x, b->height - 10) > 200;
    EXPECT_TRUE(nearBaseline);
}

}  // namespace textraster_test
}  // namespace sorvanne::platform

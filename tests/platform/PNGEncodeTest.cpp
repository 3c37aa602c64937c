/*
 * Checks PNG::encode and PNG::write by decoding what they produce and, for the colour type, by
 * looking at the header byte itself. Padded rows, dropped alpha, shapes that hold no image and
 * paths that cannot be written are covered.
 */
#include "platform/image/PNG.h"
#include "support/TempFolder.h"

#include <fstream>
#include <gtest/gtest.h>
#include <iterator>

namespace sorvanne::test {
namespace {

namespace PNG = platform::PNG;

// The colour type byte of the IHDR chunk: 2 RGB, 6 RGBA.
int colourType(const std::vector<uint8_t>& png) { return png.size() > 25 ? png[25] : -1; }

TEST(PNGEncode, RoundTripsWithOrWithoutAlphaAndHonoursRowPadding) {
    // 2 × 2 texels in rows of 12 bytes: 4 bytes of padding that must never reach the file.
    const std::vector<uint8_t> padded = {10, 20, 30, 0,   40, 50, 60, 128, 99, 99, 99, 99,
                                         70, 80, 90, 255, 1,  2,  3,  4,   99, 99, 99, 99};
    // Two texels take 8 bytes but the stride is 12: an encoder that read the bytes as packed would
    // pick up the 99s.
    const PNG::RGBARows rows{padded.data(), 2, 2, 12};

    const auto rgba = PNG::encode(rows);
    ASSERT_TRUE(rgba);
    EXPECT_EQ(colourType(*rgba), 6);
    const auto decoded = PNG::decode(*rgba);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->width, 2);
    EXPECT_EQ(decoded->height, 2);
    EXPECT_EQ(decoded->rgba, (std::vector<uint8_t>{10, 20, 30, 0, 40, 50, 60, 128, 70, 80, 90, 255, 1, 2, 3, 4}));

    // With the flag set alpha is dropped, not multiplied in: 10, 20, 30, 0 keeps its colour and
    // decodes with alpha 255.
    const auto rgb = PNG::encode(rows, true);
    ASSERT_TRUE(rgb);
    EXPECT_EQ(colourType(*rgb), 2);
    EXPECT_EQ(PNG::decode(*rgb)->rgba,
              (std::vector<uint8_t>{10, 20, 30, 255, 40, 50, 60, 255, 70, 80, 90, 255, 1, 2, 3, 255}));
}

TEST(PNGEncode, EmptyOrShortRowsGiveNothing) {
    const std::vector<uint8_t> bytes(64, 7);
    EXPECT_FALSE(PNG::encode({bytes.data(), 0, 1, 16}));
    EXPECT_FALSE(PNG::encode({bytes.data(), 4, 0, 16}));
    // Four texels need 16 bytes a row, so a stride of 15 is one short.
    EXPECT_FALSE(PNG::encode({bytes.data(), 4, 1, 15}));
    EXPECT_FALSE(PNG::encode({nullptr, 1, 1, 4}));
    EXPECT_TRUE(PNG::encode(PNG::rowsOf({4, 4, bytes})));
}

TEST(PNGEncode, WritesTheFileAndReportsWhenItCannot) {
    TempFolder folder;
    const platform::Image image{1, 1, {1, 2, 3, 4}};
    const auto path = folder / "uno.png";
    ASSERT_TRUE(PNG::write(path, PNG::rowsOf(image)));
    std::ifstream file(path, std::ios::binary);
    // The extra parentheses keep this from being parsed as a function declaration.
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_EQ(PNG::decode(bytes)->rgba, image.rgba);

    EXPECT_FALSE(PNG::write(folder / "no-existe" / "uno.png", PNG::rowsOf(image)));
    EXPECT_FALSE(PNG::write(folder.path(), PNG::rowsOf(image))) << "a folder is not a file";
}

}  // namespace
}  // namespace sorvanne::test

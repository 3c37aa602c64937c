#include "platform/image/PNG.h"

#include <gtest/gtest.h>
#include <png.h>

namespace sorvanne::test {
namespace {

struct Fixture {
    int width = 0, height = 0;
    int colourType = PNG_COLOR_TYPE_RGB;
    int bitDepth = 8;
    std::vector<uint8_t> rows;  // raw sample bytes, rows packed as libpng expects
    std::vector<png_color> palette{};
    std::vector<uint8_t> transparentIndices{};  // tRNS of a palette image
    std::optional<png_color_16> transparentColour{};
    bool interlaced = false;
};

void append(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

std::vector<uint8_t> encode(const Fixture& f) {
    std::vector<uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &out, append, nullptr);
    png_set_IHDR(png, info, png_uint_32(f.width), png_uint_32(f.height), f.bitDepth, f.colourType,
                 f.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (!f.palette.empty()) png_set_PLTE(png, info, f.palette.data(), int(f.palette.size()));
    if (!f.transparentIndices.empty())
        png_set_tRNS(png, info, f.transparentIndices.data(), int(f.transparentIndices.size()), nullptr);
    if (f.transparentColour) png_set_tRNS(png, info, nullptr, 0, &*f.transparentColour);
    png_write_info(png, info);
    if (f.bitDepth == 16) png_set_swap(png);  // our fixtures hold 16-bit samples little-endian
    const size_t stride = f.rows.size() / size_t(f.height);
    std::vector<png_bytep> rows;
    for (int y = 0; y < f.height; ++y) rows.push_back(const_cast<png_bytep>(&f.rows[size_t(y) * stride]));
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

std::vector<uint8_t> le16(std::initializer_list<uint16_t> values) {
    std::vector<uint8_t> out;
    for (uint16_t v : values) out.insert(out.end(), {uint8_t(v), uint8_t(v >> 8)});
    return out;
}

TEST(PNG, EveryColourTypeBecomesStraightRGBA) {
    struct Case {
        const char* name;
        Fixture fixture;
        std::vector<uint8_t> rgba;
    };
    const Case cases[] = {
        {"rgb 8", {2, 1, PNG_COLOR_TYPE_RGB, 8, {10, 20, 30, 40, 50, 60}}, {10, 20, 30, 255, 40, 50, 60, 255}},
        {"rgba 8 keeps colour under zero alpha",
         {2, 1, PNG_COLOR_TYPE_RGBA, 8, {200, 100, 50, 0, 1, 2, 3, 128}},
         {200, 100, 50, 0, 1, 2, 3, 128}},
        {"grey 8", {2, 1, PNG_COLOR_TYPE_GRAY, 8, {0, 128}}, {0, 0, 0, 255, 128, 128, 128, 255}},
        {"grey + alpha", {1, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 8, {100, 50}}, {100, 100, 100, 50}},
        {"grey 1 bit", {2, 1, PNG_COLOR_TYPE_GRAY, 1, {0b10000000}}, {255, 255, 255, 255, 0, 0, 0, 255}},
        {"grey with a transparent value",
         {2, 1, PNG_COLOR_TYPE_GRAY, 8, {128, 7}, {}, {}, png_color_16{0, 0, 0, 0, 128}},
         {128, 128, 128, 0, 7, 7, 7, 255}},
        {"palette with transparency",
         {2, 1, PNG_COLOR_TYPE_PALETTE, 8, {0, 1}, {{255, 0, 0}, {0, 0, 255}}, {0}},
         {255, 0, 0, 0, 0, 0, 255, 255}},
        {"palette 4 bit without transparency",
         {2, 1, PNG_COLOR_TYPE_PALETTE, 4, {0x10}, {{9, 8, 7}, {1, 2, 3}}},
         {1, 2, 3, 255, 9, 8, 7, 255}},
        {"rgba 16 scaled", {1, 1, PNG_COLOR_TYPE_RGBA, 16, le16({0xFFFF, 0x8080, 0x0000, 0x4000})}, {255, 128, 0, 64}},
        {"grey 16", {1, 1, PNG_COLOR_TYPE_GRAY, 16, le16({0x0101})}, {1, 1, 1, 255}},
        {"interlaced rgb",
         {3, 2, PNG_COLOR_TYPE_RGB, 8, {1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 5, 6, 6, 6}, {}, {}, {}, true},
         {1, 1, 1, 255, 2, 2, 2, 255, 3, 3, 3, 255, 4, 4, 4, 255, 5, 5, 5, 255, 6, 6, 6, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto image = platform::PNG::decode(encode(c.fixture));
        ASSERT_TRUE(image);
        EXPECT_EQ(image->width, c.fixture.width);
        EXPECT_EQ(image->height, c.fixture.height);
        EXPECT_EQ(image->rgba, c.rgba);
    }
}

TEST(PNG, BrokenOrOversizedFilesGiveNothing) {
    const auto good = encode({4, 4, PNG_COLOR_TYPE_RGB, 8, std::vector<uint8_t>(48, 9)});
    ASSERT_TRUE(platform::PNG::decode(good));
    const std::vector<uint8_t> truncated(good.begin(), good.begin() + long(good.size() / 2));
    std::vector<uint8_t> corrupt = good;
    corrupt[corrupt.size() - 20] ^= 0xFF;  // inside the image data: its checksum no longer matches
    const std::vector<uint8_t> notPNG = {'n', 'o', ' ', 'e', 's', ' ', 'P', 'N', 'G'};
    const auto tooWide = encode({20000, 1, PNG_COLOR_TYPE_GRAY, 1, std::vector<uint8_t>(2500, 0)});

    EXPECT_FALSE(platform::PNG::decode(truncated));
    EXPECT_FALSE(platform::PNG::decode(corrupt));
    EXPECT_FALSE(platform::PNG::decode(notPNG));
    EXPECT_FALSE(platform::PNG::decode({}));
    EXPECT_FALSE(platform::PNG::decode(tooWide));
    // A caller's own bound, checked from the header.
    EXPECT_TRUE(platform::PNG::decode(good, 4));
    EXPECT_FALSE(platform::PNG::decode(good, 3));
}

}  // namespace
}  // namespace sorvanne::test

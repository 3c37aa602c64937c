/*
 * Checks the PNG reader against files built in memory. encode turns a Fixture into a PNG through
 * libpng, for the formats a normal writer makes; chunk and putBE32 put bytes together by hand, for
 * files whose lengths or sizes are false. Both kinds go to PNG::decode, which must return straight
 * 8-bit RGBA or nothing. The later tests also compare the reason it gives, which begins with the
 * offset of the byte at fault.
 */
#include "platform/image/PNG.h"

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

namespace sorvanne::test {
namespace {

// The cases fill this by position, so the order of the fields matters: a new one belongs at the
// end, or the values in the tables would shift.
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

// libpng calls this for each piece of output; the io pointer is the vector that encode handed to
// png_set_write_fn.
void append(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// Fixtures must be valid and at least one row high: no error callback or jump buffer is set, so
// libpng would abort on one it rejects, and the stride is a division by the height.
std::vector<uint8_t> encode(const Fixture& f) {
    std::vector<uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &out, append, nullptr);
    png_set_IHDR(png, info, png_uint_32(f.width), png_uint_32(f.height), f.bitDepth, f.colourType,
                 f.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (!f.palette.empty()) png_set_PLTE(png, info, f.palette.data(), int(f.palette.size()));
    // For a palette, tRNS holds one alpha per index and the indices past its end are opaque: {0}
    // clears entry 0 and leaves entry 1 at 255.
    if (!f.transparentIndices.empty())
        png_set_tRNS(png, info, f.transparentIndices.data(), int(f.transparentIndices.size()), nullptr);
    // For grey and RGB, tRNS names instead the one sample value that reads as transparent.
    if (f.transparentColour) png_set_tRNS(png, info, nullptr, 0, &*f.transparentColour);
    png_write_info(png, info);
    if (f.bitDepth == 16) png_set_swap(png);  // our fixtures hold 16-bit samples little-endian
    // Taken from the data and not from width times channels, which also serves depths below 8: the
    // 1-bit case has 2 pixels in a single byte.
    const size_t stride = f.rows.size() / size_t(f.height);
    std::vector<png_bytep> rows;
    for (int y = 0; y < f.height; ++y) rows.push_back(const_cast<png_bytep>(&f.rows[size_t(y) * stride]));
    // Makes the Adam7 passes itself when the image is interlaced, so the rows are given in plain
    // order either way.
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
    // Samples under 8 bits start at the high end of the byte: 0b10000000 is a 1 and then a 0,
    // white and black, and 0x10 is palette index 1 and then 0. Samples of 16 bits shrink to 8:
    // 0x8080 gives 128 and 0x4000 gives 64.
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

TEST(PNG, BrokenFilesGiveNothing) {
    const auto good = encode({4, 4, PNG_COLOR_TYPE_RGB, 8, std::vector<uint8_t>(48, 9)});
    ASSERT_TRUE(platform::PNG::decode(good));
    const std::vector<uint8_t> truncated(good.begin(), good.begin() + long(good.size() / 2));
    std::vector<uint8_t> corrupt = good;
    // The last 12 bytes are IEND and the 4 before them the CRC of IDAT, so 20 from the end is
    // still compressed data.
    corrupt[corrupt.size() - 20] ^= 0xFF;  // inside the image data: its checksum no longer matches
    const std::vector<uint8_t> notPNG = {'n', 'o', ' ', 'e', 's', ' ', 'P', 'N', 'G'};

    EXPECT_FALSE(platform::PNG::decode(truncated));
    EXPECT_FALSE(platform::PNG::decode(corrupt));
    EXPECT_FALSE(platform::PNG::decode(notPNG));
    EXPECT_FALSE(platform::PNG::decode({}));
}

// Overwrites four bytes that must already exist, high byte first: 0x7FFFFFF0 is stored as 7F FF FF
// F0.
void putBE32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + size_t(i)] = uint8_t(value >> (24 - 8 * i));
}

// The length counts the data alone, while the CRC covers name and data, so it starts 4 bytes in.
// 5000 bytes of data make a chunk of 5012.
std::vector<uint8_t> chunk(const char* name, std::vector<uint8_t> data) {
    std::vector<uint8_t> out(8);
    putBE32(out, 0, uint32_t(data.size()));
    std::copy(name, name + 4, out.begin() + 4);
    out.insert(out.end(), data.begin(), data.end());
    const uint32_t crc = uint32_t(crc32(crc32(0, nullptr, 0), out.data() + 4, uInt(out.size() - 4)));
    out.resize(out.size() + 4);
    putBE32(out, out.size() - 4, crc);
    return out;
}

// A length that passes the end of the file is refused from the bytes at hand, wherever the chunk
// stands and whichever kind it is: libpng would take and clear that much memory first.
TEST(PNG, AChunkLongerThanTheFileIsRefusedBeforeAnyMemoryIsTaken) {
    const auto good = encode({4, 4, PNG_COLOR_TYPE_RGB, 8, std::vector<uint8_t>(48, 9)});
    // 8 bytes of signature and 25 of IHDR: 4 of length, 4 of name, 13 of data and 4 of CRC.
    const size_t afterHeader = 33;  // signature and IHDR
    // abCd is no registered kind; it must be refused by its length like the others.
    for (const char* name : {"tEXt", "zTXt", "iTXt", "sPLT", "iCCP", "IDAT", "abCd"}) {
        for (const size_t at : {afterHeader, good.size() - 12}) {  // before the image data, before IEND
            SCOPED_TRACE(std::string(name) + " at " + std::to_string(at));
            std::vector<uint8_t> bytes(good.begin(), good.begin() + long(at));
            std::vector<uint8_t> claim = chunk(name, std::vector<uint8_t>(5000, 'x'));
            putBE32(claim, 0, 0x7FFFFFF0);
            // Without its CRC the chunk leaves exactly 5000 bytes after length and name, the count
            // the message must give.
            claim.resize(claim.size() - 4);
            bytes.insert(bytes.end(), claim.begin(), claim.end());
            std::string why;
            EXPECT_FALSE(platform::PNG::decode(bytes, &why));
            EXPECT_EQ(why, "byte " + std::to_string(at) + ": el bloque " + name + " dice 2147483632 bytes y con su CRC quedan 5000");
        }
    }
    // One byte short of its CRC is short too.
    std::vector<uint8_t> cut(good.begin(), good.end() - 1);
    // IEND is 12 bytes long; with one cut, 3 of its 4 CRC bytes remain after length and name.
    std::string why;
    EXPECT_FALSE(platform::PNG::decode(cut, &why));
    EXPECT_EQ(why, "byte " + std::to_string(good.size() - 12) + ": el bloque IEND dice 0 bytes y con su CRC quedan 3");
}

// No side is too long for the reader; memory is guarded only where the file cannot be what it says.
TEST(PNG, ImageSizeIsHeldOnlyToWhatTheDataCanFillAndToMemory) {
    std::vector<uint8_t> noise(4097 * 2 * 4);
    // Any start but 0 would do: xorshift never leaves 0.
    uint32_t state = 2463534242u;  // xorshift: texels no filter can predict
    for (uint8_t& byte : noise) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = uint8_t(state >> 24);
    }
    const auto wide = encode({4097, 2, PNG_COLOR_TYPE_RGBA, 8, noise});
    EXPECT_GT(wide.size(), 30000u);
    const auto image = platform::PNG::decode(wide);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 4097);
    EXPECT_EQ(image->rgba, noise);
    // 20000 pixels of 1 bit fill 2500 bytes, and as zeros they deflate to very few, so a small
    // IDAT alone must not be a ground for refusal.
    const auto longRow = platform::PNG::decode(encode({20000, 1, PNG_COLOR_TYPE_GRAY, 1, std::vector<uint8_t>(2500, 0)}));
    ASSERT_TRUE(longRow);
    EXPECT_EQ(longRow->width, 20000);

    // A header that says more than its image data could ever inflate to, or more than memory holds.
    const auto header = [](uint32_t width, uint32_t height, uint8_t depth, uint8_t colourType, size_t idat) {
        // Bytes 10 to 12 stay 0: the standard compression and filter methods, and no interlacing.
        std::vector<uint8_t> ihdr(13, 0);
        putBE32(ihdr, 0, width);
        putBE32(ihdr, 4, height);
        ihdr[8] = depth;
        ihdr[9] = colourType;
        std::vector<uint8_t> bytes = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
        for (const auto& c : {chunk("IHDR", ihdr), chunk("IDAT", std::vector<uint8_t>(idat, 0)), chunk("IEND", {})})
            bytes.insert(bytes.end(), c.begin(), c.end());
        return bytes;
    };
    // Byte 16 is where the width stands, after 8 of signature, 4 of length and 4 of name. 16384 ×
    // 16384 is exactly 268435456 pixels, so it passes that limit and fails on its data. Deflate
    // reaches about 1032 to 1: 100 bytes give at most some 103200, and 16384 texels of 8 bytes
    // need 131072.
    const struct {
        std::vector<uint8_t> bytes;
        std::string why;
    } cases[] = {
        {header(16384, 16384, 8, PNG_COLOR_TYPE_RGBA, 4096), "byte 16: mide 16384 × 16384 y sus 4096 bytes de datos (IDAT) no pueden llenarlo"},
        {header(100000, 100000, 1, PNG_COLOR_TYPE_GRAY, 5000), "byte 16: mide 100000 × 100000, más de 268435456 píxeles"},
        {header(0x7FFFFFFF, 1, 1, PNG_COLOR_TYPE_GRAY, 10), "byte 16: mide 2147483647 × 1, más de 268435456 píxeles"},
        {header(16384, 1, 16, PNG_COLOR_TYPE_RGBA, 100), "byte 16: mide 16384 × 1 y sus 100 bytes de datos (IDAT) no pueden llenarlo"},
    };
    for (const auto& c : cases) {
        std::string why;
        EXPECT_FALSE(platform::PNG::decode(c.bytes, &why));
        EXPECT_EQ(why, c.why);
    }
}

}  // namespace
}  // namespace sorvanne::test

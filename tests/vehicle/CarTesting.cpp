/*
 * Encodes images as PNG bytes in memory for the car tests, makes images of one colour, and
 * registers an environment that empties the skin cache once all tests have run. The registration
 * happens during static initialisation, before main runs the tests.
 */
#include "vehicle/CarTesting.h"

#include "vehicle/CarSkin.h"

#include <gtest/gtest.h>
#include <png.h>

namespace sorvanne::test {
namespace {

// Cached skins are released while the GPU device and its validation layer are still up.
class ReleaseCarSkins : public ::testing::Environment {
public:
    void TearDown() override { CarSkin::clear(); }
};

// GoogleTest takes ownership of the environment, so nothing deletes it here; the variable exists
// only to have the call made at start-up.
[[maybe_unused]] const auto* const releaseCarSkins = ::testing::AddGlobalTestEnvironment(new ReleaseCarSkins);

}  // namespace

std::vector<uint8_t> encodePNG(const platform::Image& image) {
    std::vector<uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, png_size_t length) {
            auto* bytes = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(p));
            bytes->insert(bytes->end(), data, data + length);
        },
        nullptr);
    png_set_IHDR(png, info, png_uint_32(image.width), png_uint_32(image.height), 8, PNG_COLOR_TYPE_RGBA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // Rows go out top first, each width * 4 bytes long and without padding, which matches the
    // 8-bit RGBA header.
    for (int y = 0; y < image.height; ++y)
        png_write_row(png, const_cast<png_bytep>(&image.rgba[size_t(y) * size_t(image.width) * 4]));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

platform::Image filled(int width, int height, std::array<uint8_t, 4> rgba) {
    platform::Image image{width, height, {}};
    for (int i = 0; i < width * height; ++i) image.rgba.insert(image.rgba.end(), rgba.begin(), rgba.end());
    return image;
}

}  // namespace sorvanne::test

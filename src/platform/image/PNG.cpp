#include "platform/image/PNG.h"

#include <csetjmp>
#include <cstring>
#include <png.h>

namespace sorvanne::platform::PNG {
namespace {

constexpr png_uint_32 kLargestSide = 16384;

struct Reader {
    std::span<const uint8_t> bytes;
    size_t position = 0;
};

void readBytes(png_structp png, png_bytep out, png_size_t count) {
    auto* reader = static_cast<Reader*>(png_get_io_ptr(png));
    if (count > reader->bytes.size() - reader->position) png_error(png, "truncated");
    std::memcpy(out, reader->bytes.data() + reader->position, count);
    reader->position += count;
}

// libpng reports through longjmp; stay quiet and let the caller see a failed decode.
void onError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void onWarning(png_structp, png_const_charp) {}

// The reading proper. It holds no objects of its own: a longjmp out of libpng leaves `image` and
// `rows`, which belong to the caller, in a state their destructors can handle.
bool read(png_structp png, png_infop info, Reader& reader, Image& image, std::vector<png_bytep>& rows) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_read_fn(png, &reader, readBytes);
    png_set_user_limits(png, kLargestSide, kLargestSide);
    png_read_info(png, info);

    const int colourType = png_get_color_type(png, info);
    png_set_expand(png);  // palette to RGB, grey below 8 bits to 8, tRNS to an alpha channel
    png_set_scale_16(png);
    if (colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);  // only where no alpha exists after expansion
    png_set_interlace_handling(png);
    png_read_update_info(png, info);

    image.width = static_cast<int>(png_get_image_width(png, info));
    image.height = static_cast<int>(png_get_image_height(png, info));
    if (png_get_rowbytes(png, info) != size_t(image.width) * 4) return false;
    image.rgba.resize(size_t(image.width) * size_t(image.height) * 4);
    rows.resize(size_t(image.height));
    for (int y = 0; y < image.height; ++y) rows[size_t(y)] = image.rgba.data() + size_t(y) * size_t(image.width) * 4;
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    return true;
}

}  // namespace

std::optional<Image> decode(std::span<const uint8_t> bytes) {
    if (bytes.size() < 8 || png_sig_cmp(bytes.data(), 0, 8) != 0) return std::nullopt;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, onError, onWarning);
    if (!png) return std::nullopt;
    png_infop info = png_create_info_struct(png);
    Reader reader{bytes};
    Image image;
    std::vector<png_bytep> rows;
    const bool ok = info && read(png, info, reader, image, rows);
    png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    if (!ok) return std::nullopt;
    return image;
}

}  // namespace sorvanne::platform::PNG

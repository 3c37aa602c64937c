#include "platform/image/PNG.h"

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <fstream>
#include <string>
#include <png.h>

namespace sorvanne::platform::PNG {
namespace {

struct Reader {
    std::span<const uint8_t> bytes;
    size_t position = 0;
    size_t wanted = 0;  // a read that ran past the end: the bytes it asked for
};

void readBytes(png_structp png, png_bytep out, png_size_t count) {
    auto* reader = static_cast<Reader*>(png_get_io_ptr(png));
    if (count > reader->bytes.size() - reader->position) {
        reader->wanted = count;
        png_error(png, "truncated");
    }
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
    png_set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);  // sizes are checked before libpng is asked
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

void appendBytes(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

void noFlush(png_structp) {}

// The writing proper; like `read`, it holds no objects of its own across libpng calls.
bool writeRows(png_structp png, png_infop info, const RGBARows& rows, bool dropAlpha, std::vector<uint8_t>& out,
               std::vector<png_bytep>& pointers) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_write_fn(png, &out, appendBytes, noFlush);
    png_set_IHDR(png, info, png_uint_32(rows.width), png_uint_32(rows.height), 8,
                 dropAlpha ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    if (dropAlpha) png_set_filler(png, 0, PNG_FILLER_AFTER);  // on writing: strips the fourth byte
    pointers.resize(size_t(rows.height));
    for (int y = 0; y < rows.height; ++y)
        pointers[size_t(y)] = const_cast<png_bytep>(rows.rgba + size_t(y) * rows.bytesPerRow);
    png_write_image(png, pointers.data());
    png_write_end(png, nullptr);
    return true;
}

}  // namespace

RGBARows rowsOf(const Image& image) {
    return {image.rgba.data(), image.width, image.height, size_t(image.width) * 4};
}

std::optional<std::vector<uint8_t>> encode(const RGBARows& rows, bool dropAlpha) {
    if (!rows.rgba || rows.width <= 0 || rows.height <= 0 || rows.bytesPerRow < size_t(rows.width) * 4)
        return std::nullopt;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, onError, onWarning);
    if (!png) return std::nullopt;
    png_infop info = png_create_info_struct(png);
    std::vector<uint8_t> out;
    std::vector<png_bytep> pointers;
    const bool ok = info && writeRows(png, info, rows, dropAlpha, out, pointers);
    png_destroy_write_struct(&png, info ? &info : nullptr);
    if (!ok) return std::nullopt;
    return out;
}

bool write(const std::filesystem::path& path, const RGBARows& rows, bool dropAlpha) {
    const auto bytes = encode(rows, dropAlpha);
    if (!bytes) return false;
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes->data()), std::streamsize(bytes->size()));
    file.close();
    return !file.fail();
}

namespace {

uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

std::string chunkName(const uint8_t* p) {
    for (int i = 0; i < 4; ++i)
        if (p[i] < 0x20 || p[i] > 0x7E) return "????";
    return std::string(reinterpret_cast<const char*>(p), 4);
}

// Deflate writes at most 258 bytes for two bits of its stream.
constexpr uint64_t kMostInflation = 1032;

// Why the file cannot give an image, before libpng is asked: libpng takes memory for a chunk as
// its length says before it finds the file short, and for the whole image before it inflates it.
// Its own words are English and name no offset.
std::optional<std::string> fileProblem(std::span<const uint8_t> bytes) {
    if (bytes.size() < 8 || png_sig_cmp(bytes.data(), 0, 8) != 0) return "byte 0: no es PNG";
    if (bytes.size() < 33)
        return "byte 8: la cabecera IHDR pide 25 bytes y quedan " + std::to_string(bytes.size() - 8);
    if (std::memcmp(bytes.data() + 12, "IHDR", 4) != 0 || be32(bytes.data() + 8) != 13)
        return std::string("byte 12: no empieza por la cabecera IHDR");
    uint64_t imageData = 0;
    for (size_t at = 8; bytes.size() - at >= 8;) {
        const uint32_t length = be32(bytes.data() + at);
        const std::string name = chunkName(bytes.data() + at + 4);
        const size_t left = bytes.size() - at - 8;
        if (length > left || left - length < 4)
            return "byte " + std::to_string(at) + ": el bloque " + name + " dice " + std::to_string(length) +
                   " bytes y con su CRC quedan " + std::to_string(left);
        if (name == "IDAT") imageData += length;
        at += 12 + size_t(length);
        if (name == "IEND") break;
    }

    const uint64_t width = be32(bytes.data() + 16), height = be32(bytes.data() + 20);
    if (width == 0) return std::string("byte 16: ancho 0");
    if (height == 0) return std::string("byte 20: alto 0");
    const std::string size = std::to_string(width) + " × " + std::to_string(height);
    if (width * height > uint64_t(kMostTexels))
        return "byte 16: mide " + size + ", más de " + std::to_string(kMostTexels) + " píxeles";
    // Each texel takes its samples' bits in the inflated data, whatever the interlacing.
    static constexpr uint64_t kSamples[7] = {1, 0, 3, 1, 2, 0, 4};
    const uint64_t depth = bytes[24], colourType = bytes[25];
    const uint64_t bits = depth * (colourType < 7 ? std::max<uint64_t>(kSamples[colourType], 1) : 1);
    if (width * height * bits / 8 > (imageData + 1) * kMostInflation)
        return "byte 16: mide " + size + " y sus " + std::to_string(imageData) +
               " bytes de datos (IDAT) no pueden llenarlo";
    return std::nullopt;
}

}  // namespace

std::optional<Image> decode(std::span<const uint8_t> bytes, std::string* why) {
    auto refuse = [why](std::string reason) -> std::optional<Image> {
        if (why) *why = std::move(reason);
        return std::nullopt;
    };
    if (auto problem = fileProblem(bytes)) return refuse(std::move(*problem));
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, onError, onWarning);
    if (!png) return refuse("libpng no arranca");
    png_infop info = png_create_info_struct(png);
    Reader reader{bytes};
    Image image;
    std::vector<png_bytep> rows;
    const bool ok = info && read(png, info, reader, image, rows);
    png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    if (ok) return image;
    if (reader.wanted > 0)
        return refuse("byte " + std::to_string(reader.position) + ": cortado, pide " + std::to_string(reader.wanted) +
                      " bytes y quedan " + std::to_string(bytes.size() - reader.position));
    return refuse("byte " + std::to_string(reader.position) + ": datos PNG no válidos antes de este byte");
}

}  // namespace sorvanne::platform::PNG

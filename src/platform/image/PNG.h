#pragma once

#include "platform/image/Image.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace sorvanne::platform::PNG {

// The most texels a decoded image may hold: 1 GiB of RGBA, a 16384 × 16384 texture. The image
// data a file carries could ask for more (a small file of 1-bit texels inflates 33,000-fold).
inline constexpr int64_t kMostTexels = int64_t(1) << 28;

// Any PNG colour type and depth becomes straight RGBA8: grey is copied to R, G and B, palettes
// and tRNS chunks give their alpha, 16-bit samples are scaled, missing alpha is 255. No gamma
// correction. None for bytes that are not a whole, valid PNG; before any memory is taken, a chunk
// whose length passes the end of the file, an image larger than its image data could inflate to,
// or one of more than kMostTexels texels is refused. `why`, when given, then says why, starting
// "byte <offset>: ".
std::optional<Image> decode(std::span<const uint8_t> bytes, std::string* why = nullptr);

// RGBA8 rows, top to bottom, `bytesPerRow` apart (read-back buffers may pad their rows).
struct RGBARows {
    const uint8_t* rgba = nullptr;
    int width = 0;
    int height = 0;
    size_t bytesPerRow = 0;
};

RGBARows rowsOf(const Image& image);

// An 8-bit RGBA PNG, or RGB with `dropAlpha`. None for an empty image, rows shorter than
// width × 4 bytes, or a size PNG cannot hold.
std::optional<std::vector<uint8_t>> encode(const RGBARows& rows, bool dropAlpha = false);

// Encodes and writes the file; false when either fails.
bool write(const std::filesystem::path& path, const RGBARows& rows, bool dropAlpha = false);

}  // namespace sorvanne::platform::PNG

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

// The widest and tallest image a reader of the program's files accepts: 64 MiB of RGBA. A small
// file may declare a far bigger one.
inline constexpr int kLargestSide = 4096;

// Any PNG colour type and depth becomes straight RGBA8: grey is copied to R, G and B, palettes
// and tRNS chunks give their alpha, 16-bit samples are scaled, missing alpha is 255. No gamma
// correction. None for bytes that are not a whole, valid PNG, or an image wider or taller than
// `largestSide` texels (checked before any pixel memory is taken); `why`, when given, then says
// why, starting "byte <offset>: ".
std::optional<Image> decode(std::span<const uint8_t> bytes, int largestSide = kLargestSide, std::string* why = nullptr);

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

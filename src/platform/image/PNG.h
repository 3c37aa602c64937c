#pragma once

#include "platform/image/Image.h"

#include <cstdint>
#include <optional>
#include <span>

namespace sorvanne::platform::PNG {

// Any PNG colour type and depth becomes straight RGBA8: grey is copied to R, G and B, palettes
// and tRNS chunks give their alpha, 16-bit samples are scaled, missing alpha is 255. No gamma
// correction. None for bytes that are not a whole, valid PNG, or an image wider or taller than
// 16384 texels.
std::optional<Image> decode(std::span<const uint8_t> bytes);

}  // namespace sorvanne::platform::PNG

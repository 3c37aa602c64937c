#pragma once

#include "platform/image/Image.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

namespace sorvanne {

namespace platform::gpu {
class Texture;
}

class GameData;
class TextureCache;
struct CarPreset;

// A preset's body skin (paint, vinyl and mask) and painted rims, composed on the CPU and shared by
// every car of the same preset in the same data folder. Callable from any thread.
namespace CarSkin {

// The composed body texture; none without paint or when the upload fails. Its alpha is gloss.
std::shared_ptr<platform::gpu::Texture> texture(const CarPreset& preset, const GameData& data, TextureCache& textures);
// The skin's pixels at `scale` times the vinyl image's size (256 × 256 without one, or with a
// vinyl image larger than half the largest texture on either side).
std::optional<platform::Image> compose(const CarPreset& preset, const GameData& data, int scale);
// The wheel image (PNG bytes) tinted by the rim paint where the rim's inner mask is white.
std::shared_ptr<platform::gpu::Texture> rimTexture(const CarPreset& preset, std::span<const uint8_t> wheelPNG,
                                                   const GameData& data, TextureCache& textures);

// Forgets every composed texture, so none outlives the GPU device (test runs end with it).
void clear();

}  // namespace CarSkin
}  // namespace sorvanne

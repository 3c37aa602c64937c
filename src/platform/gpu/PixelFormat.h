#pragma once

namespace sorvanne::platform::gpu {

// Texture formats the renderers use; the "Srgb" ones decode to linear colour when sampled.
enum class PixelFormat { rgba8Unorm, rgba8UnormSrgb, bgra8Unorm, bgra8UnormSrgb, rgba16Float, depth32Float };

bool isDepthFormat(PixelFormat format);

int bytesPerPixel(PixelFormat format);

}  // namespace sorvanne::platform::gpu

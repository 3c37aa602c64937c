/*
 * Maps the module's pixel formats to their byte size, image aspect and Vulkan format, with plain
 * lookups that hold no state.
 */
#include "platform/gpu/PixelFormat.h"

#include "platform/gpu/Native.h"

namespace sorvanne::platform::gpu {

// Size of one pixel: a row of 256 takes 1024 bytes as `rgba8Unorm` and 2048 as `rgba16Float`.
int bytesPerPixel(PixelFormat format) {
    switch (format) {
        case PixelFormat::rgba8Unorm:
        case PixelFormat::rgba8UnormSrgb:
        case PixelFormat::bgra8Unorm:
        case PixelFormat::bgra8UnormSrgb:
        case PixelFormat::depth32Float: return 4;
        case PixelFormat::rgba16Float: return 8;
    }
    return 4;
}

bool isDepthFormat(PixelFormat format) { return format == PixelFormat::depth32Float; }

// Vulkan wants barriers on a depth image to name the depth aspect instead of the colour one.
VkImageAspectFlags aspectOf(PixelFormat format) {
    return isDepthFormat(format) ? VK_IMAGE_ASPECT_DEPTH_BIT : VK_IMAGE_ASPECT_COLOR_BIT;
}

VkFormat vulkanFormat(PixelFormat format) {
    switch (format) {
        case PixelFormat::rgba8Unorm: return VK_FORMAT_R8G8B8A8_UNORM;
        case PixelFormat::rgba8UnormSrgb: return VK_FORMAT_R8G8B8A8_SRGB;
        case PixelFormat::bgra8Unorm: return VK_FORMAT_B8G8R8A8_UNORM;
        case PixelFormat::bgra8UnormSrgb: return VK_FORMAT_B8G8R8A8_SRGB;
        case PixelFormat::rgba16Float: return VK_FORMAT_R16G16B16A16_SFLOAT;
        case PixelFormat::depth32Float: return VK_FORMAT_D32_SFLOAT;
    }
    return VK_FORMAT_UNDEFINED;
}

}  // namespace sorvanne::platform::gpu

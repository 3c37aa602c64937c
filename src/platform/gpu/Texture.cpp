/*
 * Wraps a Vulkan image with its view and memory, and fills mip levels from CPU data. An upload
 * goes through a shared staging buffer and a blit that is submitted and waited for on the spot, so
 * the source bytes are free again on return.
 */
#include "platform/gpu/Texture.h"

#include "platform/gpu/BlitEncoder.h"
#include "platform/gpu/Native.h"

#include <algorithm>
#include <cstring>

namespace sorvanne::platform::gpu {

// Swapchain images come with ownsImage false and are destroyed by their swapchain; only their view
// goes here.
Texture::Native::~Native() {
    if (view) vkDestroyImageView(context->device, view, nullptr);
    if (image && ownsImage) vkDestroyImage(context->device, image, nullptr);
    if (memory) vkFreeMemory(context->device, memory, nullptr);
}

Texture::Texture(std::unique_ptr<Native> native) : native_(std::move(native)) {}
Texture::~Texture() = default;

PixelFormat Texture::pixelFormat() const { return native_->descriptor.pixelFormat; }
int Texture::width() const { return native_->descriptor.width; }
int Texture::height() const { return native_->descriptor.height; }
int Texture::mipmapLevelCount() const { return native_->descriptor.mipmapLevelCount; }
int Texture::arrayLength() const { return native_->descriptor.arrayLength; }
const std::string& Texture::label() const { return native_->label; }

void Texture::setLabel(const std::string& label) {
    native_->label = label;
    native_->context->setName(VK_OBJECT_TYPE_IMAGE, reinterpret_cast<uint64_t>(native_->image), label);
}

bool Texture::replace(int level, const void* bytes, int64_t bytesPerRow) {
    if (level < 0 || level >= mipmapLevelCount()) return false;
    const int w = std::max(1, width() >> level), h = std::max(1, height() >> level);
    const int pixel = bytesPerPixel(pixelFormat());
    // Rows may be padded, but by whole texels. Level 2 of a 10 × 3 texture is 2 × 1, so with
    // 4-byte texels 8 or 12 bytes per row pass, while 4 and 10 fail. The source must hold
    // bytesPerRow × h bytes, last row's padding included.
    if (bytesPerRow < int64_t(w) * pixel || bytesPerRow % pixel != 0) return false;
    const auto staging = createBuffer(native_->context, bytesPerRow * h, StorageMode::shared);
    if (!staging) return false;
    std::memcpy(staging->contents(), bytes, static_cast<size_t>(bytesPerRow * h));
    // Requires the texture to be owned by a shared_ptr; otherwise this throws.
    const auto self = shared_from_this();
    return submitNow(native_->context, [&](CommandBuffer& commandBuffer) {
        BlitEncoder& blit = commandBuffer.makeBlitCommandEncoder();
        blit.copy(staging, 0, bytesPerRow, self, level, {0, 0}, {w, h});
        blit.endEncoding();
    });
}

// Counts halvings of the longer side, rounding down: 300 × 200 goes 300, 150, 75, 37, 18, 9, 4, 2,
// 1 and gives 9 levels.
int fullMipLevelCount(int width, int height) {
    int levels = 1;
    for (int size = std::max(width, height); size > 1; size /= 2) ++levels;
    return levels;
}

}  // namespace sorvanne::platform::gpu

#pragma once

#include "platform/gpu/PixelFormat.h"

#include <cstdint>
#include <memory>
#include <string>

namespace sorvanne::platform::gpu {

// What a texture may be used for besides copies; a depth format is always a render target.
enum class TextureUsage { shaderRead = 1, renderTarget = 2, shaderReadRenderTarget = 3 };

struct TextureDescriptor {
    PixelFormat pixelFormat = PixelFormat::rgba8Unorm;
    int width = 1;
    int height = 1;
    int mipmapLevelCount = 1;
    TextureUsage usage = TextureUsage::shaderRead;
    // Slices of a 2-D array texture, which shaders read as one (sampler2DArray); 0 makes a plain 2-D texture.
    int arrayLength = 0;
};

// A 2-D texture in GPU memory. Between command buffers a colour texture always rests ready for
// sampling, so a texture filled by one command buffer can be drawn by any later one; a depth
// texture rests as a depth attachment.
class Texture : public std::enable_shared_from_this<Texture> {
public:
    struct Native;
    explicit Texture(std::unique_ptr<Native> native);
    ~Texture();
    Texture(const Texture&) = delete;
    Texture& operator=(const Texture&) = delete;

    PixelFormat pixelFormat() const;
    int width() const;
    int height() const;
    int mipmapLevelCount() const;
    // 0 for a plain 2-D texture.
    int arrayLength() const;
    const std::string& label() const;
    void setLabel(const std::string& label);

    // Copies tightly packed or row-padded texels into a whole mip level through a staging buffer
    // and waits until the GPU has done it. False when the level is out of range or the GPU fails.
    bool replace(int level, const void* bytes, int64_t bytesPerRow);

    Native& native() const { return *native_; }

private:
    std::unique_ptr<Native> native_;
};

// The number of levels of a full mip chain down to 1 × 1.
int fullMipLevelCount(int width, int height);

}  // namespace sorvanne::platform::gpu

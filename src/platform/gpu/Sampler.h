/*
 * Describes how a texture is filtered and addressed, and wraps the resulting Vulkan object.
 * Sampler is the sole owner of its Native and keeps a copy of the descriptor beside it, so callers
 * can read the settings back.
 */
#pragma once

#include <memory>

namespace sorvanne::platform::gpu {

enum class SamplerFilter { nearest, linear };
enum class SamplerMipFilter { notMipmapped, nearest, linear };
enum class SamplerAddressMode { clampToEdge, repeat, mirrorRepeat };

struct SamplerDescriptor {
    SamplerFilter minFilter = SamplerFilter::nearest;
    SamplerFilter magFilter = SamplerFilter::nearest;
    SamplerMipFilter mipFilter = SamplerMipFilter::notMipmapped;
    SamplerAddressMode sAddressMode = SamplerAddressMode::clampToEdge;
    SamplerAddressMode tAddressMode = SamplerAddressMode::clampToEdge;
    int maxAnisotropy = 1;  // capped by the device; 1 turns it off
};

class Sampler {
public:
    struct Native;
    Sampler(std::unique_ptr<Native> native, const SamplerDescriptor& descriptor);
    // Defined in the .cpp file, because unique_ptr can delete Native only where that type is
    // complete.
    ~Sampler();
    Sampler(const Sampler&) = delete;
    Sampler& operator=(const Sampler&) = delete;

    const SamplerDescriptor& descriptor() const { return descriptor_; }
    Native& native() const { return *native_; }

private:
    std::unique_ptr<Native> native_;
    SamplerDescriptor descriptor_;
};

}  // namespace sorvanne::platform::gpu

/*
 * Releases the Vulkan sampler along with its Native, and defines the Sampler destructor where
 * Native is a complete type.
 */
#include "platform/gpu/Sampler.h"

#include "platform/gpu/Native.h"

namespace sorvanne::platform::gpu {

Sampler::Native::~Native() {
    if (sampler) vkDestroySampler(context->device, sampler, nullptr);
}

Sampler::Sampler(std::unique_ptr<Native> native, const SamplerDescriptor& descriptor)
    : native_(std::move(native)), descriptor_(descriptor) {}
Sampler::~Sampler() = default;

}  // namespace sorvanne::platform::gpu

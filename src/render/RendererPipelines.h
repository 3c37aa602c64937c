#pragma once

// Internal to the renderer: its 16 pipelines, built from the world's shader stages.

#include "platform/gpu/RenderPipeline.h"
#include "render/Renderer.h"

namespace sorvanne {

struct Renderer::Pipelines {
    using Pipeline = std::shared_ptr<platform::gpu::RenderPipeline>;
    Pipeline skyTextured, skyGradient, opaque, mask, car, carBlend, sea, shadow, decal, blob, sunlayer, bright, blur, water, additive, post;

    // Throws Error when a stage does not compile or the device refuses a pipeline.
    Pipelines(platform::gpu::Device& device, platform::gpu::PixelFormat outputFormat);
};

}  // namespace sorvanne

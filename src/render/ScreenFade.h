#pragma once

#include "render/Renderer.h"

namespace sorvanne {

namespace platform::gpu {
enum class PixelFormat;
}

// A full-screen fade to black over the finished frame; the engine moves `value` toward `target`.
class ScreenFade : public RenderOverlay {
public:
    // Without a pipeline (shader or device failure) the game simply runs without fades.
    ScreenFade(platform::gpu::Device& device, platform::gpu::PixelFormat format);

    void encodeScreen(platform::gpu::CommandBuffer& commandBuffer,
                      const std::shared_ptr<platform::gpu::Texture>& target) override;
    int drawCalls() const override { return value > 0.001f ? 1 : 0; }

    float target = 0;  // opacity to reach: 0 clear, 1 black
    float value = 0;   // current opacity

    bool hasPipeline() const { return pipeline_ != nullptr; }

private:
    std::shared_ptr<platform::gpu::RenderPipeline> pipeline_;
};

}  // namespace sorvanne

#pragma once

#include <memory>

namespace sorvanne {

namespace platform::gpu {
class CommandBuffer;
class Device;
class RenderPipeline;
class Sampler;
class Texture;
enum class PixelFormat;
}  // namespace platform::gpu

class TextureCache;
struct SceneFrame;

// The floor a frame can reach on this device: the meshes of a view drawn as the renderer culls
// them, into a target of the same size, with one textured pipeline — no lighting, sky or post.
// Benchmarks divide the renderer's GPU time by it.
class BaselineRenderer {
public:
    // Throws Error when the shaders or the pipeline cannot be made.
    BaselineRenderer(std::shared_ptr<platform::gpu::Device> device, std::shared_ptr<TextureCache> textures,
                     platform::gpu::PixelFormat targetFormat);
    ~BaselineRenderer();

    // One pass on the target: cleared, then every visible range of the world meshes and cars.
    void encode(platform::gpu::CommandBuffer& commandBuffer, const SceneFrame& frame,
                const std::shared_ptr<platform::gpu::Texture>& target);

private:
    std::shared_ptr<platform::gpu::Device> device_;
    std::shared_ptr<TextureCache> textures_;
    std::shared_ptr<platform::gpu::RenderPipeline> pipeline_;
    std::shared_ptr<platform::gpu::Sampler> sampler_;
    std::shared_ptr<platform::gpu::Texture> depth_;
};

}  // namespace sorvanne

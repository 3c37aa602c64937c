#pragma once

#include <glm/vec4.hpp>
#include <memory>
#include <string>

namespace sorvanne {

namespace platform::gpu {
class Device;
class RenderPipeline;
enum class BlendMode;
enum class PixelFormat;
}  // namespace platform::gpu

// One textured rectangle, drawn as six vertices without a vertex buffer: this block inline at
// vertex uniform index 0, the texture and its sampler at fragment index 0. Each pixel is the
// texture times `color`.
struct TexturedQuad {
    glm::vec4 rect{0};  // normalised device coordinates: left, bottom, right, top
    glm::vec4 color{1};
    glm::vec4 uv{0, 0, 1, 1};  // left u, top v, right u, bottom v
};
static_assert(sizeof(TexturedQuad) == 48);

// The pipeline that draws TexturedQuads into targets of `format`. Throws GPUError when the
// shaders or the pipeline cannot be made.
std::shared_ptr<platform::gpu::RenderPipeline> makeTexturedQuadPipeline(platform::gpu::Device& device,
                                                                        const std::string& label,
                                                                        platform::gpu::PixelFormat format,
                                                                        platform::gpu::BlendMode blend);

}  // namespace sorvanne

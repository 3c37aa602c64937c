/*
 * Darkens the finished frame by blending one black triangle over it, with the current fade value
 * as its opacity. The constructor builds the only pipeline, and encodeScreen records one pass with
 * it, or nothing when the pipeline is missing or the fade is practically clear.
 */
#include "render/ScreenFade.h"

#include "core/Warn.h"
#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/Device.h"
#include "platform/gpu/GPUError.h"
#include "platform/gpu/RenderEncoder.h"

namespace sorvanne {

namespace gpu = platform::gpu;

namespace {

// Needs no vertex buffer: indices 0, 1 and 2 give the corners (-1, -1), (3, -1) and (-1, 3), a
// triangle that covers the whole screen.
const char* const kFadeVertex = R"GLSL(
#version 450
void main() {
    int v = gl_VertexIndex;
    vec2 p = vec2(float((v * 2) & 2), float(v & 2));
    gl_Position = vec4(2.0 * p - 1.0, 0.0, 1.0);
}
)GLSL";

const char* const kFadeFragment = R"GLSL(
#version 450
layout(set = 0, binding = 0, std140) uniform Fade { float a; } fade;
layout(location = 0) out vec4 outColor;
void main() { outColor = vec4(0.0, 0.0, 0.0, fade.a); }
)GLSL";

}  // namespace

ScreenFade::ScreenFade(gpu::Device& device, gpu::PixelFormat format) {
    try {
        gpu::RenderPipelineDescriptor d;
        d.label = "fundido";
        d.vertexFunction = device.makeFunction("fade_vs", gpu::ShaderStage::vertex, kFadeVertex);
        d.fragmentFunction = device.makeFunction("fade_fs", gpu::ShaderStage::fragment, kFadeFragment);
        d.colorFormat = format;
        d.blend = gpu::BlendMode::alpha;
        pipeline_ = device.makeRenderPipeline(d);
    } catch (const gpu::GPUError& e) {
        // The game goes on without fades rather than stopping for them.
        warn(std::string("fundido: ") + e.what());
        pipeline_.reset();
    }
}

void ScreenFade::encodeScreen(gpu::CommandBuffer& commandBuffer, const std::shared_ptr<gpu::Texture>& targetTexture) {
    // drawCalls uses the same threshold, so change both together.
    if (value <= 0.001f || !pipeline_) return;
    gpu::RenderPassDescriptor pass;
    pass.label = "fundido";
    // The target must be loaded, not cleared, because the blend needs the frame already in it.
    pass.color = {targetTexture, gpu::LoadAction::load, gpu::StoreAction::store, {}};
    gpu::RenderEncoder& encoder = commandBuffer.makeRenderCommandEncoder(pass);
    encoder.setRenderPipelineState(pipeline_);
    const float bytes[4] = {value, 0, 0, 0};  // a whole uniform slot
    encoder.setFragmentBytes(bytes, sizeof bytes, 0);
    encoder.drawPrimitives(0, 3);
    encoder.endEncoding();
}

}  // namespace sorvanne

/*
 * Builds the pipeline that draws a TexturedQuad. The vertex stage works out six corners from the
 * uniform block alone and passes texture coordinates and colour on; the fragment stage multiplies
 * the texel by that colour.
 */
#include "render/TexturedQuad.h"

#include "platform/gpu/Device.h"
#include "platform/gpu/RenderPipeline.h"

namespace sorvanne {

namespace gpu = platform::gpu;

namespace {

// The block Q mirrors TexturedQuad's three vec4s in order. Vertices 0, 1, 2 and 3, 4, 5 form two
// triangles sharing the lower-left to upper-right diagonal. cy mixes from uv.w to uv.y, so with
// the default uv the bottom edge gets v = 1 and the top v = 0.
const char* const kQuadVertex = R"GLSL(
#version 450
layout(set = 0, binding = 0, std140) uniform Q { vec4 rect; vec4 color; vec4 uv; } q;
layout(location = 0) out vec2 vUV;
layout(location = 1) out vec4 vColor;
void main() {
    int v = gl_VertexIndex;
    float cx = (v == 1 || v == 2 || v == 4) ? 1.0 : 0.0;
    float cy = (v == 2 || v == 4 || v == 5) ? 1.0 : 0.0;
    gl_Position = vec4(mix(q.rect.x, q.rect.z, cx), mix(q.rect.y, q.rect.w, cy), 0.0, 1.0);
    vUV = vec2(mix(q.uv.x, q.uv.z, cx), mix(q.uv.w, q.uv.y, cy));
    vColor = q.color;
}
)GLSL";

const char* const kQuadFragment = R"GLSL(
#version 450
layout(set = 0, binding = 4) uniform texture2D tex0;
layout(set = 0, binding = 8) uniform sampler samp0;
layout(location = 0) in vec2 vUV;
layout(location = 1) in vec4 vColor;
layout(location = 0) out vec4 outColor;
void main() { outColor = texture(sampler2D(tex0, samp0), vUV) * vColor; }
)GLSL";

}  // namespace

std::shared_ptr<gpu::RenderPipeline> makeTexturedQuadPipeline(gpu::Device& device, const std::string& label,
                                                              gpu::PixelFormat format, gpu::BlendMode blend) {
    gpu::RenderPipelineDescriptor d;
    d.label = label;
    d.vertexFunction = device.makeFunction("vs_textured_quad", gpu::ShaderStage::vertex, kQuadVertex);
    d.fragmentFunction = device.makeFunction("fs_textured_quad", gpu::ShaderStage::fragment, kQuadFragment);
    d.colorFormat = format;
    d.blend = blend;
    return device.makeRenderPipeline(d);
}

}  // namespace sorvanne

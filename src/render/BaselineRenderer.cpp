/*
 * Draws a whole frame in one render pass with a single textured pipeline, built once in the
 * constructor. World meshes are culled against the frustum taken from the frame's view and
 * projection matrices, while cars are drawn without that test. Both go through one lambda that
 * walks a mesh's draw ranges and sets the matrix and texture of each. The depth texture is kept
 * between calls and remade only when the target's size changes.
 */
#include "render/BaselineRenderer.h"

#include "core/Error.h"
#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/Device.h"
#include "platform/gpu/GPUError.h"
#include "platform/gpu/RenderEncoder.h"
#include "platform/gpu/Sampler.h"
#include "platform/gpu/Texture.h"
#include "render/GPUMesh.h"
#include "render/Renderer.h"
#include "render/RendererPipelines.h"
#include "render/TextureCache.h"

namespace sorvanne {

namespace gpu = platform::gpu;

namespace {

// The bindings follow the encoder calls in encode(): vertex bytes 1 and 2 fill V and M, fragment
// texture 0 is binding 4 and fragment sampler 0 is binding 8. Changing a number here means
// changing its call there.
const char* const kVertex = R"GLSL(
#version 450
layout(set = 0, binding = 1, std140) uniform View { mat4 viewProj; } V;
layout(set = 0, binding = 2, std140) uniform Model { mat4 model; } M;
layout(location = 0) in vec3 inPos;
layout(location = 1) in vec2 inUV;
layout(location = 0) out vec2 vUV;
void main() {
    gl_Position = V.viewProj * M.model * vec4(inPos, 1.0);
    vUV = inUV;
}
)GLSL";

const char* const kFragment = R"GLSL(
#version 450
layout(set = 0, binding = 4) uniform texture2D tex0;
layout(set = 0, binding = 8) uniform sampler samp0;
layout(location = 0) in vec2 vUV;
layout(location = 0) out vec4 outColor;
void main() { outColor = texture(sampler2D(tex0, samp0), vUV); }
)GLSL";

}  // namespace

BaselineRenderer::BaselineRenderer(std::shared_ptr<gpu::Device> device, std::shared_ptr<TextureCache> textures,
                                   gpu::PixelFormat targetFormat)
    : device_(std::move(device)), textures_(std::move(textures)) {
    // Callers see one exception type: a GPUError from the shaders or the pipeline is rethrown as
    // Error with its text kept.
    try {
        gpu::RenderPipelineDescriptor d;
        d.label = "base";
        d.vertexFunction = device_->makeFunction("vs_base", gpu::ShaderStage::vertex, kVertex);
        d.fragmentFunction = device_->makeFunction("fs_base", gpu::ShaderStage::fragment, kFragment);
        d.vertexDescriptor = meshVertexDescriptor();
        d.colorFormat = targetFormat;
        d.depthFormat = gpu::PixelFormat::depth32Float;
        pipeline_ = device_->makeRenderPipeline(d);
    } catch (const gpu::GPUError& e) {
        throw Error(e.what());
    }
    gpu::SamplerDescriptor s;
    s.minFilter = s.magFilter = gpu::SamplerFilter::linear;
    s.mipFilter = gpu::SamplerMipFilter::linear;
    s.sAddressMode = s.tAddressMode = gpu::SamplerAddressMode::repeat;
    sampler_ = device_->makeSampler(s);
    if (!sampler_) throw Error("render: no se pudo crear un muestreador");
}

BaselineRenderer::~BaselineRenderer() = default;

void BaselineRenderer::encode(gpu::CommandBuffer& commandBuffer, const SceneFrame& frame,
                              const std::shared_ptr<gpu::Texture>& target) {
    // A target going from 1280x720 to 1920x1080 gets a new depth texture here, since the pass
    // needs both attachments at one size.
    if (!depth_ || depth_->width() != target->width() || depth_->height() != target->height())
        depth_ = device_->makeTexture({gpu::PixelFormat::depth32Float, target->width(), target->height(), 1,
                                       gpu::TextureUsage::renderTarget});
    // Without depth nothing is encoded, so the target isn't even cleared; depth_ stays null and
    // the next call tries again.
    if (!depth_) return;
    gpu::RenderPassDescriptor pass;
    pass.label = "base";
    pass.color = {target, gpu::LoadAction::clear, gpu::StoreAction::store, {0, 0, 0, 1}};
    // Depth is reversed: it clears to 0, the farthest value, and greaterEqual below lets nearer
    // fragments win. Nothing reads it after the pass, so it isn't stored.
    pass.depth = gpu::RenderPassDepthAttachment{depth_, gpu::LoadAction::clear, gpu::StoreAction::dontCare, 0};
    gpu::RenderEncoder& encoder = commandBuffer.makeRenderCommandEncoder(pass);
    encoder.setRenderPipelineState(pipeline_);
    encoder.setDepthStencilState({gpu::CompareFunction::greaterEqual, true});
    encoder.setFragmentSampler(sampler_, 0);
    const glm::mat4 viewProj = frame.proj * frame.view;
    encoder.setVertexBytes(&viewProj, sizeof viewProj, 1);

    auto draw = [&](const GPUMesh& mesh, const std::vector<glm::mat4>* parts) {
        encoder.setVertexBuffer(mesh.vertexBuffer, 0, 0);
        for (const DrawRange& range : mesh.draws) {
            if (!range.visible) continue;
            // World meshes pass no parts and get the identity, as does a range whose part has no
            // matrix: with 4 matrices, part 4 or -1 stays untransformed.
            const glm::mat4 model =
                parts && range.part >= 0 && range.part < static_cast<int>(parts->size()) ? (*parts)[range.part]
                                                                                         : glm::mat4(1);
            encoder.setVertexBytes(&model, sizeof model, 2);
            encoder.setFragmentTexture(range.texture ? range.texture : textures_->white(), 0);
            // The offset is in bytes and indices are 32-bit, so a range starting at index 300
            // starts at byte 1200.
            encoder.drawIndexedPrimitives(range.indexCount, mesh.indexBuffer,
                                          static_cast<int64_t>(range.indexStart) * 4);
        }
    };
    const Frustum frustum(viewProj);
    for (const auto& mesh : frame.meshes)
        if (mesh && frustum.intersects(mesh->bounds)) draw(*mesh, nullptr);
    if (frame.car && frame.car->mesh) draw(*frame.car->mesh, &frame.car->parts);
    for (const SceneCar& car : frame.extraCars)
        if (car.mesh) draw(*car.mesh, &car.parts);
    encoder.endEncoding();
}

}  // namespace sorvanne

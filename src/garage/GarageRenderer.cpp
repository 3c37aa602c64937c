/*
 * Draws the frame's list of garage items in two passes over one shared routine. The opaque pass
 * draws solid and alpha-tested ranges and writes depth; the transparent pass then draws blended,
 * shadow, water and additive ranges that only test it. For each range of a mesh that survives
 * culling, a small uniform record carries the placement, clip box, colour and threshold light to
 * the shaders. The opaque pass has to come first in a frame, since it resets the draw count that
 * both add to.
 */
#include "garage/GarageRenderer.h"

#include "core/Error.h"
#include "core/GLB.h"
#include "core/MathUtil.h"
#include "platform/Paths.h"
#include "platform/gpu/Device.h"
#include "platform/gpu/GPUError.h"
#include "platform/gpu/RenderEncoder.h"
#include "platform/gpu/RenderPipeline.h"
#include "render/GPUMesh.h"
#include "render/ShaderCommon.h"
#include "render/TextureCache.h"

#include <algorithm>
#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/matrix.hpp>

namespace sorvanne {

namespace gpu = platform::gpu;

namespace {

// The std140 layout must match GDraw byte for byte: two matrices of 64 bytes and three vectors of
// 16 make its 176. Binding 2 is the index drawKinds passes to setVertexBytes.
const char* const kGarageRecordGLSL = R"GLSL(
layout(set = 0, binding = 2, std140) uniform GDraw {
    mat4 model;
    mat4 clip;
    vec4 color;
    vec4 params;
    vec4 spill;
} G;
)GLSL";

// vModel passes on the position before placement, because the threshold light is measured along
// the mesh's own x. The fog colour is the same at each vertex, so it is encoded here and passed
// flat instead of per fragment.
const char* const kVsGarage = R"GLSL(
layout(location = 0) in vec3 inPos;
layout(location = 1) in vec2 inUV;
layout(location = 2) in vec4 inColor;
layout(location = 3) in vec4 inNormal;
layout(location = 0) out vec3 vWorld;
layout(location = 1) out vec2 vUV;
layout(location = 2) out vec4 vColor;
layout(location = 3) out vec3 vModel;
layout(location = 4) flat out vec3 vFogRGB;
void main() {
    vec4 w = G.model * vec4(inPos, 1.0);
    gl_Position = F.viewProj * w;
    vWorld = w.xyz;
    vUV = inUV;
    vColor = inColor * G.color;
    vModel = inPos;
    vFogRGB = ps2Encode(F.fogColor.rgb);
}
)GLSL";

// The test drops w after the transform, so G.clip has to be affine. With params.y at 0 the matrix
// is not looked at.
const char* const kFsGarageCommon = R"GLSL(
layout(location = 0) in vec3 vWorld;
layout(location = 1) in vec2 vUV;
layout(location = 2) in vec4 vColor;
layout(location = 3) in vec3 vModel;
layout(location = 4) flat in vec3 vFogRGB;
layout(location = 0) out vec4 outColor;

bool clippedAway() {
    if (G.params.y <= 0.5) return false;
    vec3 q = (G.clip * vec4(vWorld, 1.0)).xyz;
    return any(greaterThan(abs(q), vec3(1.0)));
}
)GLSL";

const char* const kFsGOpaque = R"GLSL(
void main() {
    if (clippedAway()) discard;
    vec4 t = texture(sampler2D(tex0, samp0), vUV);
    if (G.params.x > 0.0 && t.a <= G.params.x) discard;
    vec3 c = t.rgb * vColor.rgb;
    if (G.spill.w > 0.5) {
        if (vModel.x < G.spill.y) discard;
        c *= mix(G.spill.x, 1.0, sat((vModel.x - G.spill.y) / max(G.spill.z, 0.01)));
    }
    outColor = vec4(sceneRGB(c, vWorld, vFogRGB), 1.0);
}
)GLSL";

const char* const kFsGBlend = R"GLSL(
void main() {
    if (clippedAway()) discard;
    vec4 t = texture(sampler2D(tex0, samp0), vUV);
    float a = t.a * vColor.a;
    if (a < 0.01) discard;
    outColor = vec4(sceneRGB(t.rgb * vColor.rgb, vWorld, vFogRGB), a);
}
)GLSL";

// Fog fades the added light out instead of mixing in its own colour, which would brighten the
// scene behind. The colour is already multiplied by its alpha when it is written.
const char* const kFsGAdd = R"GLSL(
void main() {
    if (clippedAway()) discard;
    vec4 t = texture(sampler2D(tex0, samp0), vUV);
    float a = t.a * sat(vColor.a) * (1.0 - fogFactor(vWorld));
    outColor = vec4(ps2Encode(t.rgb * vColor.rgb) * a, 1.0);
}
)GLSL";

// The order matters because GLSL needs declarations before use: clippedAway reads G, and the
// bodies call it. The vertex stage goes without the common part, whose inputs would redeclare its
// outputs.
std::string garageStage(const char* body, bool fragment) {
    return std::string(kShaderFrameGLSL) + kGarageRecordGLSL + kSceneShadingGLSL + (fragment ? kFsGarageCommon : "") +
           body;
}

// Matches anywhere in the name, so the piece "lamp" hides "lamp_01". An empty piece would match
// every name, which is why hidePieces drops them.
bool hiddenRange(const std::string& name) {
    for (const std::string& piece : GarageRenderer::debugHide())
        if (name.find(piece) != std::string::npos) return true;
    return false;
}

}  // namespace

GarageRenderer::GarageRenderer(std::shared_ptr<gpu::Device> device, std::shared_ptr<TextureCache> textures)
    : device_(std::move(device)), textures_(std::move(textures)) {
    gpu::Device& d = *device_;
    try {
        const auto vertex = d.makeFunction("vs_garage", gpu::ShaderStage::vertex, garageStage(kVsGarage, false));
        auto pipeline = [&](const char* fragment, const char* body, gpu::BlendMode blend) {
            gpu::RenderPipelineDescriptor p;
            p.label = std::string("garaje ") + fragment;
            p.vertexFunction = vertex;
            p.fragmentFunction = d.makeFunction(fragment, gpu::ShaderStage::fragment, garageStage(body, true));
            p.vertexDescriptor = meshVertexDescriptor();
            p.colorFormat = gpu::PixelFormat::rgba16Float;
            p.depthFormat = gpu::PixelFormat::depth32Float;
            p.blend = blend;
            auto made = d.makeRenderPipeline(p);
            // A null result counts as a failure like a thrown GPUError, so a constructed renderer
            // holds all three pipelines.
            if (!made || !p.vertexFunction || !p.fragmentFunction) throw Error("garaje: sin shaders");
            return made;
        };
        pOpaque_ = pipeline("fs_gopaque", kFsGOpaque, gpu::BlendMode::none);
        pBlend_ = pipeline("fs_gblend", kFsGBlend, gpu::BlendMode::alpha);
        pAdd_ = pipeline("fs_gadd", kFsGAdd, gpu::BlendMode::add);
        samplers_ = wrapSamplers(d, 8);
    } catch (const gpu::GPUError& e) {
        throw Error(e.what());
    }
}

GarageRenderer::~GarageRenderer() = default;

// Runs once more when the text ends in a comma, finding an empty piece it skips: "a,,b," gives "a"
// and "b". Spaces are kept, so "a, b" gives "a" and " b".
std::vector<std::string> GarageRenderer::hidePieces(const std::string& text) {
    std::vector<std::string> pieces;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(',', start);
        if (end == std::string::npos) end = text.size();
        if (end > start) pieces.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
}

const std::vector<std::string>& GarageRenderer::debugHide() {
    static const std::vector<std::string> pieces =
        hidePieces(platform::environment("SORVANNE_GARAGE_HIDE").value_or(""));
    return pieces;
}

GDraw GarageRenderer::record(const GarageDrawItem& item, const DrawRange& range, const std::optional<glm::mat4>& clip) {
    GDraw g;
    g.model = item.model;
    g.clip = clip.value_or(glm::mat4(1.0f));
    g.color = glm::vec4(item.tint * glm::vec3(range.color[0], range.color[1], range.color[2]), range.color[3]);
    g.params = {range.kind == MaterialKind::mask ? range.cutoff : 0.0f, clip ? 1.0f : 0.0f, 0, 0};
    if (item.spill) g.spill = glm::vec4(*item.spill, 1.0f);
    return g;
}

// In box space x becomes k + (1 + k)x, which leaves the −x face at −1 and moves the +x face to 1 +
// 2k. With a half-length of 2 m, k is 0.2 and the face goes from 1 to 1.4, that is 0.8 m further
// out in the world.
glm::mat4 GarageRenderer::widenedClip(const glm::mat4& clip) {
    const glm::mat4 box = glm::inverse(clip);
    const float s = glm::length(glm::vec3(box[0]));
    const float k = 0.8f / (2.0f * std::max(s, 0.1f));
    return glm::inverse(box * glm::translate(glm::mat4(1.0f), glm::vec3(k, 0, 0)) *
                        glm::scale(glm::mat4(1.0f), glm::vec3(1 + k, 1, 1)));
}

void GarageRenderer::encodeOpaque(gpu::RenderEncoder& encoder, const SceneFrame& frame) {
    // Reset before the early return, so a disabled or empty frame reports 0 draws.
    drawCalls_ = 0;
    if (!enabled || items.empty()) return;
    // Nearer fragments have the larger depth here, hence greaterEqual.
    encoder.setDepthStencilState({gpu::CompareFunction::greaterEqual, true});
    encoder.setRenderPipelineState(pOpaque_);
    drawKinds(encoder, frame, {MaterialKind::opaque, MaterialKind::mask});
}

void GarageRenderer::encodeTransparent(gpu::RenderEncoder& encoder, const SceneFrame& frame) {
    if (!enabled || items.empty()) return;
    encoder.setDepthStencilState({gpu::CompareFunction::greaterEqual, false});
    encoder.setRenderPipelineState(pBlend_);
    drawKinds(encoder, frame, {MaterialKind::blend, MaterialKind::shadow, MaterialKind::water});
    // Additive ranges come last, so that no blended garage range is laid over their light.
    encoder.setRenderPipelineState(pAdd_);
    drawKinds(encoder, frame, {MaterialKind::additive});
}

void GarageRenderer::drawKinds(gpu::RenderEncoder& encoder, const SceneFrame& frame,
                               std::initializer_list<MaterialKind> kinds) {
    const Frustum frustum(frame.proj * frame.view);
    const auto& white = textures_->white();
    for (const GarageDrawItem& item : items) {
        const GPUMesh* mesh = item.mesh.get();
        if (!mesh) continue;
        AABB box = AABB::empty();
        // The bits of the corner number choose min or max per axis: 5 takes max x, min y, max z.
        // All eight are transformed because a turned model can have its world extremes at any of
        // them.
        for (int corner = 0; corner < 8; ++corner) {
            const glm::vec3 p(corner & 1 ? mesh->bounds.max.x : mesh->bounds.min.x,
                              corner & 2 ? mesh->bounds.max.y : mesh->bounds.min.y,
                              corner & 4 ? mesh->bounds.max.z : mesh->bounds.min.z);
            const glm::vec3 w(item.model * glm::vec4(p, 1.0f));
            box.min = glm::min(box.min, w);
            box.max = glm::max(box.max, w);
        }
        if (!frustum.intersects(box)) continue;
        std::optional<glm::mat4> clip = item.clip;
        // Only the presence of a threshold counts here, not its matrix. Items without a clip box
        // stay unclipped.
        if (clip && threshold) clip = widenedClip(*clip);
        bool bound = false;
        for (const DrawRange& range : mesh->draws) {
            if (!range.visible || std::find(kinds.begin(), kinds.end(), range.kind) == kinds.end() ||
                hiddenRange(range.name))
                continue;
            // Bound at the first range that is really drawn, so a mesh with none of these kinds
            // costs no binding.
            if (!bound) {
                encoder.setVertexBuffer(mesh->vertexBuffer, 0, 0);
                bound = true;
            }
            const GDraw g = record(item, range, clip);
            encoder.setVertexBytes(&g, sizeof g, 2);
            // White leaves the vertex and range colours unchanged when multiplied in.
            encoder.setFragmentTexture(range.texture ? range.texture : white, 0);
            encoder.setFragmentSampler(samplers_[size_t(range.wrap & 3)], 0);
            // The offset is in bytes, four per index: a start of 300 gives 1200. The cast comes
            // before the product so that it is computed in 64 bits.
            encoder.drawIndexedPrimitives(range.indexCount, mesh->indexBuffer, int64_t(range.indexStart) * 4);
            ++drawCalls_;
        }
    }
}

}  // namespace sorvanne

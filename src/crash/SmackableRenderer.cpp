#include "crash/SmackableRenderer.h"

#include "core/Error.h"
#include "core/FileRead.h"
#include "core/GLB.h"
#include "core/GameData.h"
#include "core/MathUtil.h"
#include "crash/Smackables.h"
#include "platform/gpu/Buffer.h"
#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/Device.h"
#include "platform/gpu/GPUError.h"
#include "platform/gpu/RenderEncoder.h"
#include "platform/gpu/Sampler.h"
#include "render/GPUMesh.h"
#include "render/ShaderCommon.h"
#include "render/TextureCache.h"
#include "render/WorldShaders.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <glm/geometric.hpp>
#include <optional>

namespace sorvanne {

namespace gpu = platform::gpu;

namespace {

// The world's vertex stage with the model matrix of its instance: uniform 0 carries the batch's
// first matrix, storage buffer 0 the view's matrices.
const char* const kVsSmack = R"GLSL(
layout(set = 0, binding = 0, std140) uniform SmackBatch { ivec4 start; } B;
layout(set = 0, binding = 10, std430) readonly buffer SmackMatrices { mat4 m[]; } M;
layout(location = 0) in vec3 inPos;
layout(location = 1) in vec2 inUV;
layout(location = 2) in vec4 inColor;
layout(location = 3) in vec4 inNormal;
void main() {
    mat4 m = M.m[B.start.x + gl_InstanceIndex];
    vec4 w = m * vec4(inPos, 1.0);
    gl_Position = F.viewProj * w;
    vWorld = w.xyz;
    vNormal = normalize((m * vec4(inNormal.xyz, 0.0)).xyz + 1e-6);
    vUV = inUV;
    vColor = inColor * D.color;
    vFogRGB = ps2Encode(F.fogColor.rgb);
}
)GLSL";

gpu::VertexDescriptor vertexLayout() {
    gpu::VertexDescriptor d;
    d.attributes = {{0, gpu::VertexFormat::float3, 0, 0},
                    {1, gpu::VertexFormat::float2, 12, 0},
                    {2, gpu::VertexFormat::half4, 20, 0},
                    {3, gpu::VertexFormat::char4Normalized, 28, 0}};
    d.layouts = {{0, 32, gpu::VertexStepFunction::perVertex}};
    return d;
}

std::shared_ptr<gpu::ShaderFunction> fragmentStage(gpu::Device& device, const std::string& name) {
    return device.makeFunction(name, gpu::ShaderStage::fragment, worldShaderStage(name).glsl);
}

// The box around a prop, generous enough for any pose: its root's length plus 1.5 m around it,
// twice that upwards.
bool inView(const Frustum& frustum, const Smackable& s) {
    const float o = glm::length(s.root) + 1.5f;
    return frustum.intersects(AABB{s.pos - glm::vec3(o), s.pos + glm::vec3(o, o, 2 * o)});
}

}  // namespace

SmackableRenderer::SmackableRenderer(gpu::Device& device, const GameData& data, TextureCache& textures,
                                     SmackableField& field, gpu::PixelFormat /*outputFormat*/)
    : device_(device), data_(data), textures_(textures), field_(field) {
    try {
        gpu::RenderPipelineDescriptor d;
        d.vertexFunction =
            device.makeFunction("vs_smack", gpu::ShaderStage::vertex, worldVertexPrelude() + kVsSmack);
        d.vertexDescriptor = vertexLayout();
        d.colorFormat = gpu::PixelFormat::rgba16Float;
        d.depthFormat = gpu::PixelFormat::depth32Float;
        d.label = "rompibles";
        d.fragmentFunction = fragmentStage(device, "fs_opaque");
        pOpaque_ = device.makeRenderPipeline(d);
        d.label = "rompibles recortados";
        d.fragmentFunction = fragmentStage(device, "fs_mask");
        pMask_ = device.makeRenderPipeline(d);
        d.label = "rompibles transparentes";
        d.fragmentFunction = fragmentStage(device, "fs_decal");
        d.blend = gpu::BlendMode::alpha;
        pBlend_ = device.makeRenderPipeline(d);
    } catch (const gpu::GPUError& e) {
        throw Error(e.what());
    }

    for (int w = 0; w < 4; ++w) {
        gpu::SamplerDescriptor s;
        s.minFilter = s.magFilter = gpu::SamplerFilter::linear;
        s.mipFilter = gpu::SamplerMipFilter::linear;
        s.maxAnisotropy = 8;  // the device drops it where every tap costs CPU time
        s.sAddressMode = (w & 1) ? gpu::SamplerAddressMode::repeat : gpu::SamplerAddressMode::clampToEdge;
        s.tAddressMode = (w & 2) ? gpu::SamplerAddressMode::repeat : gpu::SamplerAddressMode::clampToEdge;
        samplers_.push_back(device.makeSampler(s));
        if (!samplers_.back()) throw Error("no se pudo crear un muestreador");
    }
    ring_.resize(kRingSize);
    for (RingEntry& entry : ring_) {
        entry.matrices = device.makeBuffer(kRingBytes);
        if (!entry.matrices) throw Error("no se pudo crear el anillo de instancias");
    }
    ringIndex_ = kRingSize - 1;
    batches_.reserve(32);
    visible_.reserve(1024);
}

SmackableRenderer::~SmackableRenderer() = default;

std::shared_ptr<GPUMesh> SmackableRenderer::mesh(const std::string& name) {
    const std::lock_guard guard(lock_);
    if (const auto it = meshes_.find(name); it != meshes_.end()) return it->second;
    if (!loading_.count(name) && !failed_.count(name)) {
        loading_.insert(name);
        queue_.async([this, name] { load(name); });
    }
    return nullptr;
}

bool SmackableRenderer::failed(const std::string& name) const {
    const std::lock_guard guard(lock_);
    return failed_.count(name) > 0;
}

bool SmackableRenderer::waitForLoads(double seconds) {
    std::unique_lock guard(lock_);
    return settled_.wait_for(guard, std::chrono::duration<double>(seconds), [&] { return loading_.empty(); });
}

void SmackableRenderer::load(const std::string& name) {
    std::shared_ptr<GPUMesh> built;
    // A model that cannot be read, parsed or built just stays undrawn; its props keep their physics.
    try {
        const std::filesystem::path path = data_.root / name;
        if (const auto bytes = readFile(path)) {
            const GLBFile file = GLB::parse(*bytes, path.parent_path());
            built = GPUMesh::build(device_, file, textures_, path.string());
        }
    } catch (const std::exception&) {
    }
    {
        const std::lock_guard guard(lock_);
        loading_.erase(name);
        if (built)
            meshes_.emplace(name, std::move(built));
        else
            failed_.insert(name);
    }
    settled_.notify_all();
}

std::shared_ptr<std::atomic<bool>> SmackableRenderer::prepare(const SceneFrame& frame) {
    batches_.clear();
    drawnObjects_ = 0;
    // The next entry the GPU no longer reads; a new one when every entry is still in flight.
    int index = -1;
    for (size_t k = 1; k <= ring_.size(); ++k) {
        const size_t i = (size_t(ringIndex_) + k) % ring_.size();
        if (!ring_[i].inFlight->load()) {
            index = int(i);
            break;
        }
    }
    if (index < 0) {
        RingEntry entry;
        entry.matrices = device_.makeBuffer(kRingBytes);
        if (!entry.matrices) return nullptr;
        ring_.push_back(std::move(entry));
        index = int(ring_.size()) - 1;
    }
    ringIndex_ = index;
    RingEntry& entry = ring_[size_t(index)];
    entry.inFlight->store(true);
    if (!field_.enabled) return entry.inFlight;

    visible_.clear();
    field_.visible(frame.camPos, kRadius, visible_);
    const Frustum frustum(frame.proj * frame.view);
    for (size_t g = 0; g < groupCount_; ++g) groups_[g].props.clear();
    groupCount_ = 0;
    groupOf_.clear();
    for (const Smackable* s : visible_) {
        if (!s->def.glb || s->def.glb->empty() || !inView(frustum, *s)) continue;
        const auto [it, added] = groupOf_.try_emplace(*s->def.glb, groupCount_);
        if (added) {
            if (groupCount_ == groups_.size()) groups_.emplace_back();
            groups_[groupCount_++].name = *s->def.glb;
        }
        groups_[it->second].props.push_back(s);
    }

    auto* out = static_cast<glm::mat4*>(entry.matrices->contents());
    int next = 0;
    for (size_t g = 0; g < groupCount_; ++g) {
        const std::shared_ptr<GPUMesh> ready = mesh(std::string(groups_[g].name));
        if (!ready) continue;
        const int start = next;
        for (const Smackable* s : groups_[g].props) {
            if (next >= kMaxInstances) break;
            out[next++] = s->renderMatrix();
        }
        if (next > start) batches_.push_back({ready, start, next - start});
    }
    drawnObjects_ = next;
    return entry.inFlight;
}

void SmackableRenderer::draw(gpu::RenderEncoder& encoder, Pass pass) {
    if (batches_.empty()) return;
    // Reverse depth: nearer is greater. The opaque pass writes depth, the blended one only reads it.
    encoder.setDepthStencilState({gpu::CompareFunction::greaterEqual, pass == Pass::opaque});
    encoder.setStorageBuffer(currentEntry().matrices, 0, 0);
    const gpu::RenderPipeline* last = nullptr;
    for (const Batch& batch : batches_) {
        encoder.setVertexBuffer(batch.mesh->vertexBuffer, 0, 0);
        const glm::ivec4 start(batch.start, 0, 0, 0);
        encoder.setVertexBytes(&start, sizeof start, 0);
        for (const DrawRange& range : batch.mesh->draws) {
            if (!range.visible) continue;
            const std::shared_ptr<gpu::RenderPipeline>* pipeline = nullptr;
            switch (range.kind) {
            case MaterialKind::opaque:
                if (pass == Pass::opaque) pipeline = &pOpaque_;
                break;
            case MaterialKind::mask:
                if (pass == Pass::opaque) pipeline = &pMask_;
                break;
            case MaterialKind::blend:
            case MaterialKind::shadow:
                if (pass == Pass::transparent) pipeline = &pBlend_;
                break;
            case MaterialKind::additive:
            case MaterialKind::water:
                break;
            }
            if (!pipeline) continue;
            if (pipeline->get() != last) {
                encoder.setRenderPipelineState(*pipeline);
                last = pipeline->get();
            }
            DrawUniforms D;
            D.color = {range.color[0], range.color[1], range.color[2], range.color[3]};
            D.params = {range.kind == MaterialKind::mask ? range.cutoff : 0.0f, 0, 0, 0};
            encoder.setVertexBytes(&D, sizeof D, 2);
            encoder.setFragmentTexture(range.texture ? range.texture : textures_.white(), 0);
            encoder.setFragmentSampler(samplers_[size_t(range.wrap & 3)], 0);
            encoder.drawIndexedPrimitives(range.indexCount, batch.mesh->indexBuffer, int64_t(range.indexStart) * 4,
                                          batch.count);
            ++drawCalls_;
        }
    }
}

void SmackableRenderer::encodeOpaque(gpu::RenderEncoder& encoder, const SceneFrame& frame) {
    drawCalls_ = 0;
    const auto inFlight = prepare(frame);
    if (!inFlight) return;
    // The entry is free again once the GPU is done with this view's work, or the work failed.
    encoder.commandBuffer().addCompletedHandler([inFlight](gpu::CommandBuffer&) { inFlight->store(false); });
    draw(encoder, Pass::opaque);
}

void SmackableRenderer::encodeTransparent(gpu::RenderEncoder& encoder, const SceneFrame&) {
    draw(encoder, Pass::transparent);
}

}  // namespace sorvanne

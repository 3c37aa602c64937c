/*
 * Finds the props near the camera, groups those in view by model name, writes one matrix for each
 * into an instance ring and draws them in two passes. The opaque pass prepares the view and the
 * transparent pass draws the batches it left, so it has to come second for the same view. Model
 * files are read on a background queue, and lock_ guards the three name tables that tell finished,
 * running and failed loads apart. The grouping buffers have no lock, so preparing and drawing must
 * not overlap.
 */
#include "crash/SmackableRenderer.h"

#include "core/Error.h"
#include "core/GLBLoad.h"
#include "core/GameData.h"
#include "core/MathUtil.h"
#include "crash/Smackables.h"
#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/Device.h"
#include "platform/gpu/GPUError.h"
#include "platform/gpu/RenderEncoder.h"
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

// The world's vertex stage with the model matrix of its instance.
const char* const kVsSmack = R"GLSL(
void main() {
    vWorld = placeVertex(instanceMatrix(0), vNormal);
    vUV = inUV;
    vColor = inColor * D.color;
    vFogRGB = ps2Encode(F.fogColor.rgb);
}
)GLSL";

constexpr InstancedModels::Layout kPropLayout{.maxInstances = SmackableRenderer::kMaxInstances};

std::shared_ptr<gpu::ShaderFunction> fragmentStage(gpu::Device& device, const std::string& name) {
    return device.makeFunction(name, gpu::ShaderStage::fragment, worldShaderStage(name).glsl);
}

// The box around a prop, generous enough for any pose: its root's length plus 1.5 m around it,
// twice that upwards.
bool inView(const Frustum& frustum, const Smackable& s) {
    // root holds half sizes, so its length is half the diagonal. The default post, 0.3 × 1 × 0.3,
    // gives 1.09 + 1.5 = 2.59 m to each side and 5.17 m upwards.
    const float o = glm::length(s.root) + 1.5f;
    return frustum.intersects(AABB{s.pos - glm::vec3(o), s.pos + glm::vec3(o, o, 2 * o)});
}

}  // namespace

SmackableRenderer::SmackableRenderer(gpu::Device& device, const GameData& data, TextureCache& textures,
                                     SmackableField& field, gpu::PixelFormat /*outputFormat*/)
    : device_(device), data_(data), textures_(textures), field_(field),
      models_(device, textures, kPropLayout) {
    using Pass = InstancedModels::Pass;
    try {
        const std::string vertexGLSL = worldVertexPrelude() + InstancedModels::vertexGLSL(kPropLayout) + kVsSmack;
        const auto vertex = device.makeFunction("vs_smack", gpu::ShaderStage::vertex, vertexGLSL);
        models_.addPipeline(Pass::opaque, {MaterialKind::opaque}, "rompibles", vertex,
                            fragmentStage(device, "fs_opaque"), gpu::BlendMode::none);
        models_.addPipeline(Pass::opaque, {MaterialKind::mask}, "rompibles recortados", vertex,
                            fragmentStage(device, "fs_mask"), gpu::BlendMode::none);
        // Additive and water ranges are not drawn at all.
        models_.addPipeline(Pass::transparent, {MaterialKind::blend, MaterialKind::shadow}, "rompibles transparentes",
                            vertex, fragmentStage(device, "fs_decal"), gpu::BlendMode::alpha);
    } catch (const gpu::GPUError& e) {
        throw Error(e.what());
    }
    visible_.reserve(1024);
}

SmackableRenderer::~SmackableRenderer() = default;

std::shared_ptr<GPUMesh> SmackableRenderer::mesh(const std::string& name) {
    const std::lock_guard guard(lock_);
    if (const auto it = meshes_.find(name); it != meshes_.end()) return it->second;
    // A name sits in at most one of the three tables. Marking it as loading under the same lock,
    // before the job is queued, keeps a second call from queuing it again.
    if (!loading_.count(name) && !failed_.count(name)) {
        loading_.insert(name);
        // The name is copied into the job, because the caller's string may be gone when it runs.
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
    // loading_ also holds queued loads that have not started. The wait gives up the lock, so
    // load() can finish meanwhile.
    return settled_.wait_for(guard, std::chrono::duration<double>(seconds), [&] { return loading_.empty(); });
}

// Runs on the queue. Reading and building happen without the lock, so mesh() is not held up by the
// disk.
void SmackableRenderer::load(const std::string& name) {
    std::shared_ptr<GPUMesh> built;
    // A model that cannot be read, parsed or built just stays undrawn; its props keep their physics.
    try {
        const std::filesystem::path path = data_.root / name;
        if (const auto file = GLB::load(path, GLBFailure::quiet()))
            built = GPUMesh::build(device_, *file, textures_, path.string());
    } catch (const std::exception&) {
    }
    {
        // The name leaves loading_ and enters its result table in one locked step; between two
        // steps mesh() could find it nowhere and queue it again.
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
    const auto inFlight = models_.beginView();
    if (!inFlight || !field_.enabled) return inFlight;

    visible_.clear();
    field_.visible(frame.camPos, kRadius, visible_);
    const Frustum frustum(frame.proj * frame.view);
    // Only the slots the last view used need emptying, and they keep their capacity.
    for (size_t g = 0; g < groupCount_; ++g) groups_[g].props.clear();
    groupCount_ = 0;
    groupOf_.clear();
    for (const Smackable* s : visible_) {
        if (!s->def.glb || s->def.glb->empty() || !inView(frustum, *s)) continue;
        // The next free slot is offered as the index and taken only if the name is new: models A,
        // B, A land in groups 0, 1, 0. The keys view strings inside the field's props, which must
        // outlive this use.
        const auto [it, added] = groupOf_.try_emplace(*s->def.glb, groupCount_);
        if (added) {
            if (groupCount_ == groups_.size()) groups_.emplace_back();
            groups_[groupCount_++].name = *s->def.glb;
        }
        groups_[it->second].props.push_back(s);
    }

    for (size_t g = 0; g < groupCount_; ++g) {
        // This lookup is also what queues a model's first load, so its props appear in a later
        // view.
        if (!models_.beginBatch(mesh(std::string(groups_[g].name)))) continue;
        for (const Smackable* s : groups_[g].props) {
            const InstancedModels::Instance instance = models_.addInstance();
            // An invalid instance ends this group; those already added stay in its batch.
            if (!instance) break;
            instance.matrices[0] = s->renderMatrix();
        }
    }
    return inFlight;
}

void SmackableRenderer::draw(gpu::RenderEncoder& encoder, InstancedModels::Pass pass) {
    drawCalls_ += models_.draw(encoder, pass, [&](size_t, const DrawRange& range) {
        DrawUniforms D;
        D.color = {range.color[0], range.color[1], range.color[2], range.color[3]};
        D.params = {range.kind == MaterialKind::mask ? range.cutoff : 0.0f, 0, 0, 0};
        encoder.setVertexBytes(&D, sizeof D, 2);
        return true;
    });
}

void SmackableRenderer::encodeOpaque(gpu::RenderEncoder& encoder, const SceneFrame& frame) {
    // Reset here alone; both passes add to it, so the count is complete after the transparent one.
    drawCalls_ = 0;
    const auto inFlight = prepare(frame);
    if (!inFlight) return;
    // The entry is free again once the GPU is done with this view's work, or the work failed.
    releaseOnCompletion(encoder.commandBuffer(), inFlight);
    draw(encoder, InstancedModels::Pass::opaque);
}

void SmackableRenderer::encodeTransparent(gpu::RenderEncoder& encoder, const SceneFrame&) {
    draw(encoder, InstancedModels::Pass::transparent);
}

}  // namespace sorvanne

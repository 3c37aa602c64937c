/*
 * Collects instances of several meshes into one ring entry per view and draws each mesh's ranges
 * instanced. Pipelines are added first; then each view runs beginView(), beginBatch() and
 * addInstance() for its models, and draw() for each pass. Instances of a batch lie side by side in
 * the buffers, so a start and a count describe it, and the shader text made here adds that start
 * to find its matrices. The flag from beginView() has to be handed on to be cleared, or the entry
 * stays reserved.
 */
#include "render/InstancedModels.h"

#include "core/Error.h"
#include "platform/gpu/Buffer.h"
#include "platform/gpu/Device.h"
#include "platform/gpu/RenderEncoder.h"
#include "platform/gpu/RenderPipeline.h"
#include "render/GPUMesh.h"
#include "render/TextureCache.h"

namespace sorvanne {

namespace gpu = platform::gpu;

// pipelines_ is indexed by the kind's value, so a new kind needs kKinds raised along with this
// check.
static_assert(size_t(MaterialKind::blend) + 1 == 6, "one pipeline slot per material kind");

// The text reads F.viewProj, so the frame block must be declared before it. The matrix count is
// baked in as a constant: with 4 per instance, slot 2 of instance 3 is m[14]. Shader and buffers
// must therefore come from the same layout.
std::string InstancedModels::vertexGLSL(const Layout& layout) {
    auto storage = [](int index) { return std::to_string(gpu::kStorageBinding + index); };
    std::string glsl = "layout(set = 0, binding = 0, std140) uniform InstanceBatch { ivec4 start; } B;\n";
    glsl += "layout(set = 0, binding = " + storage(0) + ", std430) readonly buffer InstanceMatrices { mat4 m[]; } M;\n";
    glsl += "const int kInstanceMatrices = " + std::to_string(layout.matricesPerInstance) + ";\n";
    glsl += R"GLSL(
layout(location = 0) in vec3 inPos;
layout(location = 1) in vec2 inUV;
layout(location = 2) in vec4 inColor;
layout(location = 3) in vec4 inNormal;

int instanceIndex() { return B.start.x + gl_InstanceIndex; }
mat4 instanceMatrix(int slot) { return M.m[instanceIndex() * kInstanceMatrices + slot]; }

vec3 placeVertex(mat4 m, out vec3 normal) {
    vec4 world = m * vec4(inPos, 1.0);
    gl_Position = F.viewProj * world;
    // The nudge keeps the normal finite under a zero matrix (a hidden part slot).
    normal = normalize((m * vec4(inNormal.xyz, 0.0)).xyz + 1e-6);
    return world.xyz;
}
)GLSL";
    // Shaders for a layout without records can't call instanceRecord(), as it isn't declared.
    if (layout.records) {
        glsl += "layout(set = 0, binding = " + storage(1) +
                ", std430) readonly buffer InstanceRecords { vec4 v[]; } I;\n";
        glsl += "vec4 instanceRecord() { return I.v[instanceIndex()]; }\n";
    }
    return glsl;
}

InstancedModels::InstancedModels(gpu::Device& device, TextureCache& textures, const Layout& layout)
    : device_(device), textures_(textures), layout_(layout) {
    samplers_ = wrapSamplers(device, 8);  // the device drops anisotropy where every tap costs CPU time
    if (!ring_.fill(kRingSize, [this](Buffers& b) { return makeBuffers(b); }))
        throw Error("no se pudo crear el anillo de instancias");
    batches_.reserve(32);
}

InstancedModels::~InstancedModels() = default;

// A matrix takes 64 bytes and a record 16: 1000 instances of 4 matrices need 256,000 bytes.
// Buffers the layout doesn't ask for stay null and don't count as failures.
bool InstancedModels::makeBuffers(Buffers& b) const {
    b.matrices = device_.makeBuffer(int64_t(layout_.maxInstances) * layout_.matricesPerInstance * 64);
    if (layout_.records) b.records = device_.makeBuffer(int64_t(layout_.maxInstances) * 16);
    if (layout_.viewBytes > 0) b.view = device_.makeBuffer(layout_.viewBytes);
    return b.matrices && (b.records || !layout_.records) && (b.view || layout_.viewBytes <= 0);
}

void InstancedModels::addPipeline(Pass pass, std::initializer_list<MaterialKind> kinds, const std::string& label,
                                  std::shared_ptr<gpu::ShaderFunction> vertex,
                                  std::shared_ptr<gpu::ShaderFunction> fragment, gpu::BlendMode blend) {
    gpu::RenderPipelineDescriptor d;
    d.label = label;
    d.vertexFunction = std::move(vertex);
    d.fragmentFunction = std::move(fragment);
    d.vertexDescriptor = meshVertexDescriptor();
    d.colorFormat = gpu::PixelFormat::rgba16Float;
    d.depthFormat = gpu::PixelFormat::depth32Float;
    d.blend = blend;
    const auto pipeline = device_.makeRenderPipeline(d);
    // The kinds share one pipeline object, which lets draw() skip rebinding between them. Adding a
    // kind again in the same pass replaces its pipeline.
    for (const MaterialKind kind : kinds) pipelines_[size_t(pass)][size_t(kind)] = pipeline;
}

std::shared_ptr<std::atomic<bool>> InstancedModels::beginView() {
    // Everything is reset before an entry is sought, so if none can be had, addInstance() returns
    // empty and draw() returns 0 instead of using the last view's data.
    batches_.clear();
    open_.reset();
    count_ = 0;
    matrices_ = nullptr;
    records_ = nullptr;
    RingEntry* entry = ring_.acquire([this](Buffers& b) { return makeBuffers(b); });
    if (!entry) return nullptr;
    matrices_ = static_cast<glm::mat4*>(entry->matrices->contents());
    if (entry->records) records_ = static_cast<glm::vec4*>(entry->records->contents());
    return entry->inFlight;
}

bool InstancedModels::beginBatch(std::shared_ptr<GPUMesh> mesh) {
    // Without a view there is nowhere to write instances either.
    open_ = matrices_ ? std::move(mesh) : nullptr;
    // The batch is listed only when its first instance arrives, so a mesh with no instances leaves
    // no entry in batches_.
    opened_ = false;
    return open_ != nullptr;
}

InstancedModels::Instance InstancedModels::addInstance() {
    if (!open_ || count_ >= layout_.maxInstances) return {};
    if (!opened_) {
        // Starts where the previous batch ended: 3 instances of one mesh and then 2 of another
        // give start 0, count 3 and start 3, count 2.
        batches_.push_back({open_, count_, 0});
        opened_ = true;
    }
    ++batches_.back().count;
    const int i = count_++;
    // With 4 matrices per instance, instance 5 gets matrices 20 to 23. The memory may still hold
    // an earlier view's values, so the caller must write every slot.
    return {{matrices_ + size_t(i) * size_t(layout_.matricesPerInstance), size_t(layout_.matricesPerInstance)},
            records_ ? records_ + i : nullptr};
}

int InstancedModels::draw(gpu::RenderEncoder& encoder, Pass pass, const RangeSetup& setup) {
    if (batches_.empty()) return 0;
    // Reverse depth: nearer is greater.
    encoder.setDepthStencilState({gpu::CompareFunction::greaterEqual, pass == Pass::opaque});
    // Still the entry beginView() took, since only acquiring another moves the ring on; draw a
    // view before beginning the next.
    const RingEntry& entry = ring_.current();
    encoder.setStorageBuffer(entry.matrices, 0, 0);
    if (entry.records) encoder.setStorageBuffer(entry.records, 0, 1);
    const KindPipelines& pipelines = pipelines_[size_t(pass)];
    const gpu::RenderPipeline* bound = nullptr;
    int draws = 0;
    for (size_t b = 0; b < batches_.size(); ++b) {
        const Batch& batch = batches_[b];
        encoder.setVertexBuffer(batch.mesh->vertexBuffer, 0, 0);
        // The draw call is given only a count, so the shader needs the batch's first instance from
        // uniform 0.
        const glm::ivec4 start(batch.start, 0, 0, 0);
        encoder.setVertexBytes(&start, sizeof start, 0);
        for (const DrawRange& range : batch.mesh->draws) {
            const std::shared_ptr<gpu::RenderPipeline>& pipeline = pipelines[size_t(range.kind)];
            // setup runs last, so it is called only for visible ranges that have a pipeline in
            // this pass, and its uniform is set just before the draw that uses it.
            if (!range.visible || !pipeline || !setup(b, range)) continue;
            if (pipeline.get() != bound) {
                encoder.setRenderPipelineState(pipeline);
                bound = pipeline.get();
            }
            encoder.setFragmentTexture(range.texture ? range.texture : textures_.white(), 0);
            // The mask keeps the two wrap bits, so the index stays within the four samplers.
            encoder.setFragmentSampler(samplers_[size_t(range.wrap & 3)], 0);
            encoder.drawIndexedPrimitives(range.indexCount, batch.mesh->indexBuffer, int64_t(range.indexStart) * 4,
                                          batch.count);
            ++draws;
        }
    }
    return draws;
}

}  // namespace sorvanne

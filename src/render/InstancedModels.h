#pragma once

// Many copies of a few models drawn inside the scene pass: one instanced draw per model and draw
// range. Each view writes its instances' matrices (and a vec4 record each, when asked) into a ring
// entry of its own. The owner says which models and instances there are and sets each range's draw
// record; this draws them with the pipeline the range's material kind has in the pass.

#include "render/BufferRing.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <glm/mat4x4.hpp>
#include <glm/vec4.hpp>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace sorvanne {

namespace platform::gpu {
class Buffer;
class Device;
class RenderEncoder;
class RenderPipeline;
class Sampler;
class ShaderFunction;
enum class BlendMode;
}  // namespace platform::gpu

enum class MaterialKind : int;
struct DrawRange;
class GPUMesh;
class TextureCache;

class InstancedModels {
public:
    static constexpr int kRingSize = 16;

    // What one view can hold.
    struct Layout {
        int maxInstances = 0;
        int matricesPerInstance = 1;  // one per part slot
        bool records = false;         // a vec4 per instance at storage buffer 1
        int64_t viewBytes = 0;        // a buffer per view that only the owner reads; none at 0
    };

    // One view's upload buffers; `records` and `view` only where the layout asks for them.
    struct Buffers {
        std::shared_ptr<platform::gpu::Buffer> matrices, records, view;
    };
    using RingEntry = BufferRing<Buffers>::Entry;

    struct Batch {
        std::shared_ptr<GPUMesh> mesh;
        int start = 0;
        int count = 0;
    };

    // One instance for the caller to fill.
    struct Instance {
        std::span<glm::mat4> matrices;
        glm::vec4* record = nullptr;  // null without records
        explicit operator bool() const { return !matrices.empty(); }
    };

    enum class Pass { opaque, transparent };

    // Sets the range's draw record (uniform 2) and says whether to draw it; `batch` indexes batches().
    using RangeSetup = std::function<bool(size_t batch, const DrawRange& range)>;

    // GLSL for a vertex stage, after kShaderFrameGLSL: the mesh vertex inputs, the batch's first
    // instance (uniform 0), the matrices (storage 0) and records (storage 1), and
    //   int instanceIndex(), mat4 instanceMatrix(int slot), vec4 instanceRecord() with records,
    //   vec3 placeVertex(mat4 m, out vec3 normal): sets gl_Position, returns the world position.
    static std::string vertexGLSL(const Layout& layout);

    // Throws Error when a sampler or ring buffer cannot be made. The device and textures must
    // outlive this.
    InstancedModels(platform::gpu::Device& device, TextureCache& textures, const Layout& layout);
    ~InstancedModels();

    // Draws the ranges of `kinds` in `pass` with a pipeline of these stages into the scene's HDR
    // colour and depth targets. Throws GPUError when the device refuses it.
    void addPipeline(Pass pass, std::initializer_list<MaterialKind> kinds, const std::string& label,
                     std::shared_ptr<platform::gpu::ShaderFunction> vertex,
                     std::shared_ptr<platform::gpu::ShaderFunction> fragment, platform::gpu::BlendMode blend);

    // Forgets the last view's batches and takes a free ring entry for the next, reserved until the
    // returned flag is cleared (releaseOnCompletion); null when none is free and none can be made.
    std::shared_ptr<std::atomic<bool>> beginView();
    // Instances added from now on belong to a batch of `mesh`, which shows up once it has one.
    // False for a model not loaded yet (null): no batch is open until the next one begins.
    bool beginBatch(std::shared_ptr<GPUMesh> mesh);
    // The next instance of the open batch; empty when the view is full or no batch is open.
    Instance addInstance();

    // Draws every batch; the opaque pass writes depth, the transparent one only tests it. Returns
    // the draws issued.
    int draw(platform::gpu::RenderEncoder& encoder, Pass pass, const RangeSetup& setup);

    const std::vector<Batch>& batches() const { return batches_; }
    int instanceCount() const { return count_; }
    const RingEntry& currentEntry() const { return ring_.current(); }
    int ringIndex() const { return ring_.index(); }
    size_t ringSize() const { return ring_.size(); }

private:
    static constexpr size_t kKinds = 6;  // MaterialKind's values
    using KindPipelines = std::array<std::shared_ptr<platform::gpu::RenderPipeline>, kKinds>;

    bool makeBuffers(Buffers& b) const;

    platform::gpu::Device& device_;
    TextureCache& textures_;
    Layout layout_;
    std::array<KindPipelines, 2> pipelines_;
    std::vector<std::shared_ptr<platform::gpu::Sampler>> samplers_;
    BufferRing<Buffers> ring_;
    std::vector<Batch> batches_;
    std::shared_ptr<GPUMesh> open_;
    bool opened_ = false;  // whether the open batch is in batches_ yet
    int count_ = 0;
    glm::mat4* matrices_ = nullptr;
    glm::vec4* records_ = nullptr;
};

}  // namespace sorvanne

#pragma once

// Draws the AI world's cars inside the scene pass: one instanced draw per model and draw range,
// cop-light flares, the current roadblock's barriers and spike strips, blob shadows handed to the
// scene renderer, and the pursuit readout on top.

#include "ai/AIModel.h"
#include "ai/PursuitHUD.h"
#include "render/BufferRing.h"
#include "render/Renderer.h"
#include "render/SceneShading.h"

#include <array>
#include <atomic>
#include <glm/vec3.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec4.hpp>
#include <memory>
#include <vector>

namespace sorvanne {

namespace platform::gpu {
class Buffer;
class Device;
class RenderPipeline;
class Sampler;
enum class PixelFormat;
}  // namespace platform::gpu

class AIVehicle;
class AIWorld;
class GPUMesh;
class TextureCache;

class AIRenderer : public RenderOverlay {
public:
    static constexpr int kMaxInstances = 96;
    static constexpr int kMaxFlares = 1024;
    static constexpr int kRingSize = 16;
    static constexpr int64_t kMatsBytes = int64_t(kMaxInstances) * AIModel::kPartSlots * 64;
    static constexpr int64_t kInstBytes = kMaxInstances * 16;
    static constexpr int64_t kFlareBytes = kMaxFlares * 32;

    struct FlareRecord {
        glm::vec4 posSize{0};  // xyz world position, w half size in metres
        glm::vec4 color{0};    // rgb linear, w 1
    };
    static_assert(sizeof(FlareRecord) == 32);

    // One view's upload buffers.
    struct RingBuffers {
        std::shared_ptr<platform::gpu::Buffer> mats, inst, flares;
    };
    using RingEntry = BufferRing<RingBuffers>::Entry;

    struct Batch {
        std::shared_ptr<GPUMesh> mesh;
        int start = 0;
        int count = 0;
        // Damage parts broken on some and on all of the batch's cars; `damageSlots` is false for
        // props, whose every slot shows.
        uint32_t anyBroken = 0, allBroken = 0;
        bool damageSlots = false;
        // Whether some instance has a non-zero matrix for the part slot: a damage part's intact
        // slot (9 + 2k) hides on cars where it is broken, its damaged slot (10 + 2k) elsewhere.
        bool shows(int part) const {
            if (!damageSlots || part < 9 || part >= AIModel::kPartSlots) return true;
            const uint32_t bit = 1u << ((part - 9) / 2);
            return (part - 9) % 2 == 0 ? (allBroken & bit) == 0 : (anyBroken & bit) != 0;
        }
    };

    // Per draw, at uniform index 2 of both stages.
    struct InstDraw {
        glm::vec4 color{1};
        glm::vec4 params{0};  // x cut-off, w part slot
        glm::vec4 extra{0};   // x emission class (1 brake light, 2 headlight), y gloss-in-alpha flag, z textured
        LightMaterialGPU lm = LightMaterialGPU::neutral;
    };
    static_assert(sizeof(InstDraw) == 160);

    // Throws Error when a shader, pipeline, sampler or ring buffer cannot be made, or the pursuit
    // readout cannot be built. `world` must outlive the renderer.
    AIRenderer(std::shared_ptr<platform::gpu::Device> device, std::shared_ptr<TextureCache> textures,
               const AIWorld& world, platform::gpu::PixelFormat outputFormat);
    ~AIRenderer() override;

    void encodeOpaque(platform::gpu::RenderEncoder& encoder, const SceneFrame& frame) override;
    void encodeTransparent(platform::gpu::RenderEncoder& encoder, const SceneFrame& frame) override;
    void encodeScreen(platform::gpu::CommandBuffer& commandBuffer,
                      const std::shared_ptr<platform::gpu::Texture>& target) override;
    int drawCalls() const override { return drawCalls_; }
    std::vector<glm::mat4> shadowQuads() const override { return shadowQuads_; }

    // A box standing on z = 0, centred on x and y, cut along y into five stripes of alternating
    // colours (sRGB): stripes 0, 2, 4 are range "prop0", stripes 1, 3 range "prop1". None when a
    // buffer cannot be made.
    static std::shared_ptr<GPUMesh> box(platform::gpu::Device& device, glm::vec3 size,
                                        const std::array<glm::vec3, 2>& colors);

    // Takes a free ring entry and fills it for the view: culling, batches, matrices, shadows and
    // flares. The entry stays reserved until the returned flag is cleared (releaseOnCompletion).
    std::shared_ptr<std::atomic<bool>> prepare(const SceneFrame& frame);

    const std::vector<Batch>& batches() const { return batches_; }
    int flareCount() const { return flareCount_; }
    const RingEntry& currentEntry() const { return ring_.current(); }
    size_t ringSize() const { return ring_.size(); }

    // Lighting data and effect textures; set by the engine after creation. Non-owning.
    Renderer* sceneRenderer = nullptr;
    // Drawn although not in the AI world (test drivers' cars, show cars).
    std::vector<std::shared_ptr<AIVehicle>> extraVehicles;
    PursuitHUD hud;
    // Roadblock prop meshes; a missing one leaves its props undrawn.
    std::shared_ptr<GPUMesh> sawhorse, spike;

    // Set by the effects system when it draws the car light flares itself.
    static inline bool externalFlares = false;

private:
    void bindEnvironment(platform::gpu::RenderEncoder& encoder, const SceneFrame& frame);
    void drawKinds(platform::gpu::RenderEncoder& encoder, std::initializer_list<MaterialKind> kinds);
    void addFlares(const AIVehicle& v, const glm::mat4& pose, float time);
    bool makeRingBuffers(RingBuffers& b) const;

    std::shared_ptr<platform::gpu::Device> device_;
    std::shared_ptr<TextureCache> textures_;
    const AIWorld& world_;
    std::shared_ptr<platform::gpu::RenderPipeline> pInst_, pInstBlend_, pFlare_;
    std::shared_ptr<platform::gpu::Sampler> envSampler_;
    std::vector<std::shared_ptr<platform::gpu::Sampler>> sampler_;
    BufferRing<RingBuffers> ring_;
    std::vector<Batch> batches_;
    std::vector<glm::mat4> shadowQuads_;
    int flareCount_ = 0;
    int drawCalls_ = 0;
    // Reused every view so culling allocates nothing once warm.
    std::vector<const AIVehicle*> candidates_;
    std::vector<const AIModel*> groupModels_;
};

}  // namespace sorvanne

#pragma once

// Draws the AI world's cars inside the scene pass: one instanced draw per model and draw range,
// cop-light flares, the current roadblock's barriers and spike strips, blob shadows handed to the
// scene renderer, and the pursuit readout on top.

#include "ai/PursuitHUD.h"
#include "render/InstancedModels.h"
#include "render/Renderer.h"

#include <array>
#include <atomic>
#include <glm/vec3.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec4.hpp>
#include <memory>
#include <vector>

namespace sorvanne {

class AIModel;
class AIVehicle;
class AIWorld;
class GPUMesh;
class TextureCache;

class AIRenderer : public RenderOverlay {
public:
    static constexpr int kMaxInstances = 96;
    static constexpr int kMaxFlares = 1024;
    static constexpr int kRingSize = InstancedModels::kRingSize;

    struct FlareRecord {
        glm::vec4 posSize{0};  // xyz world position, w half size in metres
        glm::vec4 color{0};    // rgb linear, w 1
    };
    static_assert(sizeof(FlareRecord) == 32);

    // One view's upload buffers: every instance's part matrices, its glow record, the flares.
    struct ViewBuffers {
        std::shared_ptr<platform::gpu::Buffer> mats, inst, flares;
    };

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

    const std::vector<InstancedModels::Batch>& batches() const { return models_.batches(); }
    int flareCount() const { return flareCount_; }
    ViewBuffers currentEntry() const;
    size_t ringSize() const { return models_.ringSize(); }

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
    // Which damage slots the cars of a batch show; props show every slot.
    struct SlotsShown {
        uint32_t anyBroken = 0, allBroken = 0;  // damage parts broken on some and on all of its cars
        bool damageSlots = false;
        bool shows(int part) const;
    };

    void bindEnvironment(platform::gpu::RenderEncoder& encoder, const SceneFrame& frame);
    int drawRanges(platform::gpu::RenderEncoder& encoder, InstancedModels::Pass pass);
    void addFlares(const AIVehicle& v, const glm::mat4& pose, float time);

    std::shared_ptr<platform::gpu::Device> device_;
    std::shared_ptr<TextureCache> textures_;
    const AIWorld& world_;
    InstancedModels models_;
    std::shared_ptr<platform::gpu::RenderPipeline> pFlare_;
    std::shared_ptr<platform::gpu::Sampler> envSampler_;
    std::vector<SlotsShown> shown_;  // one a batch
    std::vector<glm::mat4> shadowQuads_;
    int flareCount_ = 0;
    int drawCalls_ = 0;
    // Reused every view so culling allocates nothing once warm.
    std::vector<const AIVehicle*> candidates_;
    std::vector<const AIModel*> groupModels_;
};

}  // namespace sorvanne

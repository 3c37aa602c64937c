#pragma once

// The overlay that draws every garage: the front-end stage's room, the world garages and the
// garage scenes hand it their draw items each frame; it draws them in the scene pass with its own
// shader, each item clipped to a box, tinted and lit at a doorway threshold.

#include "render/Renderer.h"

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sorvanne {

namespace platform::gpu {
class Device;
class RenderPipeline;
class Sampler;
}  // namespace platform::gpu

class GPUMesh;
struct DrawRange;
enum class MaterialKind : int;

// One draw-list entry of every garage source.
struct GarageDrawItem {
    std::shared_ptr<GPUMesh> mesh;
    glm::mat4 model{1.0f};
    std::optional<glm::mat4> clip;  // world to unit cube: fragments outside [−1, 1]³ are dropped
    glm::vec3 tint{1.0f};
    std::optional<glm::vec3> spill;  // threshold light along the mesh's x: factor, start, length
};

// The shader's per-draw record at buffer index 2.
struct GDraw {
    glm::mat4 model{1.0f};
    glm::mat4 clip{1.0f};
    glm::vec4 color{1.0f};
    glm::vec4 params{0.0f};  // x alpha cut-off, y clipped
    glm::vec4 spill{0.0f};   // xyz the item's spill, w 1 when it has one
};
static_assert(sizeof(GDraw) == 176);

class GarageRenderer : public RenderOverlay {
public:
    // The doorway geometry of an entered garage scene: nothing below 0.5 m along x, six times as
    // bright there, normal 1.8 m further.
    static inline const glm::vec3 thresholdSpill{6.0f, 0.5f, 1.8f};

    // Throws Error when the shaders or a pipeline cannot be made.
    GarageRenderer(std::shared_ptr<platform::gpu::Device> device, std::shared_ptr<TextureCache> textures);
    ~GarageRenderer() override;

    void encodeOpaque(platform::gpu::RenderEncoder& encoder, const SceneFrame& frame) override;
    void encodeTransparent(platform::gpu::RenderEncoder& encoder, const SceneFrame& frame) override;
    int drawCalls() const override { return drawCalls_; }

    // The non-empty comma-separated pieces of SORVANNE_GARAGE_HIDE, read once.
    static const std::vector<std::string>& debugHide();
    static std::vector<std::string> hidePieces(const std::string& text);
    // The record of one range of an item drawn with `clip`.
    static GDraw record(const GarageDrawItem& item, const DrawRange& range, const std::optional<glm::mat4>& clip);
    // A clip box whose +x face moves out by 0.8 m (for boxes at least 0.1 m half-long), so the
    // doorway stays open over a scene's threshold.
    static glm::mat4 widenedClip(const glm::mat4& clip);

    std::vector<GarageDrawItem> items;  // replaced every frame by the garage service
    bool enabled = true;
    // The garage scenes' threshold box of this frame (see GarageCutout::threshold); while there is
    // one, clip boxes are widened over it.
    std::optional<glm::mat4> threshold;

private:
    void drawKinds(platform::gpu::RenderEncoder& encoder, const SceneFrame& frame,
                   std::initializer_list<MaterialKind> kinds);

    std::shared_ptr<platform::gpu::Device> device_;
    std::shared_ptr<TextureCache> textures_;
    std::shared_ptr<platform::gpu::RenderPipeline> pOpaque_, pBlend_, pAdd_;
    std::vector<std::shared_ptr<platform::gpu::Sampler>> samplers_;
    int drawCalls_ = 0;
};

}  // namespace sorvanne

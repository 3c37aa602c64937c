#pragma once

#include "core/PlugList.h"
#include "render/SceneShading.h"
#include "render/ShaderCommon.h"

#include <glm/mat4x4.hpp>
#include <cstdint>
#include <functional>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace sorvanne {

namespace platform::gpu {
class Buffer;
class CommandBuffer;
class CommandQueue;
class Device;
class RenderEncoder;
class RenderPipeline;
class Sampler;
class Texture;
enum class PixelFormat;
}  // namespace platform::gpu

class GPUMesh;
class TextureCache;

// A view's rectangle as fractions of the render area, origin top left.
struct RenderRect {
    float x = 0, y = 0, w = 1, h = 1;
    bool operator==(const RenderRect&) const = default;
};

// A drawable car: its mesh and one matrix per part its draw ranges name.
struct SceneCar {
    std::shared_ptr<GPUMesh> mesh;
    std::vector<glm::mat4> parts;
    std::optional<glm::mat4> shadow;  // extra cars only; the player's is SceneFrame::carShadow
};

// What one view draws.
struct SceneFrame {
    glm::mat4 view{1};
    glm::mat4 proj{1};  // reversed depth: near plane at 1, far at 0
    glm::vec3 camPos{0};
    float time = 0;
    std::vector<std::shared_ptr<GPUMesh>> meshes;
    std::optional<SceneCar> car;
    std::optional<glm::mat4> carShadow;
    std::vector<SceneCar> extraCars;
    SceneLighting lighting;
};

struct RenderView {
    SceneFrame frame;
    RenderRect rect;
};

// A drawing client of the renderer; the overlay list order is the drawing order.
class RenderOverlay {
public:
    virtual ~RenderOverlay() = default;
    // Inside the scene pass, after the world's opaque, mask and car draws.
    virtual void encodeOpaque(platform::gpu::RenderEncoder&, const SceneFrame&) {}
    // Last in the scene pass.
    virtual void encodeTransparent(platform::gpu::RenderEncoder&, const SceneFrame&) {}
    // After the final pass: passes of its own on the target.
    virtual void encodeScreen(platform::gpu::CommandBuffer&, const std::shared_ptr<platform::gpu::Texture>&) {}
    // Draw calls issued in the last view.
    virtual int drawCalls() const { return 0; }
    virtual std::vector<glm::mat4> shadowQuads() const { return {}; }
};

// What the renderer reads of the effects overlay; declared here so the renderer needs nothing of
// the effects subsystem.
class RenderEffects {
public:
    struct Fog {
        glm::vec4 params{0.0f};  // the fog uniform: start m, scale m, maximum, on
        glm::vec3 colour{0.0f};  // display space 0…1
    };
    virtual ~RenderEffects() = default;
    // Simulated but not drawn: the renderer then keeps its own fog and tint too.
    virtual bool hidden() const = 0;
    // The zone fog of a view's camera; eases per view, so each view asks once per frame.
    virtual std::optional<Fog> fog(int view, const glm::vec3& position) = 0;
    // The zone screen tint found when the effects last stepped, channels 0…255.
    virtual std::optional<glm::vec3> lastTint() const = 0;
};

// Draws frames of the world: the scene at the resolution scale into an HDR target, the look's
// bloom at quarter size, the final "tono PS2" pass into the target, then the overlays' passes.
class Renderer {
public:
    using Texture = platform::gpu::Texture;

    // Compiles the world's shader stages and builds every pipeline; throws Error on failure.
    Renderer(std::shared_ptr<platform::gpu::Device> device, std::shared_ptr<platform::gpu::CommandQueue> queue,
             std::shared_ptr<TextureCache> textures, platform::gpu::PixelFormat outputFormat);
    ~Renderer();

    void encode(platform::gpu::CommandBuffer& commandBuffer, const std::vector<RenderView>& views,
                const std::shared_ptr<Texture>& target, float scale);
    static constexpr int kSmallestSide = 64;
    // The scene's width or height for a target side at `scale`: at most the side, at least
    // kSmallestSide pixels; any scale, NaN included, gives a defined size.
    static int scaledSide(int side, float scale);

    // A texture of the look's folder by base name; misses are remembered.
    std::shared_ptr<Texture> fxTexture(const std::string& name);

    float gradeStrength = 1;
    float lookStrength = 1;  // SORVANNE_LOOK
    float envScale = 0.6f;   // SORVANNE_ENV
    std::shared_ptr<const FXData> fx;
    PlugList<std::shared_ptr<RenderOverlay>> overlays;  // each added by its owner, in drawing order
    // One more for each encoded scene pass: every view of one pass shares it.
    int64_t frameIndex = 0;
    int viewIndex = 0;
    std::weak_ptr<RenderEffects> effects;  // set by the effects overlay
    // The garage cut-out the world's fragments are dropped in, asked once a view; unset: none.
    std::function<Cutout()> cutout;
    int lastDrawCalls = 0;
    int lastTriangles = 0;
    // The labels of the passes of the last encode, in order.
    std::vector<std::string> lastPassLabels;
    // The final pass's uniforms of the last encode.
    PostUniforms lastPost;

    std::shared_ptr<platform::gpu::Device> device;
    std::shared_ptr<platform::gpu::CommandQueue> queue;
    std::shared_ptr<TextureCache> textures;

    // Current targets (for tests and the overlays that read them).
    std::shared_ptr<Texture> sceneColor, sceneDepth, bloomA, bloomB;

    struct Pipelines;
    struct ScenePass;

private:
    void ensureTargets(int width, int height);
    std::pair<int, int> encodeScene(platform::gpu::RenderEncoder& encoder, const SceneFrame& frame);

    platform::gpu::PixelFormat outputFormat_;
    std::unique_ptr<Pipelines> pipelines_;
    std::vector<std::shared_ptr<platform::gpu::Sampler>> samplers_;
    std::shared_ptr<platform::gpu::Sampler> postSampler_, envSampler_;
    std::shared_ptr<platform::gpu::Buffer> seaBuffer_, seaIndex_, quadBuffer_;
    std::map<std::pair<int, int>, std::pair<std::shared_ptr<Texture>, std::shared_ptr<Texture>>> targetCache_;
    std::unordered_map<std::string, std::shared_ptr<Texture>> fxTextureCache_;
};

}  // namespace sorvanne

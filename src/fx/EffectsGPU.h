#pragma once

// The GPU side of the visual effects: the four pipelines (blended and additive particles, light
// flares, light shafts), every particle texture of the library in one 64 × 64 array, the three
// flare textures and a ring of instance buffers. The instance records are laid out exactly as the
// shaders read them. Frame thread only.

#include "render/BufferRing.h"
#include "platform/image/Image.h"

#include <array>
#include <glm/vec4.hpp>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>

namespace sorvanne {

namespace platform::gpu {
class Buffer;
class CommandQueue;
class Device;
class RenderEncoder;
class RenderPipeline;
class Sampler;
class Texture;
}  // namespace platform::gpu

class EffectsLibrary;
class TextureCache;

struct ParticleInstance {
    glm::vec4 posSize{0.0f};  // centre; half size m
    glm::vec4 colour{0.0f};   // display-space multipliers, 1 the neutral full value
    glm::vec4 uv{0.0f};       // u left, v top, u right, v bottom
    glm::vec4 misc{0.0f};     // angle rad, slice, orientation (0 camera, 1 XY, 2 XZ, 3 YZ), unread
};
static_assert(sizeof(ParticleInstance) == 64);

struct FlareInstance {
    glm::vec4 posRadius{0.0f};  // position; half size m
    glm::vec4 colour{0.0f};     // display-space rgb; a: flare texture 0, 1 or 2
    glm::vec4 misc{0.0f};       // pull toward the camera m, brightness weight, unread, unread
};
static_assert(sizeof(FlareInstance) == 48);

// Light shafts: vertex pairs (position, (across −1…1, along 0…1, intensity, unread)), three
// vertices a triangle, and one colour (linear rgb, strength).
struct ShaftDraw {
    std::span<const glm::vec4> vertices;
    glm::vec4 colour{0.0f};
};

class EffectsGPU {
public:
    static constexpr int kMaxParticles = 4096;
    static constexpr int kMaxFlares = 4096;
    static constexpr int kMaxShaftVertices = 1536;
    static constexpr int kRingDepth = 16;
    static constexpr int kSide = 64;  // particle texture side
    static constexpr int kLevels = 7;
    static constexpr int kDilatePasses = 4;

    // What one draw takes of what it is given: blended particles first, then as many additive ones
    // as still fit, shafts and flares up to their buffers.
    struct Counts {
        int blend = 0, add = 0, shaftVertices = 0, flares = 0;
        int draws() const { return (blend > 0) + (add > 0) + (shaftVertices > 0) + (flares > 0); }
    };
    static Counts counts(size_t blend, size_t add, size_t shaftPairs, size_t flares, bool particlesDrawn);

    // Throws Error when the shaders or a pipeline cannot be built; the rest degrades quietly.
    EffectsGPU(std::shared_ptr<platform::gpu::Device> device, std::shared_ptr<platform::gpu::CommandQueue> queue,
               TextureCache& textures, const EffectsLibrary& library);
    ~EffectsGPU();

    // Into the scene's transparent pass (frame uniforms bound at index 1); the draw calls issued.
    int draw(platform::gpu::RenderEncoder& encoder, std::span<const ParticleInstance> blend,
             std::span<const ParticleInstance> add, std::span<const FlareInstance> flares,
             const std::optional<ShaftDraw>& shafts = std::nullopt);

    // The image bilinearly resampled to kSide × kSide with clamped edges.
    static platform::Image resample(const platform::Image& image);
    // Whether a texture name from the data can name a file of its own folder.
    static bool plainName(const std::string& name);

    std::shared_ptr<platform::gpu::Texture> array;  // none: no particle texture loaded
    std::unordered_map<std::string, int> slice;      // texture name → array slice
    std::array<std::shared_ptr<platform::gpu::Texture>, 3> flareTex;
    Counts lastCounts;

private:
    struct Buffers {
        std::shared_ptr<platform::gpu::Buffer> particles, flares, shafts;
    };
    bool makeBuffers(Buffers& b) const;
    void buildArray(const EffectsLibrary& library);

    std::shared_ptr<platform::gpu::Device> device_;
    std::shared_ptr<platform::gpu::CommandQueue> queue_;
    std::shared_ptr<platform::gpu::RenderPipeline> pBlend_, pAdd_, pFlare_, pShaft_;
    std::shared_ptr<platform::gpu::Sampler> sampler_;
    BufferRing<Buffers> ring_;
    bool ringMade_ = false;
};

}  // namespace sorvanne

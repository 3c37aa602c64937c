#pragma once

#include "core/GLB.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace sorvanne {

namespace platform::gpu {
class Device;
}  // namespace platform::gpu

class GameData;
class GPUMesh;
class TextureCache;

// The drawable body of a traffic car, cop car or helicopter, built from cars/<name>.glb: one mesh
// whose draw ranges carry part slots, posed per frame by partMatrices. Immutable once built.
// Part slots: 0 body, 1 + j tyre and 5 + j brake of wheel j, 9 + 2k the intact and 10 + 2k the
// damaged version of damage part k (DamageParts::slots).
class AIModel {
public:
    static constexpr int kPartSlots = 53;
    using PartMatrices = std::array<glm::mat4, kPartSlots>;

    enum class FlareKind : int { red = 0, blue = 1, white = 2 };
    struct Flare {
        glm::vec3 pos{0.0f};
        FlareKind kind = FlareKind::red;
    };

    std::string name;
    std::shared_ptr<GPUMesh> mesh;
    glm::mat4 local{1.0f};  // model → car space: footprint centred, lowest point at z = 0, front along +x
    std::vector<glm::vec3> wheelAxles;  // per built wheel, model space
    std::vector<float> wheelCamber;     // radians, signed
    std::vector<bool> wheelFront;       // steered
    float frontSign = 1;                // −1 when the headlights face model −x
    float wheelRadius = 0.33f;
    float halfLength = 0;
    float halfWidth = 0;
    float height = 0;
    std::vector<Flare> flares;  // cop lights, car space
    bool hasDamageParts = false;

    // The whole build; null on any failure, with one line beginning "IA: " on standard error when
    // the name is refused or the file cannot be read. Without a device (a headless simulation) the
    // model has its dimensions, wheels and flares but no mesh. Callable from any thread.
    static std::shared_ptr<const AIModel> build(platform::gpu::Device* device, const GameData& data,
                                                TextureCache* textures, const std::string& name);

    // Which primitives a model draws, one flag per primitive.
    static std::vector<bool> visible(const std::vector<GLBPrimitive>& prims);
    // The cop-light markers of a GLB file (or of its bytes), model space, in file order. Anything
    // unreadable yields no flare; a file's JSON chunk that does not parse is also told.
    static std::vector<Flare> copLightMarkers(const std::filesystem::path& file);
    static std::vector<Flare> copLightMarkers(std::span<const uint8_t> bytes);

    // One world matrix per part slot, written to `out` (the renderer's matrix block): slot 0 is the
    // body; a broken part's intact slot and an unbroken part's damaged slot are zero matrices. Pure.
    void partMatrices(glm::vec3 position, float yaw, float pitch, float roll, float steer, float spin, uint32_t broken,
                      std::span<glm::mat4, kPartSlots> out) const;
};

}  // namespace sorvanne

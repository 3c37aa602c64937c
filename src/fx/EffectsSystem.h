#pragma once

// The hub of the visual effects: one render overlay per engine that owns the particle simulation,
// the car effects, the light flares, the zone fog and tint, the garage light shafts and the GPU
// side. Its opaque pass steps the simulation once per rendered frame (further views of the frame
// only add their viewpoints); its transparent pass culls, sorts and draws the particles, gathers
// and draws the flares and draws the shafts. The renderer reads its fog and tint through
// RenderEffects.

#include "ai/AIModel.h"
#include "fx/CarEffects.h"
#include "fx/EffectsGPU.h"
#include "fx/GarageShafts.h"
#include "fx/LightFlares.h"
#include "fx/ParticleSystem.h"
#include "fx/ZoneFog.h"
#include "render/Renderer.h"

#include <cstdint>
#include <functional>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace sorvanne {

class AIVehicle;
class Car;

// Where the effects run when not in the open world: the placed emitters of `key` in
// EffectsLibrary::frontendEmitters, mapped to the world by `model`; `clip` keeps those inside a
// world garage's interior box.
struct GarageContext {
    std::string key;
    glm::mat4 model{1.0f};
    std::optional<glm::mat4> clip;
};

// What the garages tell the effects, through the hook they set.
struct GarageState {
    std::optional<GarageContext> context;
    bool frontEnd = false;              // the front end's 3-D stage is showing
    std::optional<float> fixedStep;     // the garages' own step while the scene clock stands
    std::optional<ShaftScene> scene;    // the entered garage's scene, for its window light shafts
};

// Services of the engine, filled in by its hook-up file.
struct EffectsHost {
    std::function<int64_t()> frameIndex;  // the renderer's frame count
    std::function<double()> wallClock;    // seconds
    // Set by the garage and split-screen issues; unset: open world, one player.
    std::function<GarageState()> garage;
    std::function<std::vector<std::shared_ptr<Car>>()> splitScreenCars;
    // The AI cars that may show lights: the AI world's, then the ones its renderer draws besides.
    std::function<void(std::vector<const AIVehicle*>&)> aiVehicles;
    // Where the sun stands, when the renderer's lighting data is loaded.
    std::function<std::optional<glm::vec3>()> sunPosition;
};

class EffectsSystem : public RenderOverlay, public RenderEffects {
public:
    static constexpr float kMaxStep = 0.1f;         // s
    static constexpr float kWorldPrewarm = 6;       // s
    static constexpr float kMaxGaragePrewarm = 10;  // s
    static constexpr float kCarFlareDistance = 600;  // m
    static constexpr float kSunDistance = 400;       // m

    // The switches of SORVANNE_FX: "0" turns the effects off, "hide" simulates without drawing.
    struct Switches {
        bool enabled = true;
        bool hidden = false;
        static Switches of(const char* value);
    };

    // `gpu` may be absent: the simulation then runs and nothing is drawn.
    EffectsSystem(EffectsHost host, std::shared_ptr<const EffectsLibrary> library, std::unique_ptr<EffectsGPU> gpu,
                  bool hidden);
    ~EffectsSystem() override;

    // RenderOverlay.
    void encodeOpaque(platform::gpu::RenderEncoder& encoder, const SceneFrame& frame) override;
    void encodeTransparent(platform::gpu::RenderEncoder& encoder, const SceneFrame& frame) override;
    int drawCalls() const override { return int(drawCalls_); }

    // RenderEffects.
    bool hidden() const override { return hidden_; }
    std::optional<Fog> fog(int view, const glm::vec3& position) override;
    std::optional<glm::vec3> lastTint() const override { return lastTint_; }

    // The opaque pass's work without the encoder: the viewpoint, and the step once per frame.
    void openView(const SceneFrame& frame);
    // One simulation step for the frame.
    void step(const SceneFrame& frame);
    // The transparent pass's instances of the textures with a slice: culled, blended ones sorted
    // far to near.
    void buildInstances(const SceneFrame& frame, const std::unordered_map<std::string, int>& slice);
    // The transparent pass's flares: the world's, the cars', the sun's (none in the front end).
    void buildFlares(const SceneFrame& frame);
    void gatherCarFlares(std::vector<FlareInstance>& out, const SceneFrame& frame, const Frustum& frustum, float projY);
    void gatherSun(std::vector<FlareInstance>& out, const SceneFrame& frame, float projY) const;

    bool inFrontEnd() const;
    // The cars with vehicle effects, without repeats: the ones the engine sets (the player's, the
    // racers'), then the split screen's players'.
    std::vector<std::shared_ptr<Car>> physicsCars() const;
    // Set by the engine every frame.
    std::vector<std::shared_ptr<Car>> engineCars;

    std::shared_ptr<const EffectsLibrary> library;
    ParticleSystem particles;
    CarEffects carFX;
    LightFlares flares;
    ZoneFog zone;
    GarageShafts shafts;
    std::unique_ptr<EffectsGPU> gpu;
    EffectsHost host;

    int64_t lastParticles = 0;
    int64_t lastFlares = 0;
    int64_t lastFrame = -1;
    std::optional<float> lastTime;
    double lastWall = 0;
    std::vector<ParticleSystem::Viewpoint> camerasThisFrame;
    bool firstFrame = true;
    std::optional<std::string> feKey;
    glm::mat4 feModel{1.0f};
    std::vector<std::shared_ptr<EmitterGroup>> feGroups;

    // Filled by buildInstances and buildFlares.
    std::vector<ParticleInstance> blend, add;
    std::vector<FlareInstance> flareList;

private:
    GarageState garageState() const;
    void updateGarageEmitters(const std::optional<GarageContext>& ctx);

    bool hidden_ = false;
    int64_t drawCalls_ = 0;
    std::optional<glm::vec3> lastTint_;
    std::vector<std::pair<float, ParticleInstance>> sorted_;
    std::vector<const AIVehicle*> aiCars_;
    AIModel::PartMatrices aiParts_;
};

}  // namespace sorvanne

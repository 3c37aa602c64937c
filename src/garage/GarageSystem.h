#pragma once

// The garage service of one engine: the interior models, the overlay that draws every garage and
// the 3-D stage behind the front-end menus. It steps the stage from one frame hook and fills the
// frame from one scene override; the front end, the effects and the tests reach it through
// `shared`, always checked against their own engine. Frame thread only.

#include "core/PlugList.h"
#include "garage/FEStage.h"
#include "garage/GarageCutout.h"
#include "garage/GarageScenes.h"
#include "garage/InteriorLibrary.h"
#include "garage/WorldGarages.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace sorvanne {

namespace platform::gpu {
class Device;
}

class Engine;
class GameData;
class GarageRenderer;
class Renderer;
class RenderOverlay;
class TextureCache;
struct SceneFrame;
struct SceneLighting;

class GarageSystem {
public:
    // What the service uses of its engine, filled in by the engine's garage hook-up.
    struct Host {
        const Engine* engine = nullptr;  // the engine served: only compared, never used
        std::shared_ptr<platform::gpu::Device> device;
        std::shared_ptr<GameData> data;
        std::shared_ptr<TextureCache> textures;
        Renderer* renderer = nullptr;
        PlugList<std::function<void(float)>>* frameHooks = nullptr;
        PlugList<std::function<void(SceneFrame&)>>* frameOverrides = nullptr;
        std::function<float()> aspect;  // the stage camera's width over height
        FEStage::Host stage;
        std::function<double()> wallClock;  // seconds
        // The engine's side of the world garages: collision, car, drive mode and chase camera.
        WorldGarages::Host world;
    };

    // The engine's service: the existing one when it belongs to host.engine, else a new one that
    // replaces `shared`. None after "garaje: sin shaders" when its renderer cannot be built;
    // `shared` then stays as it was.
    static GarageSystem* attach(Host host);
    // The service when it belongs to `engine`, else none.
    static GarageSystem* of(const Engine* engine);
    static GarageSystem* shared();
    // Drops the service of an engine that is going away.
    static void detach(const Engine* engine);

    ~GarageSystem();
    GarageSystem(const GarageSystem&) = delete;
    GarageSystem& operator=(const GarageSystem&) = delete;

    // The camera and animation step: dt when the game runs, else the fixed step when set, else the
    // wall-clock gap capped at 0.1 s.
    static float cameraStep(float dt, std::optional<float> fixedStep, double now, double previous);
    // The front-end lighting name of a stage kind.
    static std::string lightingName(GarageKind kind);
    // The lighting inside an entered world garage: its interior's front-end preset under the
    // world's sky and distance fog, without height fog.
    static SceneLighting worldGarageLighting(const std::string& interior);

    // The per-frame step of the hook; its dt is 0 while the front end holds the game.
    void update(float dt);

    const Engine* const engine;
    InteriorLibrary library;
    std::shared_ptr<GarageRenderer> renderer;
    FEStage stage;
    GarageCutout cutout;
    // The city's enterable garages; none without a usable garages.json.
    std::shared_ptr<WorldGarages> world;
    // The prebuilt scenes of the city's garages; shared so the ground override can hold it weakly.
    std::shared_ptr<GarageScenes> scenes;
    // Set by the windowless garage runs (1/60 s): the step the stage takes while the game stands.
    std::optional<float> fixedStep;
    double lastWall = 0;

private:
    GarageSystem(Host host, std::shared_ptr<GarageRenderer> renderer);
    // The scene override: the stage's camera, car, lighting and draw items.
    void apply(SceneFrame& frame);

    Host host_;
    PlugList<std::shared_ptr<RenderOverlay>>::Slot overlay_;
    PlugList<std::function<void(float)>>::Slot hook_;
    PlugList<std::function<void(SceneFrame&)>>::Slot override_;
};

}  // namespace sorvanne

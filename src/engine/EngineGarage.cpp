// The garages' hook-up: the front end's creation and the windowless garage runs attach the
// service; the world renderer binds its cut-out, the effects ask it for their garage context (with
// the entered garage's scene, for its light shafts) and the front end drives its stage through the
// hooks they declare; a car parked in a world garage opens that garage's menus on the front end.
#include "engine/Engine.h"

#include "career/Career.h"
#include "core/GameData.h"
#include "frontend/FEUI.h"
#include "fx/EffectsSystem.h"
#include "garage/CarTuning.h"
#include "garage/GarageMenus.h"
#include "garage/GarageRenderer.h"
#include "garage/GarageSystem.h"
#include "input/LightBarConfig.h"
#include "platform/Dispatch.h"
#include "render/TextureCache.h"
#include "vehicle/Car.h"

namespace sorvanne {

// Passes the address of the engine's car pointer rather than the car, so a later car swap is seen
// through the same host. The data and collision pointers are borrowed and fixed when the host is
// made.
CarTuning::Host Engine::garage_tuning() {
    CarTuning::Host tuning;
    tuning.data = data.get();
    tuning.makeCar = [this](const std::string& model, glm::vec3 paint, const CarConfig& config,
                            const std::optional<CarPreset>& preset) {
        return Car::create(*device, *data, *textures, model, paint, config, preset);
    };
    tuning.playerCar = &car;
    tuning.ground = collision.get();
    tuning.lightBar = &LightBar::shared();
    return tuning;
}

// Fills the host, attaches the service, then binds the renderer, the effects and the front end to
// it. Effects and front end are bound only if they exist by now, so they must be created first.
// The hooks set on those three look the service up again through GarageSystem::of instead of
// keeping the pointer, and cope with finding none.
GarageSystem* Engine::attachGarage() {
    GarageSystem::Host host;
    host.engine = this;
    host.device = device;
    host.data = data;
    host.textures = textures;
    host.renderer = renderer.get();
    host.frameHooks = &frameHooks;
    host.frameOverrides = &frameOverrides;
    // A camera aspect, when set, wins over the engine's own.
    host.aspect = [this] { return cameraAspect.value_or(aspect); };
    host.wallClock = [] { return platform::mediaTime(); };
    // The tuning host is made anew for each build, so it carries the engine's current data and
    // collision pointers.
    host.stage.buildCar = [this](const std::string& key) {
        return CarTuning::build(key, garage_tuning(), std::nullopt);
    };
    // Collision is handed over once as a pointer, while the car, the mode and the chase camera are
    // read afresh on each call.
    host.world.collision = collision.get();
    host.world.car = [this] { return car.get(); };
    host.world.driving = [this] { return mode == Mode::drive; };
    host.world.chase = [this] { return std::pair{chasePos, chaseTarget}; };
    GarageSystem* garage = GarageSystem::attach(std::move(host));
    // When no service comes back, none of the hooks below are set.
    if (!garage) return nullptr;

    // Without a service the renderer gets a default Cutout.
    renderer->cutout = [this]() -> Cutout {
        const GarageSystem* g = GarageSystem::of(this);
        return g ? g->cutout.scenePass(g->renderer->threshold) : Cutout{};
    };
    if (effects)
        effects->host.garage = [this] {
            // Returned with its defaults when no service serves this engine, and without a context
            // when neither branch below applies.
            GarageState state;
            const GarageSystem* g = GarageSystem::of(this);
            if (!g) return state;
            state.fixedStep = g->fixedStep;
            state.frontEnd = g->stage.active;
            // The front end's stage comes first: while it is active, a world garage the car has
            // entered is not looked at. That second case needs both the cut-out on and a current
            // garage.
            if (g->stage.active)
                state.context = GarageContext{GarageSystem::lightingName(g->stage.kind),
                                              FEStage::interiorModel(g->stage.kind), std::nullopt};
            else if (g->cutout.on() && g->world && g->world->current) {
                const WorldGarages::Placed& placed = *g->world->current;
                state.context = GarageContext{placed.interior, placed.interiorModel, placed.clip};
                // The shaft scene is added only while a scene is active; until then the effects
                // get the garage's context alone.
                if (const std::shared_ptr<const GarageScenes::Scene> scene = g->scenes->activeScene())
                    state.scene = ShaftScene{placed.info.key(), scene->info.zone, scene->shell,
                                             scene->info.shell.back, scene->model};
            }
            return state;
        };
    if (ui) {
        FEUI::Host::Stage& stage = ui->host.stage;
        stage.active = [this] {
            const GarageSystem* g = GarageSystem::of(this);
            return g && g->stage.active;
        };
        stage.enter = [this](bool animate) {
            if (GarageSystem* g = GarageSystem::of(this)) g->stage.enter(GarageKind::mainFE, std::nullopt, animate);
        };
        stage.aim = [this](const std::string& screen) {
            if (GarageSystem* g = GarageSystem::of(this)) g->stage.mover.glide(FECameraAngle::forScreen(screen));
        };
        // Leaving just clears the flag that the active hook above and the effects' garage state
        // both read.
        stage.leave = [this] {
            if (GarageSystem* g = GarageSystem::of(this)) g->stage.active = false;
        };
        // The menus are made once and kept for later attaches. Their world and preview hooks look
        // the service up on each call, so they follow a newly attached one, but their tuning host
        // keeps the pointers it was given here.
        if (!garageMenus) {
            GarageMenus::Host menus;
            menus.data = data.get();
            menus.career = &Career::shared();
            menus.tuning = garage_tuning();
            menus.world = [this]() -> WorldGarages* {
                GarageSystem* g = GarageSystem::of(this);
                return g ? g->world.get() : nullptr;
            };
            // Browsing cars in a world garage drives each one in through the scenes' car swap.
            menus.preview = [this](const std::optional<std::string>& key) {
                if (GarageSystem* g = GarageSystem::of(this)) g->scenes->preview(key);
            };
            garageMenus = GarageMenus::make(ui, std::move(menus));
        }
        // Set outside the block above because the callback belongs to this service's world: each
        // attach needs it again, even when the menus already exist.
        if (garage->world)
            garage->world->onParked = [this](const std::shared_ptr<WorldGarages::Placed>& placed) {
                if (ui && garageMenus) garageMenus->openGarage(*placed);
            };
    }
    return garage;
}

// Does nothing unless a service serves this engine. The renderer's cut-out and the effects' garage
// hook are cleared, while the front end's stage hooks stay bound and check their lookup before
// acting.
void Engine::detachGarage() {
    if (!GarageSystem::of(this)) return;
    GarageSystem::detach(this);
    renderer->cutout = nullptr;
    if (effects) effects->host.garage = nullptr;
}

}  // namespace sorvanne

/*
 * Runs the garage service, one at a time for the whole process, and ties the stage, the world
 * garages and their scenes to one engine. attach() builds it, and the constructor plugs it into
 * that engine's overlay, frame hook and scene override. From then on update() steps the parts in
 * the frame hook, and apply() fills the frame and hands the collected draw items to the garage
 * renderer. World garages may be missing, so `world` is tested before use.
 */
#include "garage/GarageSystem.h"

#include "core/Error.h"
#include "core/GameData.h"
#include "core/Warn.h"
#include "garage/GarageRenderer.h"
#include "render/Renderer.h"
#include "render/SceneShading.h"
#include "vehicle/Car.h"

#include <algorithm>

namespace sorvanne {
namespace {

std::unique_ptr<GarageSystem>& sharedService() {
    static std::unique_ptr<GarageSystem> service;
    return service;
}

}  // namespace

GarageSystem* GarageSystem::attach(Host host) {
    std::unique_ptr<GarageSystem>& service = sharedService();
    if (service && service->engine == host.engine) return service.get();
    std::shared_ptr<GarageRenderer> drawer;
    try {
        // Built before the old service is touched, so a failure here returns with that one still
        // running.
        drawer = std::make_shared<GarageRenderer>(host.device, host.textures);
    } catch (const Error&) {
        warn("garaje: sin shaders");
        return nullptr;
    }
    // The old service's hook, override and overlay go with it.
    service.reset();
    // The old service has to be gone by now. Without the separate reset above, this argument would
    // be constructed while the old one still lived, and both would be plugged in at once.
    service.reset(new GarageSystem(std::move(host), std::move(drawer)));
    return service.get();
}

GarageSystem* GarageSystem::shared() { return sharedService().get(); }

GarageSystem* GarageSystem::of(const Engine* engine) {
    GarageSystem* service = shared();
    return service && service->engine == engine ? service : nullptr;
}

void GarageSystem::detach(const Engine* engine) {
    // An engine whose service was already replaced finds no match here, so it cannot drop its
    // successor's.
    if (of(engine)) sharedService().reset();
}

// host_ is declared after the members initialised from `host`, so the move comes last. The library
// precedes the stage, which is built on it.
GarageSystem::GarageSystem(Host host, std::shared_ptr<GarageRenderer> drawer)
    : engine(host.engine), library(host.device, host.data->root, host.textures), renderer(std::move(drawer)),
      stage(library, *host.data, host.stage), host_(std::move(host)) {
    lastWall = host_.wallClock();
    if (std::optional<std::vector<GarageInfo>> infos = GarageInfo::load(host_.data->root)) {
        WorldGarages::Host side = host_.world;
        side.device = host_.device;
        side.data = host_.data;
        side.textures = host_.textures;
        side.cutout = &cutout;
        // Needs the garage list, so it runs before `infos` is moved into the world garages.
        auto mods = GarageMods::load(host_.data->root, &*infos);
        world = std::make_shared<WorldGarages>(std::move(side), library, std::move(*infos), std::move(mods));
        if (world->host.collision) WorldGarages::hook(world, *world->host.collision);
    }
    GarageScenes::Host scenesHost;
    scenesHost.device = host_.device;
    scenesHost.textures = host_.textures;
    scenesHost.dataRoot = host_.data->root;
    scenesHost.collision = host_.world.collision;
    scenesHost.cutout = &cutout;
    // Looks up world->current at each call, so the scenes follow the car from garage to garage.
    scenesHost.placed = [this]() -> const WorldGarages::Placed* { return world ? world->current.get() : nullptr; };
    scenesHost.world = world;
    scenesHost.buildCar = host_.stage.buildCar;
    scenesHost.stageActive = [this] { return stage.active; };
    scenes = GarageScenes::create(std::move(scenesHost));
    // The world exists before the scenes do, so its way back to them is set afterwards.
    if (world) world->sceneVolume = [this](const std::string& key) { return scenes->volume(key); };
    // Plugged in last, once the members that update() and apply() use are set.
    overlay_ = host_.renderer->overlays.add(renderer, true);
    hook_ = host_.frameHooks->add([this](float dt) { update(dt); });
    override_ = host_.frameOverrides->add([this](SceneFrame& frame) { apply(frame); });
}

GarageSystem::~GarageSystem() = default;

// For example, with dt 0 and no fixed step, a gap of 0.02 s is taken as it is, one of 0.5 s
// becomes 0.1, and a clock that ran backwards gives 0.
float GarageSystem::cameraStep(float dt, std::optional<float> fixedStep, double now, double previous) {
    if (dt > 0) return dt;
    if (fixedStep) return *fixedStep;
    return float(std::clamp(now - previous, 0.0, 0.1));
}

std::string GarageSystem::lightingName(GarageKind kind) { return FEStage::interiorName(kind); }

void GarageSystem::update(float dt) {
    const double now = host_.wallClock();
    const double previous = lastWall;
    // Stored on running frames too, so the first frame after the game stops measures one frame's
    // gap and not the whole time it ran.
    lastWall = now;
    const float camDt = cameraStep(dt, fixedStep, now, previous);
    if (stage.active) {
        stage.mover.update(camDt);
        if (stage.car) {
            // The stage car is stepped with camDt, so its physics goes on while the game's dt is
            // 0; the handbrake holds it in place.
            Car::Input parked;
            parked.handBrake = true;
            stage.car->update(camDt, parked, stage.ground);
        }
    }
    if (world) world->update(dt, camDt);
    // The scenes read the placed garage through the world, so they step after it.
    scenes->update(camDt);
}

SceneLighting GarageSystem::worldGarageLighting(const std::string& interior) {
    // The room is lit like its front-end twin; the city outside keeps its sky and distance fog.
    SceneLighting lighting = SceneLighting::frontEndPreset(interior);
    lighting.fog = SceneLighting::world().fog;
    lighting.fogColor.reset();
    lighting.fogHeight = glm::vec4(0);
    lighting.sky = true;
    return lighting;
}

void GarageSystem::apply(SceneFrame& frame) {
    std::vector<GarageDrawItem> items;
    if (stage.active) {
        stage.apply(frame, host_.aspect ? host_.aspect() : 1.0f);
        items = stage.drawItems();
        frame.lighting = SceneLighting::frontEndPreset(lightingName(stage.kind));
    } else if (world) {
        world->apply(frame, host_.aspect ? host_.aspect() : 1.0f);
        items = world->drawItems();
        // Outside an entered garage the frame keeps the lighting it came with.
        if (cutout.on() && world->current) frame.lighting = worldGarageLighting(world->current->interior);
    }
    // Follows the stage or world step, so the swap's car is written over what that put into the
    // frame.
    scenes->apply(frame);
    const std::vector<GarageDrawItem> sceneItems = scenes->drawItems(stage, world.get());
    items.insert(items.end(), sceneItems.begin(), sceneItems.end());
    // The active scene's door gap widens the clip boxes over its threshold.
    renderer->threshold = cutout.threshold(stage.active, scenes->activeDoor());
    // Replaced on each call, even by an empty list, so a garage that is no longer shown does not
    // stay on screen.
    renderer->items = std::move(items);
}

}  // namespace sorvanne

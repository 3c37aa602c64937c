// The race system's hook-up: it is bound to every engine when the engine is made, so the game
// and every windowless run load the races and step them every frame.
#include "engine/Engine.h"

#include "ai/AIWorld.h"
#include "core/GameData.h"
#include "frontend/FEAssets.h"
#include "frontend/FEUI.h"
#include "physics/PhysicsFile.h"
#include "race/RaceSystem.h"
#include "render/ScreenFade.h"
#include "script/RaceScriptActivity.h"
#include "vehicle/Car.h"
#include "vehicle/CarPresets.h"

#include <filesystem>
#include <system_error>

namespace sorvanne {
namespace {

// Opponents' cars from the data folder: its presets, models and physics records, built on the
// engine's device; none without a device.
RaceCars::Source carSource(Engine& engine) {
    RaceCars::Source source;
    source.preset = [&engine](const std::string& name) { return CarPresets::named(name, *engine.data); };
    source.hasModel = [&engine](const std::string& key) {
        std::error_code error;
        return std::filesystem::is_regular_file(engine.data->root / "cars" / (key + ".glb"), error);
    };
    source.hasSpecs = [&engine](const std::string& key) {
        const auto physics = PhysicsFile::load(engine.data->root);
        return physics && physics->specs(key).has_value();
    };
    source.build = [&engine](const std::string& key, glm::vec3 paint,
                             const std::optional<CarPreset>& preset) -> std::shared_ptr<Car> {
        if (!engine.device) return nullptr;
        return Car::create(*engine.device, *engine.data, *engine.textures, key, paint, CarConfig{}, preset);
    };
    return source;
}

}  // namespace

void Engine::attachRaces() {
    RaceSystem::Host host;
    host.engine = this;
    host.data = data.get();
    host.scene = {data->root, device.get(), textures.get(), &extraMeshes, collision.get()};
    host.drivenCar = [this]() -> std::optional<glm::vec3> {
        if (mode != Mode::drive || !car) return std::nullopt;
        return car->position;
    };
    host.keys = &keys;
    host.roads = ai ? &ai->net : nullptr;
    host.ai = [this] { return ai.get(); };
    host.ground = collision.get();
    host.playerCar = [this]() -> std::shared_ptr<Car> {
        loadCar();
        if (car && mode != Mode::drive) toggleMode();
        return car;
    };
    host.driverFilters = &driverFilters;
    host.extraCars = &extraCars;
    host.fadeTo = [this](float target) { screenFade().target = target; };
    host.cars = carSource(*this);
    host.startsAllowed = [this] { return uiPlays(); };
    host.crash = [this] { return crashWorld(); };
    host.hud = [this]() -> RaceHUD* { return ui.get(); };
    // The script texts follow the front end's language; without one they stay Spanish.
    host.language = [this] { return ui && ui->assets ? ui->assets->language() : std::string("spanish"); };
    host.feString = [this](const std::string& key) -> std::optional<std::string> {
        if (!ui || !ui->assets) return std::nullopt;
        return ui->assets->string(feHash(key));
    };
    host.dismissScreens = [this] {
        if (ui) ui->dismissScreens();
    };
    host.showResults = [this](const RaceResults& results, std::function<void()> then) {
        if (!ui) return false;
        ui->showResults(results, std::move(then));
        return true;
    };
    // A race with handlers in the data folder's scripts runs them, the prologue's arrest among them.
    host.makeScript = [this](const std::string& owner, RaceScriptActions actions) {
        return RaceScriptActivity::make(owner, ScriptLibrary::load(*data), std::move(actions));
    };
    races = RaceSystem::attach(host);
}

void Engine::updateRaces(float dt) {
    if (races) races->update(dt);
}

void Engine::detachRaces() {
    RaceSystem::detach(this);
    races.reset();
}

}  // namespace sorvanne

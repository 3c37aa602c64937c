// The front end's hook-up: made on request (the game unless --no-ui, the interface test), stepped
// before the engine's own update, drawn last over the frame.
#include "engine/Engine.h"

#include "ai/AIRenderer.h"
#include "ai/AIWorld.h"
#include "ai/PoliceManager.h"
#include "career/Career.h"
#include "core/CommandLine.h"
#include "core/Collision.h"
#include "core/Error.h"
#include "core/GameData.h"
#include "core/Warn.h"
#include "crash/CrashWorld.h"
#include "frontend/FEAssets.h"
#include "frontend/FERenderer.h"
#include "frontend/FEUI.h"
#include "frontend/HudInput.h"
#include "garage/CarTuning.h"
#include "input/Controllers.h"
#include "physics/PVehicle.h"
#include "platform/Paths.h"
#include "quickrace/QRCarPreview.h"
#include "race/RaceSystem.h"
#include "vehicle/Car.h"

#include <algorithm>
#include <cmath>
#include <glm/geometric.hpp>

namespace sorvanne {

// Safe to call again: a front end already made is returned as it is. On failure `ui` stays unset
// and the caller gets null, so the engine runs on without a HUD and a later call tries again.
std::shared_ptr<FEUI> Engine::enableUI(platform::gpu::PixelFormat outputFormat) {
    if (ui) return ui;
    std::string why;
    // No language is asked for here, so the assets take the first one their index lists. `why`
    // stays empty when index.json is simply absent, and then only the general warning below is
    // printed.
    auto assets = FEAssets::make(data->root, device, queue, std::nullopt, &why);
    std::unique_ptr<FERenderer> drawer;
    if (assets) {
        try {
            drawer = std::make_unique<FERenderer>(device, outputFormat);
        } catch (const std::exception&) {
        }
    }
    if (!assets || !drawer) {
        if (!why.empty()) warn("Interfaz: " + why);
        warn("Interfaz: faltan los datos de frontend/ (reconvierte con tools/: paso «frontend»). Sin HUD.");
        return nullptr;
    }
    // The callbacks capture the engine, not its present state: car, races and mode are looked up
    // at the moment of each call, so a car swapped later needs no new host.
    FEUI::Host host;
    host.keys = &keys;
    host.pads = [] { return Controllers::shared().pollMenu(); };
    host.driving = [this] { return mode == Mode::drive; };
    // The car is loaded before the mode changes. toggleMode flips, so it is called only from fly;
    // calling it while already driving would leave the drive mode.
    host.startDriving = [this] {
        loadCar();
        if (mode == Mode::fly) toggleMode();
    };
    host.stopDriving = [this] { toggleMode(); };
    host.restart = [this] { ui_restart(); };
    // The race session is abandoned first, then any split screen ends; endSplit does nothing when
    // there is none.
    host.leaveRace = [this] {
        if (races && races->session) races->session->abandon();
        endSplit();
    };
    host.menuCamera = [this](float angle) {
        // The car select screen's preview circles its car with the camera itself.
        if (!QRCarPreview::shared().showsOn(&car)) ui_frontendCamera(angle);
    };
    host.hudInput = [this] { return ui_hudInput(); };
    host.testDriving = [this] { return testDriver != nullptr; };
    host.aspect = [this] { return aspect; };
    host.playerCar = [this]() -> std::optional<std::pair<glm::vec3, float>> {
        if (!car) return std::nullopt;
        return std::pair(car->position, car->yaw);
    };
    host.quickRace = [this] { openQuickRace(); };
    // Another engine's career is not this front end's to start.
    host.career.start = [this] {
        if (Career::shared().engine() == this) Career::shared().start();
    };
    host.career.newGame = [this](bool skipPrologue) {
        if (Career::shared().engine() == this) Career::shared().newGame(skipPrologue);
    };
    host.career.saved = [this] { return Career::shared().engine() == this && Career::shared().hasSave(); };
    host.career.currentCar = [] { return Career::shared().save.currentCar; };
    host.career.tuned = [](const std::string& key) { return CarTuning::tune(key).has_value(); };
    // The car's pointer is compared before and after, so the report appears only when the
    // replacement really put another car object in place.
    host.career.replaceCar = [this](const std::string& key) {
        const Car* before = car.get();
        CarTuning::replacePlayerCar(garage_tuning(), key, std::nullopt);
        if (car && car.get() != before) report("Carrera profesional: coche " + key + " (" + car->modelName + ")");
    };
    if (auto path = platform::environment("SORVANNE_FE_DUMP"); path && !path->empty()) host.dumpPath = *path;
    ui = FEUI::make(std::move(host), std::move(assets), std::move(drawer));
    // The stage behind the menus: the garage service comes with the front end.
    attachGarage();
    // The handle is kept because renderDisplay swaps the overlay behind it for an empty one while
    // it draws another display, then puts this one back.
    uiOverlay_ = renderer->overlays.add(ui);
    // The front end's HUD replaces the plain pursuit overlay unless asked to keep it.
    if (aiRenderer) aiRenderer->hud.enabled = CommandLine::present(arguments, "--debug-hud");
    return ui;
}

// Built in two steps: the car, driver and AI make the base input, then the map icons are gathered
// from whatever systems exist. The sources are borrowed raw pointers, used within this call; a
// missing system leaves its fields at their defaults.
HudInput Engine::ui_hudInput() const {
    HudInput::Sources sources;
    sources.english = ui && ui->assets->language() == "english";
    sources.driver = testDriver;
    sources.car = car.get();
    sources.ai = ai.get();
    HudInput in = HudInput::build(sources);

    // This local must outlive the gather call below, because `icons.career` points into it.
    const auto career = ui_mapCareer ? ui_mapCareer() : std::nullopt;
    MapIcons::Sources icons;
    icons.career = career ? &*career : nullptr;
    icons.zones = &data->zones;
    // Only a race system already bound: creating one here would retry a missing races.json every frame.
    if (races) {
        icons.races = races->db.get();
        icons.worldEvents = &races->worldEvents;
        icons.raceRunning = races->session != nullptr;
    }
    if (ai && ai->police) {
        icons.chase = ai->police->state == PoliceManager::State::chase;
        icons.cooldown = ai->police->state == PoliceManager::State::cooldown;
        icons.aiZones = &ai->tables.zones;
    }
    if (crash_) icons.breakers = &crash_->breakers;
    in.icons = MapIcons::gather(icons);
    return in;
}

void Engine::updateUI(float dt) {
    if (ui) ui->update(dt);
}

// True while pause, modal or garage is up; updateSound hands it to the sound world as `held`. It
// is not the opposite of uiPlays: a state outside these three that is not `game` makes both false.
bool Engine::uiHolds() const {
    return ui && (ui->state == FEUI::State::pause || ui->state == FEUI::State::modal ||
                  ui->state == FEUI::State::garage);
}

// Without a front end the game counts as playing, so runs that never call enableUI are not held
// up.
bool Engine::uiPlays() const { return !ui || ui->state == FEUI::State::game; }

// Goes to the safehouse respawn when the data has one; otherwise the car is set down again where
// its physics body is, with its present yaw.
void Engine::ui_restart() {
    if (!car) return;
    if (const auto respawn = safehouseRespawn(*data)) {
        car->place(respawn->first, respawn->second, *collision, 50);
        return;
    }
    PVehicle* vehicle = car->vehicle.get();
    if (!vehicle) return;
    // The body's axes differ from the world's: world is (z, -x, y), with body y as height. A body
    // at (3, 10, 5) gives (5, -3, 12), the last value including the lift of 2 that drops the car
    // from above.
    const glm::vec3 body = vehicle->rb.position;
    car->place(glm::vec3(body.z, -body.x, body.y + 2), car->yaw, vehicle->ground, 50);
}

// Puts the camera on a circle of radius 140 around the respawn point, or a fixed place without
// one, 55 above it. It aims 8 above that point, so the drop is 47 over 140 and the pitch stays
// near -0.32 radians while the yaw turns with `angle`.
void Engine::ui_frontendCamera(float angle) {
    const auto respawn = safehouseRespawn(*data);
    const glm::vec3 home = respawn ? respawn->first : glm::vec3(1700, 2300, 40);
    const float a = angle + 0.6f;
    camPos = home + glm::vec3(140 * std::cos(a), 140 * std::sin(a), 55);
    const glm::vec3 d = glm::normalize(home + glm::vec3(0, 0, 8) - camPos);
    yaw = std::atan2(d.y, d.x);
    // Rounding can push a normalized component just past 1, where asin gives NaN; the clamp
    // prevents it.
    pitch = std::asin(std::clamp(d.z, -1.0f, 1.0f));
}

}  // namespace sorvanne

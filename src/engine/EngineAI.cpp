// The AI's hook-up: every engine builds its AI world when it is made and steps it once per frame
// after the scene frame, so the game and every windowless run see the same traffic and police.
#include "engine/Engine.h"

#include "ai/AIModel.h"
#include "ai/AIOptions.h"
#include "ai/AIRenderer.h"
#include "ai/AITestDriver.h"
#include "ai/AIWorld.h"
#include "ai/PoliceManager.h"
#include "audio/radio/PursuitFX.h"
#include "core/Warn.h"
#include "core/Collision.h"
#include "core/CommandLine.h"
#include "core/Error.h"
#include "core/GameData.h"
#include "input/Controllers.h"
#include "physics/PVehicle.h"
#include "vehicle/Car.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <glm/geometric.hpp>

namespace sorvanne {

namespace {

// How long a busted player waits before the safehouse takes them back, seconds.
constexpr double kBustRespawnDelay = 3.0;
// The AI's own step limit, seconds.
constexpr float kMaxPursuitStep = 0.1f;

AIPlayer playerOf(const Car& car) {
    AIPlayer p;
    p.exists = true;
    p.pos = car.position;
    p.yaw = car.yaw;
    p.speed = glm::dot(car.velocity(), glm::vec3(std::cos(car.yaw), std::sin(car.yaw), 0.0f));
    p.halfLength = car.halfLength;
    p.halfWidth = car.halfWidth;
    return p;
}

}  // namespace

void Engine::setupAI() {
    AIOptions::apply(arguments);
    if (ai) return;
    CrashWorld* crash = nullptr;
    std::unique_ptr<AIWorld> world = AIWorld::create(device.get(), *data, textures.get(), *collision, arguments,
                                                     [this, &crash](AIWorld& w) { return makeCrash(w, crash); });
    if (!world) return;
    if (auto h = AIOptions::heat(arguments)) world->police->heat = AIOptions::clampHeat(*h);
    world->onPursuitChanged = [](bool active) { Controllers::shared().setPursuit(active); };
    // The engine owns the world and the deferred list, so neither outlives it.
    world->police->onBusted = [this] { defer(kBustRespawnDelay, [this] { respawnAfterBust(); }); };
    try {
        auto overlay = std::make_shared<AIRenderer>(device, textures, *world, outputFormat_);
        overlay->sceneRenderer = renderer.get();
        overlay->hud.enabled = CommandLine::present(arguments, "--debug-hud");
        aiOverlay_ = renderer->overlays.add(overlay);
        aiRenderer = std::move(overlay);
    } catch (const Error& e) {
        warn(std::string("IA: no se pudo crear el render: ") + e.what());
        return;
    }
    ai = std::move(world);
    crash_ = crash;
    // The radio and the light bar follow this engine's police from here on.
    pursuitFX_ = &PursuitFX::shared(arguments);
    pursuitFX_->attach(this);
    setupCrash(*ai);
    report("IA: " + std::to_string(ai->net.segCount()) + " segmentos · " +
           std::to_string(ai->tables.trafficPatterns.size()) + " patrones de tráfico · " +
           std::to_string(ai->tables.heatLevels.size()) + " niveles de calor · " + std::to_string(ai->tables.zones.size()) +
           " zonas");
}

void Engine::releaseAI() {
    // The radio lets go of the sound card this engine's police spoke on.
    if (pursuitFX_) pursuitFX_->detach(this);
    pursuitFX_ = nullptr;
    releaseCrash();
    aiOverlay_.reset();
    aiRenderer.reset();
    ai.reset();
}

void Engine::updateAI(float dt, const SceneFrame& frame) {
    if (!ai) return;
    const AITestDriver* driver = testDriver;
    AIPlayer player;
    if (driver) {
        player.exists = true;
        player.pos = driver->v->pos;
        player.yaw = driver->v->yaw;
        player.speed = driver->v->speed;
        player.halfLength = driver->v->model->halfLength;
        player.halfWidth = driver->v->model->halfWidth;
    } else if (mode == Mode::drive && car) {
        player = playerOf(*car);
    }
    // The other split-screen players share the streets: traffic yields to them and cops see them.
    ai->others.clear();
    const std::vector<std::shared_ptr<Car>> split = splitScreenCars();
    for (size_t i = 1; i < split.size(); ++i)
        if (split[i]) ai->others.push_back(playerOf(*split[i]));

    const glm::vec3 forward = -glm::vec3(frame.view[0][2], frame.view[1][2], frame.view[2][2]);
    ai->update(dt, player, frame.camPos, forward, frame.proj * frame.view);
    if (ai->police && pursuitFX_) pursuitFX_->update(*ai->police, std::min(dt, kMaxPursuitStep), data->root, headless);

    // The test driver takes the factor up at its own next step.
    if (driver) return;
    const float f = ai->playerSpeedFactor;
    ai->playerSpeedFactor = 1;
    if (f < 0.999f && mode == Mode::drive && car) {
        if (car->vehicle)
            car->vehicle->rb.linearVel *= f;
        else
            car->speed *= f;
    }
}

void Engine::respawnAfterBust() {
    if (!car) return;
    const auto respawn = safehouseRespawn(*data);
    if (!respawn) return;
    car->place(respawn->first, respawn->second, *collision, 50);
}

}  // namespace sorvanne

// Crash physics' hook-up: the AI world owns the crash world, the engine builds it on the game
// data's crash data, tells it each frame which drivable cars take part, and draws its props.
#include "engine/Engine.h"

#include "ai/AITestDriver.h"
#include "ai/AIWorld.h"
#include "ai/PoliceManager.h"
#include "crash/AICrash.h"
#include "crash/CrashWorld.h"
#include "crash/SmackableRenderer.h"
#include "frontend/FEAssets.h"
#include "frontend/FEUI.h"
#include "race/RaceSystem.h"
#include "core/Warn.h"
#include "core/Error.h"
#include "core/GameData.h"

#include <algorithm>
#include <cstdio>

namespace sorvanne {

std::unique_ptr<AICrashHook> Engine::makeCrash(AIWorld& world, CrashWorld*& built) {
    auto crash = std::make_unique<CrashWorld>(world, CrashData::shared(*data));
    built = crash.get();
    return crash;
}

void Engine::setupCrash(AIWorld& world) {
    // Cops recover from shocks and wrecks with crash physics off too: they may still be wrecked.
    std::shared_ptr<const CrashData> crashData = crash_ ? crash_->data : nullptr;
    world.copCrashStep = [&world, crashData](AIVehicle& cop, float dt) {
        return copCrashStep(cop, world, *world.police, crashData.get(), dt);
    };
    if (!crash_) return;
    // The engine owns the crash world, so the announcement never outlives it.
    crash_->breakers.onTrigger = [this](const PursuitBreakers::Breaker&) {
        if (!ui || !ui->hud) return;
        ui->hud->pursuitBreaker(ui->assets->string(0xDF4AC87C).value_or("PURSUIT BREAKER"));
    };
    if (!crash_->smackables.enabled) return;
    // First among the overlays, so the AI cars' overlay draws after the props.
    try {
        auto overlay =
            std::make_shared<SmackableRenderer>(*device, *data, *textures, crash_->smackables, outputFormat_);
        propsOverlay_ = renderer->overlays.add(overlay, true);
        crash_->renderer = std::move(overlay);
    } catch (const Error& e) {
        warn(std::string("Choques: no se pudo crear el dibujo de los rompibles: ") + e.what());
    }
}

void Engine::updateCrash() {
    if (!crash_) return;
    crash_->cars.clear();
    if (!testDriver && mode == Mode::drive && car) crash_->cars.emplace_back(car, CrashBody::Role::player);
    const std::vector<std::shared_ptr<Car>> split = splitScreenCars();
    for (size_t i = 1; i < split.size(); ++i)
        if (split[i] && split[i] != car) crash_->cars.emplace_back(split[i], CrashBody::Role::human);
    if (races && races->session)
        for (const RaceRacer& racer : races->session->racers) {
            if (racer.isHuman() || !racer.car) continue;
            const bool listed = std::any_of(crash_->cars.begin(), crash_->cars.end(),
                                            [&](const auto& entry) { return entry.first == racer.car; });
            if (!listed) crash_->cars.emplace_back(racer.car, CrashBody::Role::racer);
        }
    crash_->testPlayer = testDriver ? testDriver->v : nullptr;
}

void Engine::releaseCrash() {
    propsOverlay_.reset();
    if (crash_) crash_->renderer.reset();
    crash_ = nullptr;
}

}  // namespace sorvanne

// Crash physics' hook-up: the AI world owns the crash world, the engine builds it on the game
// data's crash data, tells it each frame which drivable cars take part, and draws its props.
#include "engine/Engine.h"

#include "ai/AITestDriver.h"
#include "ai/AIWorld.h"
#include "ai/PoliceManager.h"
#include "crash/AICrash.h"
#include "crash/CrashWorld.h"
#include "crash/SmackableRenderer.h"
#include "race/RaceSystem.h"
#include "core/Error.h"
#include "core/GameData.h"

#include <algorithm>
#include <cstdio>

namespace sorvanne {

std::unique_ptr<AICrashHook> Engine::makeCrash(AIWorld& world) {
    return std::make_unique<CrashWorld>(world, CrashData::shared(*data));
}

void Engine::setupCrash(AIWorld& world) {
    auto* crash = dynamic_cast<CrashWorld*>(world.crash.get());
    // Cops recover from shocks and wrecks with crash physics off too: they may still be wrecked.
    std::shared_ptr<const CrashData> crashData = crash ? crash->data : nullptr;
    world.copCrashStep = [&world, crashData](AIVehicle& cop, float dt) {
        return copCrashStep(cop, world, *world.police, crashData.get(), dt);
    };
    if (!crash || !crash->smackables.enabled) return;
    // First among the overlays, so the AI cars' overlay draws after the props.
    try {
        auto overlay =
            std::make_shared<SmackableRenderer>(*device, *data, *textures, crash->smackables, outputFormat_);
        renderer->overlays.insert(renderer->overlays.begin(), overlay);
        crash->renderer = std::move(overlay);
    } catch (const Error& e) {
        std::fprintf(stderr, "Choques: no se pudo crear el dibujo de los rompibles: %s\n", e.what());
    }
}

void Engine::updateCrash() {
    auto* crash = dynamic_cast<CrashWorld*>(ai->crash.get());
    if (!crash) return;
    const AITestDriver* driver = testDriver;
    crash->cars.clear();
    if (!driver && mode == Mode::drive && car) crash->cars.emplace_back(car, CrashBody::Role::player);
    if (races && races->session)
        for (const RaceRacer& racer : races->session->racers) {
            if (racer.isHuman() || !racer.car) continue;
            const bool listed = std::any_of(crash->cars.begin(), crash->cars.end(),
                                            [&](const auto& entry) { return entry.first == racer.car; });
            if (!listed) crash->cars.emplace_back(racer.car, CrashBody::Role::racer);
        }
    crash->testPlayer = driver ? driver->v : nullptr;
}

void Engine::releaseCrash() {
    auto* crash = ai ? dynamic_cast<CrashWorld*>(ai->crash.get()) : nullptr;
    if (!crash || !crash->renderer) return;
    std::erase_if(renderer->overlays, [&](const auto& o) { return o == crash->renderer; });
    crash->renderer.reset();
}

}  // namespace sorvanne

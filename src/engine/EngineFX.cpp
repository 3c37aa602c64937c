// The effects' hook-up: every engine attaches the effects overlay right after its AI; the overlay
// steps itself from the renderer. While the effects draw the car light flares, the AI renderer
// draws none of its own.
#include "engine/Engine.h"

#include "ai/AIRenderer.h"
#include "ai/AIWorld.h"

#include "core/Error.h"
#include "core/GameData.h"
#include "core/Warn.h"
#include "fx/EffectsLibrary.h"
#include "fx/EffectsSystem.h"
#include "platform/Dispatch.h"
#include "race/RaceSession.h"
#include "race/RaceSystem.h"
#include "render/SceneShading.h"
#include "vehicle/Car.h"

#include <algorithm>
#include <cstdlib>

namespace sorvanne {

// Every early return here leaves effects null, which showFX, updateFX and releaseFX take as their
// sign to do nothing. A second call returns at once, so one system is built until releaseFX drops
// it.
void Engine::setupFX() {
    if (effects) return;
    const EffectsSystem::Switches switches = EffectsSystem::Switches::of(std::getenv("SORVANNE_FX"));
    if (!switches.enabled) return;
    std::shared_ptr<const EffectsLibrary> library = EffectsLibrary::shared(*data);
    if (!library) return;
    std::unique_ptr<EffectsGPU> gpu;
    try {
        gpu = std::make_unique<EffectsGPU>(device, queue, *textures, *library);
    } catch (const Error&) {
        warn("efectos: sin shaders");
        return;
    }
    EffectsHost host;
    // The renderer is captured as a raw pointer here and in sunPosition, so it has to outlive the
    // calls the effects system makes through this host.
    host.frameIndex = [r = renderer.get()] { return r->frameIndex; };
    host.wallClock = [] { return platform::mediaTime(); };
    // Appends to the caller's list without clearing it. The pointers are borrowed from the AI
    // world and its renderer.
    host.aiVehicles = [this](std::vector<const AIVehicle*>& out) {
        if (!ai) return;
        for (const auto& v : ai->vehicles) out.push_back(v.get());
        if (aiRenderer)
            for (const auto& v : aiRenderer->extraVehicles) out.push_back(v.get());
    };
    host.splitScreenCars = [this] { return splitScreenCars(); };
    host.sunPosition = [r = renderer.get()]() -> std::optional<glm::vec3> {
        if (!r->fx || !r->fx->loaded) return std::nullopt;
        return r->fx->sunPosition;
    };
    effects = std::make_shared<EffectsSystem>(std::move(host), std::move(library), std::move(gpu), switches.hidden);
    showFX(true);
    // A static flag, so it reaches beyond this engine. With the effects hidden it stays false and
    // the AI renderer goes on drawing its own flares.
    AIRenderer::externalFlares = !switches.hidden;
}

// Hiding lets go of the overlay handle and the renderer's reference but keeps the system itself,
// so showing it again needs no new setup.
void Engine::showFX(bool shown) {
    if (!effects) return;
    if (!shown) {
        fxOverlay_.reset();
        renderer->effects.reset();
        return;
    }
    // The handle check keeps a repeated show from adding the overlay twice.
    if (!fxOverlay_) fxOverlay_ = renderer->overlays.add(effects);
    renderer->effects = effects;
}

// Rebuilds the list on each call, the engine's own car first and then the racers' cars. Entries
// can be null, and the same car can appear twice.
void Engine::updateFX() {
    if (!effects) return;
    std::vector<std::shared_ptr<Car>>& cars = effects->engineCars;
    cars.clear();
    cars.push_back(car);
    if (races && races->session)
        for (const RaceRacer& racer : races->session->racers) cars.push_back(racer.car);
}

// Hiding has to come before the reset: showFX returns early once effects is null, and the renderer
// would then keep its reference.
void Engine::releaseFX() {
    if (!effects) return;
    showFX(false);
    effects.reset();
    AIRenderer::externalFlares = false;
}

}  // namespace sorvanne

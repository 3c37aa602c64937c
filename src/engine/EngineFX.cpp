// The effects' hook-up: every engine attaches the effects overlay right after its AI; the overlay
// steps itself from the renderer. The AI renderer keeps drawing the car lights until the effects
// draw flares of their own.
#include "engine/Engine.h"

#include "core/Error.h"
#include "core/GameData.h"
#include "core/Warn.h"
#include "fx/EffectsLibrary.h"
#include "fx/EffectsSystem.h"
#include "platform/Dispatch.h"
#include "race/RaceSession.h"
#include "race/RaceSystem.h"
#include "vehicle/Car.h"

#include <algorithm>
#include <cstdlib>

namespace sorvanne {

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
    host.frameIndex = [r = renderer.get()] { return r->frameIndex; };
    host.wallClock = [] { return platform::mediaTime(); };
    effects = std::make_shared<EffectsSystem>(std::move(host), std::move(library), std::move(gpu), switches.hidden);
    showFX(true);
}

void Engine::showFX(bool shown) {
    if (!effects) return;
    if (!shown) {
        fxOverlay_.reset();
        renderer->effects.reset();
        return;
    }
    if (!fxOverlay_) fxOverlay_ = renderer->overlays.add(effects);
    renderer->effects = effects;
}

void Engine::updateFX() {
    if (!effects) return;
    std::vector<glm::vec3>& cars = effects->physicsCars;
    cars.clear();
    std::vector<const Car*> seen;
    auto take = [&](const std::shared_ptr<Car>& c) {
        if (!c || std::find(seen.begin(), seen.end(), c.get()) != seen.end()) return;
        seen.push_back(c.get());
        cars.push_back(c->position);
    };
    take(car);
    if (races && races->session)
        for (const RaceRacer& racer : races->session->racers) take(racer.car);
}

void Engine::releaseFX() {
    if (!effects) return;
    showFX(false);
    effects.reset();
}

}  // namespace sorvanne

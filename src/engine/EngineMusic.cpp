// Music's hook-up: the windowed game attaches the music director to its engine, which then hands
// it a snapshot of the game every frame; windowless runs never attach it, so they stay silent.
#include "engine/Engine.h"

#include "audio/music/MusicOutput.h"
#include "audio/music/MusicSystem.h"
#include "audio/radio/PoliceRadio.h"
#include "core/GameData.h"
#include "garage/GarageSystem.h"
#include "garage/WorldGarages.h"
#include "platform/Dispatch.h"

#include <algorithm>

namespace sorvanne {

void Engine::attachMusic() {
    MusicSystem& music = MusicSystem::shared(arguments);
    if (music.engine == this) return;
    music.engine = this;
    music.hooks.splitScreen = [this] { return splitActive(); };
    if (!music.prepare(data->root)) return;
    music.output->start();
    // The menus' ambience follows the room behind them, or the world garage the car stands in.
    music.hooks.stageZone = [this]() -> std::optional<int> {
        const GarageSystem* garage = GarageSystem::of(this);
        if (!garage || !garage->stage.active) return std::nullopt;
        return ambienceZone(garage->stage.kind);
    };
    music.hooks.garageZone = [this]() -> std::optional<int> {
        const GarageSystem* garage = GarageSystem::of(this);
        if (!garage || !garage->world || !garage->world->current) return std::nullopt;
        return ambienceZone(garage->world->current->kind);
    };
    // Both services are bound here, once: the frame itself reads no process-wide service.
    const PoliceRadio& radio = PoliceRadio::shared(arguments);
    musicHook_ = frameHooks.add([this, &music, &radio](float) { updateMusic(music, radio); });
}

void Engine::detachMusic() {
    if (!musicHook_) return;
    musicHook_.reset();
    MusicSystem& music = MusicSystem::shared(arguments);
    if (music.engine != this) return;
    music.engine = nullptr;
    // They would ask an engine that is going away.
    music.hooks.stageZone = nullptr;
    music.hooks.garageZone = nullptr;
    // The sound card goes with the engine that opened it; the next engine to attach opens it again.
    if (music.output) music.output->stop();
}

void Engine::updateMusic(MusicSystem& music, const PoliceRadio& radio) {
    // Another engine took the director over.
    if (music.engine != this) return;
    const double now = platform::mediaTime();
    music.world = music.observe({.ui = ui.get(), .drive = mode == Mode::drive, .car = car.get(), .ai = ai.get(),
                                 .races = races.get(), .now = now, .radioBusyUntil = radio.busyUntil});
    // Music keeps its own wall clock: it plays on while the front end holds the other hooks at 0.
    const double dt = now - music.lastWall;
    music.lastWall = now;
    music.step(std::clamp(dt, 0.0, MusicSystem::kMaxStep), std::max(dt, 0.0));
}

}  // namespace sorvanne

// Sound's hook-up: the windowed game attaches the sound world to its engine, which then feeds it
// every frame; windowless runs never attach it, so they stay silent and open no audio device.
#include "engine/Engine.h"

#include "ai/AIWorld.h"
#include "ai/PoliceHeli.h"
#include "audio/sfx/SFXWorld.h"
#include "core/GameData.h"
#include "crash/CrashWorld.h"
#include "platform/Dispatch.h"
#include "race/RaceSystem.h"
#include "vehicle/Car.h"

namespace sorvanne {

void Engine::attachSound() {
    if (soundHook_) return;
    SFXWorld& world = SFXWorld::shared(arguments);
    if (!world.prepare(data->root, 48000)) return;
    world.startOutput();
    soundWorld_ = &world;
    if (ai)
        ai->heliSound = [&world](float dt, const PoliceHeli& heli, float& chopTimer, int64_t& chopIndex) {
            world.heliSound(dt, heli.pos, heli.vel, chopTimer, chopIndex);
        };
    if (crash_)
        crash_->sounds.playStitch = [&world](const std::string& group, const SFXSpace& space, SplitMix& rng) {
            world.playStitch(group, space, rng);
        };
    // The world is bound here, once: the frame itself reads no process-wide service.
    soundHook_ = frameHooks.add([this, &world](float dt) { updateSound(world, dt); });
}

void Engine::detachSound() {
    if (!soundWorld_) return;
    soundHook_.reset();
    // The sound card goes with the engine that opened it; the next engine to attach opens it again.
    soundWorld_->stopOutput();
    soundWorld_ = nullptr;
}

void Engine::updateSound(SFXWorld& world, float dt) {
    SFXWorld::Frame f;
    f.dt = dt;
    f.held = uiHolds();
    f.drive = mode == Mode::drive;
    if (carCam && car) f.carCamEye = carPoint(carCam->first);
    f.chasePos = chasePos;
    f.chaseTarget = chaseTarget;
    f.camPos = camPos;
    f.yaw = yaw;
    f.pitch = pitch;
    f.player = car;
    if (races && races->session)
        for (const RaceRacer& racer : races->session->racers)
            if (!racer.isHuman() && racer.car) f.racers.push_back(racer.car);
    if (ai) f.ai = ai->vehicles;
    if (crash_) {
        // A car's impact is left to a crash sound that just played near it, on the crash sounds' clock.
        f.crashSounds = &crash_->sounds;
        f.crashTime = platform::mediaTime();
    }
    world.update(f);
    if (crash_) crash_->sounds.listeners = world.listeners;
}

}  // namespace sorvanne

#include "audio/sfx/SFXCarSound.h"
#include "audio/sfx/SFXMixer.h"
#include "audio/sfx/SFXWorld.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdio>

namespace {

// One 60 Hz update of the player's car sound at full throttle through the gears: every other
// frame runs its engine model step, and the continuous voices are set under the mixer's lock.
void BM_SFXCarSoundUpdate(benchmark::State& state) {
    sorvanne::SFXWorld world;
    std::fflush(stdout);
    if (!world.prepare(std::filesystem::path(SORVANNE_SAMPLE_DIR) / "map-data/SLUS-24680", 48000)) {
        state.SkipWithError("faltan los datos de sonido de muestra");
        return;
    }
    const auto sound = sorvanne::SFXCarSound::make(world, "BMWM3GTRE46", true, 1);
    sorvanne::SFXCarState car;
    car.idle = 800;
    car.redline = 7000;
    car.throttle = 1;
    car.wheelsOnGround = 4;
    car.slipSide = 2;
    const sorvanne::SFXSpace space;
    int64_t frame = 0;
    for (auto _ : state) {
        // Rising through a gear every two seconds, so shifts and their sounds come too.
        const float t = float(frame++) / 60;
        const float within = std::fmod(t, 2.0f) / 2;
        car.gear = 2 + int(t / 2) % 5;
        car.rpm = 3000 + 4000 * within;
        car.velocity = {10 + 5 * float(car.gear) + 5 * within, 0, 0};
        sound->update(car, 1.0f / 60, space);
        // The one-shots of the shifts would pile up where nothing pulls the mixer.
        if (frame % 600 == 0) {
            state.PauseTiming();
            std::lock_guard guard(world.mixer->lock);
            std::erase_if(world.mixer->voices, [](const auto& v) { return v->tag.ends_with(":shot"); });
            state.ResumeTiming();
        }
    }
    benchmark::DoNotOptimize(sound->engine->out);
    state.counters["pasos"] = double(sound->engine->clock * 30);
}
BENCHMARK(BM_SFXCarSoundUpdate)->Unit(benchmark::kMicrosecond);

}  // namespace

/*
 * Measures one update of the whole sound world with 28 AI vehicles around a moving player. The
 * scene is built once, and the timed loop moves only the camera and the player's car before
 * handing the same Frame to the world. Sound data must be prepared first, or the benchmark is
 * skipped.
 */
#include "ai/AIModel.h"
#include "ai/AIVehicle.h"
#include "audio/sfx/SFXMixer.h"
#include "audio/sfx/SFXVoice.h"
#include "audio/sfx/SFXWorld.h"
#include "vehicle/Car.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdio>

namespace {

using sorvanne::AIVehicle;

// One sound-world frame in a pursuit downtown: 20 traffic cars and 8 cops with their lights on
// within 60 m of a chase camera moving with the player's car, which passes close enough to honk.
void BM_SFXWorldUpdate(benchmark::State& state) {
    sorvanne::SFXWorld world;
    std::fflush(stdout);
    if (!world.prepare(std::filesystem::path(SORVANNE_SAMPLE_DIR) / "map-data/SLUS-24680", 48000)) {
        state.SkipWithError("faltan los datos de sonido de muestra");
        return;
    }
    auto model = std::make_shared<sorvanne::AIModel>();
    std::vector<std::shared_ptr<AIVehicle>> cars;
    for (int i = 0; i < 28; ++i) {
        const bool cop = i >= 20;
        auto v = std::make_shared<AIVehicle>(i + 1, cop ? AIVehicle::Kind::cop : AIVehicle::Kind::traffic, model,
                                             cop ? "copmidsize" : "trafpickup");
        // A grid of seven columns and four rows: x runs from -30 to 24 and y from -12 to 12, so
        // car 27 stands at (24, 12).
        v->pos = {float(i % 7) * 9 - 30, float(i / 7) * 8 - 12, 0};
        v->yaw = 0.3f * float(i);
        v->speed = 8 + float(i % 5) * 4;
        v->lights = cop;
        cars.push_back(v);
    }
    auto player = std::make_shared<sorvanne::Car>();
    player->speed = 25;
    sorvanne::SFXWorld::Frame f;
    f.dt = 1.0f / 60;
    f.drive = true;
    f.player = player;
    f.ai = cars;
    int64_t frame = 0;
    for (auto _ : state) {
        const float t = float(frame++) * f.dt;
        // Swings 20 m either way along y = 0, midway between the rows at -4 and 4, taking about 21
        // s a cycle.
        f.chasePos = {20 * std::sin(t * 0.3f), 0, 2};
        f.chaseTarget = f.chasePos + glm::vec3(1, 0, 0);
        // The frame was given this same car, so the new position reaches the update.
        player->position = f.chasePos;
        world.update(f);
    }
    benchmark::DoNotOptimize(world.clock);
    state.counters["voces"] = double(world.mixer->voices.size());
}
BENCHMARK(BM_SFXWorldUpdate)->Unit(benchmark::kMicrosecond);

}  // namespace

#include "../tests/support/CityLoop.h"
#include "ai/AIWorld.h"
#include "ai/PoliceManager.h"
#include "core/Collision.h"
#include "core/GameData.h"

#include <benchmark/benchmark.h>

#include <filesystem>

namespace {

using namespace sorvanne;

// The sample city's AI world with a player driving round the avenues.
struct CityRun {
    GameData data{std::filesystem::path(SORVANNE_SAMPLE_DIR) / "map-data" / "SLUS-24680"};
    CollisionWorld collision{data.root};
    std::unique_ptr<AIWorld> world = AIWorld::create(nullptr, data, nullptr, collision);
    test::CityLoop loop;
    int64_t frame = 0;

    bool ready() { return world && world->models.waitForBuilds(60); }
    void step() {
        const float dt = 1 / 60.0f;
        const AIPlayer player = loop.at(loop.speed * dt * float(frame++));
        world->update(dt, player, player.pos, {1, 0, 0}, test::CityLoop::chaseView(player));
        world->playerSpeedFactor = 1;
    }
    // Frames until the traffic has reached its limit; false when it never does in ten minutes.
    bool fillTraffic() {
        while (world->count(AIVehicle::Kind::traffic) < AIConfig::maxTraffic && frame < 60 * 600) step();
        return world->count(AIVehicle::Kind::traffic) >= AIConfig::maxTraffic;
    }
};

void measure(benchmark::State& state, CityRun& run) {
    const int64_t warmUp = run.frame;
    int64_t cars = 0, cops = 0;
    for (auto _ : state) {
        run.step();
        cars += run.world->count(AIVehicle::Kind::traffic);
        cops += run.world->count(AIVehicle::Kind::cop);
    }
    state.counters["cars"] = benchmark::Counter(double(cars), benchmark::Counter::kAvgIterations);
    state.counters["cops"] = benchmark::Counter(double(cops), benchmark::Counter::kAvgIterations);
    state.counters["warm-up s"] = double(warmUp) / 60;
}

// One AI frame on the sample city once the traffic has reached its limit around the player.
void BM_AIWorldUpdate(benchmark::State& state) {
    CityRun run;
    if (!run.ready() || !run.fillTraffic()) {
        state.SkipWithError("the traffic never reached its limit");
        return;
    }
    measure(state, run);
}
// Ten seconds of play: long enough to time, short enough to stay in the state set up.
BENCHMARK(BM_AIWorldUpdate)->Unit(benchmark::kMicrosecond)->Iterations(600)->Repetitions(5);

// The same during a pursuit at the top heat with eight cop cars.
void BM_AIWorldUpdatePursuit(benchmark::State& state) {
    CityRun run;
    if (!run.ready() || !run.fillTraffic()) {
        state.SkipWithError("the traffic never reached its limit");
        return;
    }
    PoliceManager& police = *run.world->police;
    police.heat = 5;
    const PursuitLevel& top = *run.world->tables.level(police.heat);
    for (int tries = 0; tries < 600 && police.state != PoliceManager::State::chase; ++tries) {
        police.forcePursuit();
        run.step();
    }
    for (int tries = 0; tries < 600 && run.world->count(AIVehicle::Kind::cop) < 8; ++tries) {
        police.spawnPursuitCop(top);
        run.step();
    }
    if (police.state != PoliceManager::State::chase || run.world->count(AIVehicle::Kind::cop) < 8) {
        state.SkipWithError("no pursuit with eight cops");
        return;
    }
    measure(state, run);
}
BENCHMARK(BM_AIWorldUpdatePursuit)->Unit(benchmark::kMicrosecond)->Iterations(600)->Repetitions(5);

}  // namespace

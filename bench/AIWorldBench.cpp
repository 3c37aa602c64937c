#include "../tests/support/CityLoop.h"
#include "ai/AIWorld.h"
#include "core/Collision.h"
#include "core/GameData.h"

#include <benchmark/benchmark.h>

#include <filesystem>

namespace {

using namespace sorvanne;

// One AI frame on the sample city once the traffic has reached its limit around the player.
void BM_AIWorldUpdate(benchmark::State& state) {
    const GameData data(std::filesystem::path(SORVANNE_SAMPLE_DIR) / "map-data" / "SLUS-24680");
    CollisionWorld collision(data.root);
    const std::unique_ptr<AIWorld> world = AIWorld::create(nullptr, data, nullptr, collision);
    if (!world || !world->models.waitForBuilds(60)) {
        state.SkipWithError("no AI world");
        return;
    }
    const test::CityLoop loop;
    const float dt = 1 / 60.0f;
    int64_t frame = 0;
    const auto step = [&] {
        const AIPlayer player = loop.at(loop.speed * dt * float(frame++));
        world->update(dt, player, player.pos, {1, 0, 0}, test::CityLoop::chaseView(player));
        world->playerSpeedFactor = 1;
    };
    while (world->count(AIVehicle::Kind::traffic) < AIConfig::maxTraffic && frame < 60 * 600) step();
    if (world->count(AIVehicle::Kind::traffic) < AIConfig::maxTraffic) {
        state.SkipWithError("the traffic never reached its limit");
        return;
    }
    int64_t cars = 0;
    for (auto _ : state) {
        step();
        cars += world->count(AIVehicle::Kind::traffic);
    }
    state.counters["cars"] = benchmark::Counter(double(cars), benchmark::Counter::kAvgIterations);
    state.counters["warm-up s"] = double(frame - state.iterations()) * dt;
}
BENCHMARK(BM_AIWorldUpdate)->Unit(benchmark::kMicrosecond);

}  // namespace

#include "ai/AIConfig.h"
#include "ai/AIWorld.h"
#include "ai/PoliceManager.h"
#include "app/CrashScenarios.h"
#include "app/CrashTestRig.h"
#include "app/Options.h"
#include "core/Percentile.h"
#include "crash/CrashWorld.h"
#include "engine/Engine.h"
#include "vehicle/Car.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <string>
#include <vector>

namespace crash_test_bench {

using namespace sorvanne;

// The crash test's cost run: the player at 70 km/h down the straight near the safehouse among up
// to 22 traffic cars and the police at heat 4, every frame drawn at 320×180. Each iteration is one
// 1/60 s frame; its time is the crash world's step alone (manual time), so the median is the
// figure the "rendimiento" scenario reports.
void BM_CrashStepInTraffic(benchmark::State& state) {
    const std::string data = std::string(SORVANNE_SAMPLE_DIR) + "/map-data/SLUS-24680";
    const Options options = Options::parse({"sorvanne", "--data", data, "--size", "320x180"});
    const auto rig = CrashTestRig::make(options);
    if (!rig) {
        state.SkipWithError("no hay GPU Vulkan o faltan datos");
        return;
    }
    Engine& engine = rig->engine();
    AIConfig::maxTraffic = 0;
    AIConfig::police = false;
    engine.loadCar();
    const auto respawn = Engine::safehouseRespawn(*engine.data);
    const auto s = engine.car && respawn ? rig->straight(respawn->first, 140) : std::nullopt;
    if (!s) {
        state.SkipWithError("sin coche o sin tramo recto");
        return;
    }
    CrashStage stage(*rig, respawn->first, *s);
    const float heading = std::atan2(s->dir.y, s->dir.x);
    stage.reset(s->start + 1.5f * glm::vec3(s->dir.y, -s->dir.x, 0), heading);
    rig->load(120);
    AIConfig::maxTraffic = 22;
    AIConfig::police = true;
    rig->ai->police->heat = 4;
    Car& car = *engine.car;
    rig->driver = [&car](float) { return autopilot(car, 70); };

    std::vector<double> costs;
    size_t cars = 0;
    for (auto _ : state) {
        rig->frame(CrashStage::kStep);
        costs.push_back(rig->crash->lastCost);
        cars = std::max(cars, rig->ai->vehicles.size());
        state.SetIterationTime(rig->crash->lastCost / 1000);
    }
    state.counters["median_ms"] = pct(costs, 0.5);
    state.counters["p95_ms"] = pct(costs, 0.95);
    state.counters["max_cars"] = double(cars + 1);
    AIConfig::maxTraffic = 0;
    AIConfig::police = false;
}
BENCHMARK(BM_CrashStepInTraffic)->Unit(benchmark::kMicrosecond)->UseManualTime()->Iterations(1500);

}  // namespace crash_test_bench

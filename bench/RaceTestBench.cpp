#include "app/Options.h"
#include "app/RaceTestMode.h"
#include "core/Percentile.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

using namespace sorvanne;

// The frames of the race test's "Rendimiento" line: the sample circuit against four opponents
// at 1280×720 with the player on the autopilot, from the countdown on. Each iteration is one
// frame and its time is the frame's CPU time up to the commit; the GPU's work is the renderer's.
void BM_RaceTestFrameFourOpponents(benchmark::State& state) {
    const std::string data = std::string(SORVANNE_SAMPLE_DIR) + "/map-data/SLUS-24680";
    const Options options = Options::parse({"sorvanne", "--data", data, "--race-test", "1.2.1", "--opponents", "4",
                                            "--autodrive", "--no-ui", "--size", "1280x720"});
    const std::unique_ptr<RaceTestMode> test = RaceTestMode::open(options, "1.2.1");
    if (!test) {
        state.SkipWithError("the race test could not open the sample circuit");
        return;
    }
    for (auto _ : state) {
        if (!test->step()) {
            state.SkipWithError("the race ended before the frames were measured");
            return;
        }
        state.SetIterationTime(test->cpuTimes().back() / 1000);
    }
    state.counters["cpuMedianMs"] = pct(test->cpuTimes(), 0.5);
    state.counters["cpuP95Ms"] = pct(test->cpuTimes(), 0.95);
}
BENCHMARK(BM_RaceTestFrameFourOpponents)->UseManualTime()->Iterations(900)->Unit(benchmark::kMillisecond);

}  // namespace

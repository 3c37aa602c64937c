/*
 * Measures how long it takes to parse one fixed command line that mixes plain flags with flags
 * that take values.
 */
#include "app/Options.h"
#include "core/Config.h"

#include <benchmark/benchmark.h>

namespace {

// A typical windowless command line.
void BM_OptionsParse(benchmark::State& state) {
    const std::vector<std::string> args{"sorvanne", "--data", "map-data/SLUS-24680", "--cam", "10,20,30,90,-5",
                                        "--size", "1280x720", "--frames", "60", "--seconds", "5",
                                        "--screenshot", "out.png", "--car", "--autodrive", "4", "--car-preset",
                                        "BL5", "--traffic-max", "12", "--no-police"};
    for (auto _ : state) benchmark::DoNotOptimize(sorvanne::Options::parse(args));
    // Reset once after the loop, so configuration set during parsing does not carry over into
    // benchmarks that run later.
    sorvanne::Config::reset();
}
BENCHMARK(BM_OptionsParse);

}  // namespace

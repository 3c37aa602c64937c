#include "audio/pad/PadBluetoothAudio.h"
#include "audio/pad/Resample.h"
#include "audio/pad/SBCEncoder.h"
#include "platform/opus/OpusEncoder.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace sorvanne {
namespace {

std::vector<float> tone(int n, double scale) {
    std::vector<float> x(n);
    for (int i = 0; i < n; ++i) x[i] = float(scale * std::sin(2 * M_PI * 440 * i / 48000.0));
    return x;
}

// Goal: under 20 µs per frame (two per 8 ms DualShock 4 tick).
void BM_SBCFrame(benchmark::State& state) {
    SBCEncoder sbc;
    const std::vector<float> x = tone(128, 16000);
    for (auto _ : state) benchmark::DoNotOptimize(sbc.encode({x, x}));
}
BENCHMARK(BM_SBCFrame);

// Goal: under 1 ms per DualSense tick: resample 512 → 480, Opus packet, report 0x36.
void BM_DualSenseTick(benchmark::State& state) {
    const auto opus = platform::OpusEncoder::create();
    const std::vector<float> block = tone(512, 0.4);
    uint8_t counter = 0;
    for (auto _ : state) {
        const auto packet = opus->encode(Resample::linear(block, 480));
        benchmark::DoNotOptimize(PadBluetoothAudio::Reports::dualSenseAudio(3, counter++, *packet, false));
    }
}
BENCHMARK(BM_DualSenseTick);

}  // namespace
}  // namespace sorvanne

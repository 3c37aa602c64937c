#include "audio/radio/RadioDSP.h"
#include "audio/radio/Sibilon.h"
#include "core/FileRead.h"

#include <benchmark/benchmark.h>
#include <cmath>

namespace {

// A coded clip of the sample data: both excitation models, one channel, full band.
const std::filesystem::path kClip = std::filesystem::path(SORVANNE_SAMPLE_DIR) / "speech/clip4.asf";

// One speech clip decoded whole; the time per item is the time per 432-sample frame.
void BM_SibilonFrame(benchmark::State& state) {
    const std::vector<uint8_t> clip = sorvanne::readFile(kClip).value_or(std::vector<uint8_t>{});
    const auto first = sorvanne::Sibilon::decodeMono(clip);
    if (!first || first->samples.empty()) {
        state.SkipWithError("falta el clip de voz de muestra");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(sorvanne::Sibilon::decodeMono(clip));
    const int64_t frames = (int64_t(first->samples.size()) + 431) / 432;
    state.SetItemsProcessed(int64_t(state.iterations()) * frames);
}
BENCHMARK(BM_SibilonFrame);

// The transmission sound of a 3 s line of two clips at 22050 Hz.
void BM_RadioTransmission(benchmark::State& state) {
    std::vector<std::vector<float>> clips(2, std::vector<float>(33075));
    for (auto& clip : clips)
        for (size_t i = 0; i < clip.size(); ++i) clip[i] = float(0.4 * std::sin(double(i) * 0.07) * std::sin(double(i) * 0.0011));
    sorvanne::SplitMix rng(1);
    for (auto _ : state) benchmark::DoNotOptimize(sorvanne::RadioDSP::transmission(clips, 22050, rng));
}
BENCHMARK(BM_RadioTransmission)->Unit(benchmark::kMillisecond);

}  // namespace

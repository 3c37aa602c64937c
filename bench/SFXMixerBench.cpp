/*
 * Measures the sound mixer with 32 voices playing together, and the engine synthesizer alone,
 * packet by packet. Both read the same engine bank and skip with an error when it is not
 * available. The mixer's sample voices share one generated noise buffer and its engine voices
 * share the bank, so the voices differ only in their settings.
 */
#include "audio/sfx/SFXMixer.h"
#include "audio/sfx/VarnoSynth.h"
#include "core/FileRead.h"

#include <benchmark/benchmark.h>
#include <cmath>

namespace {

std::shared_ptr<const sorvanne::VarnoData> benchEngineBank() {
    const auto file = sorvanne::readFile(std::filesystem::path(SORVANNE_SAMPLE_DIR) / "map-data/SLUS-24680/sound/VARNO/V8_ACCEL.VRN");
    return file ? sorvanne::VarnoData::parse(*file) : nullptr;
}

// A second of noise at 22050 Hz, looping.
std::shared_ptr<sorvanne::SFXSample> benchNoise() {
    auto s = std::make_shared<sorvanne::SFXSample>();
    uint32_t x = 12345;
    for (int i = 0; i < 22050; ++i) {
        // Unsigned wraparound is part of the generator, and the fixed seed gives the same noise on
        // every run.
        x = x * 1664525u + 1013904223u;
        // The top 24 bits are centred on zero and scaled to between -0.3 and 0.3. The first step
        // gives x = 87628868, whose shifted value 342300 becomes about -0.288.
        s->data.push_back(float(int32_t(x >> 8) - (1 << 23)) / float(1 << 23) * 0.3f);
    }
    s->rate = 22050;
    return s;
}

// A busy street: 24 sample voices (half low-passed, every one pitched) and 8 engines, rendered
// 1024 frames a block; items are voice-frames.
void BM_SFXMixerRender(benchmark::State& state) {
    const auto bank = benchEngineBank();
    if (!bank) {
        state.SkipWithError("falta el banco de motor de muestra");
        return;
    }
    auto mixer = std::make_shared<sorvanne::SFXMixer>(48000);
    const auto noise = benchNoise();
    for (int k = 0; k < 24; ++k) {
        auto v = std::make_shared<sorvanne::SFXSampleVoice>(noise, true, "s", k * 500.0);
        v->params.gainL = 0.05f;
        v->params.gainR = 0.04f;
        v->params.pitch = 0.8f + 0.02f * float(k);
        // Odd voices only, with cutoffs from 2300 at k = 1 to 8900 at k = 23.
        if (k % 2) v->params.lowpass = 2000 + 300 * float(k);
        mixer->add(v);
    }
    for (int k = 0; k < 8; ++k) {
        auto v = std::make_shared<sorvanne::SFXVarnoVoice>(bank, "e");
        v->params.gainL = v->params.gainR = 0.05f;
        v->params.pitch = 1.0f + 0.05f * float(k);
        v->params.varnoFreq = 1500 + 600 * float(k);
        mixer->add(v);
    }
    std::vector<float> left(1024), right(1024);
    for (auto _ : state) {
        mixer->render(left.data(), right.data(), 1024);
        benchmark::DoNotOptimize(left.data());
    }
    // The 32 is the 24 sample voices plus the 8 engines, so it must change along with those loops.
    state.SetItemsProcessed(int64_t(state.iterations()) * 1024 * 32);
}
BENCHMARK(BM_SFXMixerRender);

// Packets of a 32000 Hz bank while the RPM sweeps up and down the bank every two seconds.
void BM_VarnoNextPacket(benchmark::State& state) {
    const auto bank = benchEngineBank();
    if (!bank) {
        state.SkipWithError("falta el banco de motor de muestra");
        return;
    }
    sorvanne::VarnoSynth synth(bank);
    synth.start(bank->minFrequency);
    std::vector<int16_t> packet(1024);
    int64_t k = 0;
    for (auto _ : state) {
        const float t = float(k++ % 180) / 180.0f;
        // Runs from 0 at k = 0 through 1 at k = 90 and back, so the first update matches the
        // frequency given to start.
        const float sweep = 0.5f - 0.5f * std::cos(6.2831853f * t);
        synth.update(bank->minFrequency + (bank->maxFrequency - bank->minFrequency) * sweep, 60);
        benchmark::DoNotOptimize(synth.nextPacket(packet));
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_VarnoNextPacket);

}  // namespace

#include "app/MusicTestMode.h"
#include "audio/music/MusicDecoder.h"
#include "audio/music/MusicOutput.h"
#include "audio/music/MusicSystem.h"
#include "core/SplitMix.h"
#include "sample-data/SampleMusicStream.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <filesystem>

namespace {

namespace ms = sample::music;

// A minute of stereo at 32000 Hz in coded frames of random codes and filters, in blocks of 28 × 256.
const ms::Bytes& minuteStream() {
    static const ms::Bytes stream = [] {
        sorvanne::SplitMix rng(51);
        constexpr uint32_t kBlock = 28 * 256, kFrames = kBlock / 28, kTotal = 60 * 32000;
        ms::Bytes out = ms::header({{0x82, 2}, {0x84, 32000}, {0x85, kTotal}});
        for (uint32_t start = 0; start < kTotal; start += kBlock) {
            std::vector<ms::Bytes> channels(2);
            for (ms::Bytes& c : channels)
                for (uint32_t f = 0; f < kFrames; ++f) {
                    // Filter and shift kept moderate so the signal does not sit clamped.
                    const uint64_t filter = rng.next() % 4, shift = 4 + rng.next() % 8;
                    c.push_back(uint8_t(filter << 4 | shift));
                    for (int k = 0; k < 14; ++k) c.push_back(uint8_t(rng.next()));
                }
            const ms::Bytes b = ms::dataBlock(std::min(kBlock, kTotal - start), channels);
            out.insert(out.end(), b.begin(), b.end());
        }
        const ms::Bytes end = ms::block("SCEl", {});
        out.insert(out.end(), end.begin(), end.end());
        return out;
    }();
    return stream;
}

// Items are samples of both channels.
void BM_MusicDecodeStream(benchmark::State& state) {
    const ms::Bytes& stream = minuteStream();
    int64_t samples = 0;
    for (auto _ : state) {
        const auto pcm = sorvanne::MusicDecoder::decodeStream(stream, 0);
        samples += pcm ? 2 * pcm->length() : 0;
        benchmark::DoNotOptimize(pcm);
    }
    state.SetItemsProcessed(samples);
}
BENCHMARK(BM_MusicDecodeStream)->Unit(benchmark::kMillisecond);

std::shared_ptr<const sorvanne::MusicPCM> benchWave(int rate, bool stereo) {
    auto pcm = std::make_shared<sorvanne::MusicPCM>();
    // Saw waves of a quarter of full scale: three of them stay below the soft clip's knee, as
    // mixed music mostly does.
    std::vector<int16_t> left(size_t(rate) * 10), right(left.size());
    for (size_t i = 0; i < left.size(); ++i) {
        left[i] = int16_t(int(i * 37 % 16384) - 8192);
        right[i] = int16_t(int(i * 91 % 16384) - 8192);
    }
    pcm->left = std::make_shared<const std::vector<int16_t>>(std::move(left));
    pcm->right = stereo ? std::make_shared<const std::vector<int16_t>>(std::move(right)) : pcm->left;
    pcm->rate = rate;
    return pcm;
}

// 1024 frames of three playing channels, one of them at 22050 Hz, with the low-pass on.
void BM_MusicOutputRender(benchmark::State& state) {
    sorvanne::MusicOutput output;
    output.lowpassHz = 8000;
    std::vector<std::shared_ptr<sorvanne::MusicChannel>> channels;
    for (const int rate : {32000, 32000, 22050}) {
        channels.push_back(output.makeChannel());
        channels.back()->enqueue({1, 0, benchWave(rate, rate == 32000), 0});
    }
    std::vector<float> left(1024), right(1024);
    for (auto _ : state) {
        output.render(left.data(), right.data(), 1024);
        benchmark::DoNotOptimize(left.data());
        // Back to the start before a wave runs out, so every call renders three channels.
        for (const auto& c : channels) {
            std::lock_guard guard(c->lock);
            if (c->playing && c->playing->pos > double(c->playing->pcm->length() - 4096)) c->playing->pos = 0;
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 1024);
}
BENCHMARK(BM_MusicOutputRender)->Unit(benchmark::kMicrosecond);

}  // namespace

namespace {

// The music test's slowest director step ("paso máx."): its escape script on the sample music,
// every wave decoding on the frame thread as the test has them. Goal: under 4 ms.
void BM_MusicDirectorLongestStep(benchmark::State& state) {
    const std::filesystem::path root = std::filesystem::path(SORVANNE_SAMPLE_DIR) / "map-data/SLUS-24680";
    sorvanne::MusicTrack::synchronousDecode = true;
    double longest = 0;
    for (auto _ : state) {
        sorvanne::MusicSystem music({}, 1);
        music.log = [](const std::string&) {};
        if (!music.prepare(root)) {
            state.SkipWithError("sin música de muestra");
            break;
        }
        music.interactiveIndex = 0;
        const sorvanne::MusicTests::Simulation run = sorvanne::MusicTests::simulate(music, 175, false);
        longest = std::max(longest, run.longestStep);
    }
    sorvanne::MusicTrack::synchronousDecode = false;
    state.counters["paso_max_ms"] = longest * 1000;
}
BENCHMARK(BM_MusicDirectorLongestStep)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

#include "movies/MPEG2Decoder.h"
#include "sample-data/SampleMovieEncoder.h"

#include <benchmark/benchmark.h>

namespace {

// Two seconds of 720×480 at 25 fps with B pictures and stereo audio, in a container.
const std::vector<uint8_t>& dvdStream() {
    static const std::vector<uint8_t> bytes = [] {
        sample::ContainerAudio audio{sample::toneTrack(2, 48000, 2.0, 440), 48000};
        return sample::container(sample::encodeMPEG2(720, 480, 50, 7), &audio);
    }();
    return bytes;
}

// What the movie test does per movie: parse, then every picture decoded, converted to BGRA and
// handed out in display order.
void BM_MovieDecodeDVD(benchmark::State& state) {
    const std::vector<uint8_t>& bytes = dvdStream();
    int64_t pictures = 0;
    for (auto _ : state) {
        sorvanne::MPEG2Decoder decoder(std::make_shared<const sorvanne::MPCFile>(bytes));
        while (auto frame = decoder.nextFrame()) {
            benchmark::DoNotOptimize(frame->image.bgra.data());
            ++pictures;
        }
    }
    state.counters["pictures/s"] = benchmark::Counter(double(pictures), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MovieDecodeDVD)->Unit(benchmark::kMillisecond);

// The container walk alone and the whole audio track.
void BM_MovieParseAndAudio(benchmark::State& state) {
    const std::vector<uint8_t>& bytes = dvdStream();
    for (auto _ : state) benchmark::DoNotOptimize(sorvanne::MPCFile(bytes).decodeAudio());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_MovieParseAndAudio)->Unit(benchmark::kMillisecond);

}  // namespace

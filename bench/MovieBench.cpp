#include "movies/MPEG2Decoder.h"
#include "movies/MovieRenderer.h"
#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/CommandQueue.h"
#include "platform/gpu/Device.h"
#include "platform/gpu/Texture.h"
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

// One movie frame as the service draws it: a DVD picture uploaded, drawn letterboxed into a
// 1280×720 target, with a subtitle already typeset; committed and waited for.
void BM_MovieFrame720p(benchmark::State& state) {
    namespace gpu = sorvanne::platform::gpu;
    const auto device = gpu::Device::makeDefault();
    const auto queue = device ? device->makeCommandQueue() : nullptr;
    if (!queue) {
        state.SkipWithError("no GPU");
        return;
    }
    const auto target =
        device->makeTexture({gpu::PixelFormat::bgra8Unorm, 1280, 720, 1, gpu::TextureUsage::shaderReadRenderTarget});
    sorvanne::MovieRenderer renderer(device);
    sorvanne::platform::video::BGRAImage pictures[2];
    for (int k = 0; k < 2; ++k) {
        pictures[k] = {720, 480, std::vector<uint8_t>(size_t(720) * 480 * 4)};
        for (size_t i = 0; i < pictures[k].bgra.size(); ++i) pictures[k].bgra[i] = uint8_t(i * (k + 3));
    }
    const std::optional<std::string> subtitle = "Llegas tarde.\nOtra vez.";
    int64_t frame = 0;
    for (auto _ : state) {
        auto cb = queue->commandBuffer();
        renderer.encode(*cb, target, &pictures[frame++ % 2], subtitle);
        cb->commit();
        cb->waitUntilCompleted();
    }
}
BENCHMARK(BM_MovieFrame720p)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

#include "core/GLB.h"
#include "render/GPUMesh.h"
#include "platform/gpu/Device.h"
#include "render/TextureCache.h"

#include <benchmark/benchmark.h>
#include <fstream>
#include <iterator>

namespace {

const std::filesystem::path kTile = std::filesystem::path(SORVANNE_SAMPLE_DIR) / "map-data/SLUS-24680/tiles/T1_1.glb";

std::vector<uint8_t> tileBytes() {
    std::ifstream file(kTile, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// One near tile of the sample city read into model-space vertices.
void BM_GLBParse(benchmark::State& state) {
    const auto bytes = tileBytes();
    for (auto _ : state) benchmark::DoNotOptimize(sorvanne::GLB::parse(bytes, kTile.parent_path()));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_GLBParse);

// What a tile loader does: parse, then pack the GPU buffers (textures are cached after the first round).
void BM_GLBParseAndBuild(benchmark::State& state) {
    const auto device = sorvanne::platform::gpu::Device::makeDefault();
    if (!device) {
        state.SkipWithError("no hay GPU Vulkan");
        return;
    }
    sorvanne::TextureCache textures(device);
    const auto bytes = tileBytes();
    for (auto _ : state) {
        const auto file = sorvanne::GLB::parse(bytes, kTile.parent_path());
        benchmark::DoNotOptimize(sorvanne::GPUMesh::build(*device, file, textures, kTile.string()));
    }
}
BENCHMARK(BM_GLBParseAndBuild)->Unit(benchmark::kMicrosecond);

}  // namespace

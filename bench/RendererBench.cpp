#include "core/GLB.h"
#include "render/GPUMesh.h"
#include "core/MathUtil.h"
#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/CommandQueue.h"
#include "platform/gpu/Device.h"
#include "platform/gpu/Texture.h"
#include "render/Renderer.h"
#include "render/TextureCache.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <fstream>
#include <iterator>

namespace {

namespace gpu = sorvanne::platform::gpu;

// Whole frames of one sample tile at 1280×720: scene pass, bloom and the final pass.
void BM_SceneFrame720p(benchmark::State& state) {
    const auto device = gpu::Device::makeDefault();
    if (!device) {
        state.SkipWithError("no hay GPU Vulkan");
        return;
    }
    const std::filesystem::path data = std::filesystem::path(SORVANNE_SAMPLE_DIR) / "map-data/SLUS-24680";
    const auto queue = device->makeCommandQueue(2, "banco");
    auto textures = std::make_shared<sorvanne::TextureCache>(device);
    sorvanne::Renderer renderer(device, queue, textures, gpu::PixelFormat::bgra8Unorm);
    renderer.fx = std::make_shared<sorvanne::FXData>(data / "fx");
    const std::filesystem::path tile = data / "tiles/T1_1.glb";
    std::ifstream in(tile, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto mesh = sorvanne::GPUMesh::build(*device, sorvanne::GLB::parse(bytes, data / "tiles"), *textures, tile.string());
    const auto target =
        device->makeTexture({gpu::PixelFormat::bgra8Unorm, 1280, 720, 1, gpu::TextureUsage::shaderReadRenderTarget});

    sorvanne::SceneFrame frame;
    frame.camPos = {180, 300, 2};
    frame.view = sorvanne::lookAt(frame.camPos, frame.camPos + glm::vec3(1, 0, 0), {0, 0, 1});
    const float f = 1.0f / std::tan(55.0f * sorvanne::kPi / 360.0f);
    frame.proj = glm::mat4(glm::vec4(f / (16.0f / 9.0f), 0, 0, 0), glm::vec4(0, f, 0, 0), glm::vec4(0, 0, 0, -1),
                           glm::vec4(0, 0, 0.3f, 0));
    frame.meshes = {mesh};
    frame.lighting = sorvanne::SceneLighting::world();
    for (auto _ : state) {
        auto cb = queue->commandBuffer();
        renderer.encode(*cb, {sorvanne::RenderView{frame, {}}}, target, 1);
        cb->commit();
        cb->waitUntilCompleted();
    }
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SceneFrame720p)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

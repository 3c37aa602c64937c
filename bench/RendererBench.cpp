/*
 * Compares the cost of drawing the sample city three ways: the full renderer on one tile, the full
 * renderer on many tiles with a tiny target, and a plain baseline on the one tile. Street owns the
 * device, queue, targets and a ready scene, and its run method records, submits and waits for one
 * frame at a time. Each benchmark must check the device before calling run, because without one
 * the queue and targets stay null. Renderers and meshes are made before run, so their construction
 * is not timed.
 */
#include "core/GLB.h"
#include "render/GPUMesh.h"
#include "core/MathUtil.h"
#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/CommandQueue.h"
#include "platform/gpu/Device.h"
#include "platform/gpu/Texture.h"
#include "render/BaselineRenderer.h"
#include "render/Renderer.h"
#include "render/TextureCache.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <fstream>
#include <iterator>

namespace {

namespace gpu = sorvanne::platform::gpu;

// One sample tile seen from its street at 1280×720.
struct Street {
    // Declared first, so this reference is released last, after those to the queue, textures,
    // targets and meshes made from the device.
    std::shared_ptr<gpu::Device> device = gpu::Device::makeDefault();
    std::shared_ptr<gpu::CommandQueue> queue;
    std::shared_ptr<sorvanne::TextureCache> textures;
    std::shared_ptr<gpu::Texture> target;
    std::shared_ptr<gpu::Texture> small;  // what a windowless run's loading frames draw into
    sorvanne::SceneFrame frame;
    std::filesystem::path data = std::filesystem::path(SORVANNE_SAMPLE_DIR) / "map-data/SLUS-24680";

    Street() {
        if (!device) return;
        queue = device->makeCommandQueue(2, "banco");
        textures = std::make_shared<sorvanne::TextureCache>(device);
        const std::filesystem::path tile = data / "tiles/T1_1.glb";
        std::ifstream in(tile, std::ios::binary);
        // The extra parentheses around the first iterator keep this from being parsed as a
        // function declaration. A file that can't be opened gives an empty vector.
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        target = device->makeTexture(
            {gpu::PixelFormat::bgra8Unorm, 1280, 720, 1, gpu::TextureUsage::shaderReadRenderTarget});
        small = device->makeTexture({gpu::PixelFormat::bgra8Unorm, sorvanne::Renderer::kSmallestSide,
                                     sorvanne::Renderer::kSmallestSide, 1, gpu::TextureUsage::shaderReadRenderTarget});
        frame.camPos = {180, 300, 2};
        frame.view = sorvanne::lookAt(frame.camPos, frame.camPos + glm::vec3(1, 0, 0), {0, 0, 1});
        // A vertical field of view of 55 degrees: half of it is 27.5, whose tangent is about
        // 0.521, so f is about 1.92. Dividing by 16:9 gives about 1.08 for the width.
        const float f = 1.0f / std::tan(55.0f * sorvanne::kPi / 360.0f);
        // Reversed depth without a far plane: clip z is the constant 0.3 and w is the distance
        // ahead, so depth is 1 at 0.3, 0.01 at 30 and nears 0 far away. Anything that tests depth
        // against this matrix must treat larger values as nearer.
        frame.proj = glm::mat4(glm::vec4(f / (16.0f / 9.0f), 0, 0, 0), glm::vec4(0, f, 0, 0), glm::vec4(0, 0, 0, -1),
                               glm::vec4(0, 0, 0.3f, 0));
        frame.meshes = {sorvanne::GPUMesh::build(*device, sorvanne::GLB::parse(bytes, data / "tiles"), *textures,
                                                 tile.string())};
        frame.lighting = sorvanne::SceneLighting::world();
    }

    // Times the frames `encode` records; GPU time per frame as a counter.
    template <typename Encode>
    void run(benchmark::State& state, Encode encode) {
        double gpu = 0;
        for (auto _ : state) {
            auto cb = queue->commandBuffer();
            encode(*cb);
            cb->commit();
            // The timestamps below belong to a finished buffer, and waiting also keeps frames from
            // overlapping, so each iteration holds one whole frame.
            cb->waitUntilCompleted();
            gpu += cb->gpuEndTime() - cb->gpuStartTime();
        }
        state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
        // The sum is turned from seconds to milliseconds and divided by the iterations: 100 frames
        // adding up to 0.4 s show as 4.
        state.counters["gpu_ms"] = benchmark::Counter(gpu * 1000, benchmark::Counter::kAvgIterations);
    }
};

// Whole frames: scene pass, bloom and the final pass.
void BM_SceneFrame720p(benchmark::State& state) {
    Street street;
    if (!street.device) {
        state.SkipWithError("no hay GPU Vulkan");
        return;
    }
    sorvanne::Renderer renderer(street.device, street.queue, street.textures, gpu::PixelFormat::bgra8Unorm);
    renderer.fx = std::make_shared<sorvanne::FXData>(street.data / "fx");
    street.run(state, [&](gpu::CommandBuffer& cb) {
        renderer.encode(cb, {sorvanne::RenderView{street.frame, {}}}, street.target, 1);
    });
}
// Wall time is used because the thread sleeps while it waits for the GPU, which CPU time would
// leave out. The fps rate follows the same clock.
BENCHMARK(BM_SceneFrame720p)->Unit(benchmark::kMillisecond)->UseRealTime();

// Every near tile of the city seen from above its south edge, with almost no pixels: what a frame
// costs whatever its size (draws, state and the driver's own work).
void BM_CityFrameFewPixels(benchmark::State& state) {
    Street street;
    if (!street.device) {
        state.SkipWithError("no hay GPU Vulkan");
        return;
    }
    // Copying the street frame keeps its projection and lighting; only the meshes and the camera
    // are replaced.
    sorvanne::SceneFrame city = street.frame;
    city.meshes.clear();
    for (const auto& entry : std::filesystem::directory_iterator(street.data / "tiles")) {
        const std::filesystem::path& file = entry.path();
        // T1_1.glb is kept and T1_1_far.glb is skipped. The iterator's order is unspecified, so
        // the order of the meshes may differ between machines.
        if (file.extension() != ".glb" || file.stem().string().ends_with("_far")) continue;
        std::ifstream in(file, std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        city.meshes.push_back(sorvanne::GPUMesh::build(*street.device, sorvanne::GLB::parse(bytes, file.parent_path()),
                                                       *street.textures, file.string()));
    }
    city.camPos = {400, -300, 600};
    // From 600 up and 700 back from the target, the view looks down at about 41 degrees.
    city.view = sorvanne::lookAt(city.camPos, {400, 400, 0}, {0, 0, 1});
    sorvanne::Renderer renderer(street.device, street.queue, street.textures, gpu::PixelFormat::bgra8Unorm);
    renderer.fx = std::make_shared<sorvanne::FXData>(street.data / "fx");
    street.run(state, [&](gpu::CommandBuffer& cb) {
        renderer.encode(cb, {sorvanne::RenderView{city, {}}}, street.small, 1);
    });
    // The count left by the last encoded frame, not a sum over the run.
    state.counters["draws"] = renderer.lastDrawCalls;
}
BENCHMARK(BM_CityFrameFewPixels)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor of the same view on this device: the same meshes with one textured pipeline.
void BM_BaselineFrame720p(benchmark::State& state) {
    Street street;
    if (!street.device) {
        state.SkipWithError("no hay GPU Vulkan");
        return;
    }
    sorvanne::BaselineRenderer baseline(street.device, street.textures, gpu::PixelFormat::bgra8Unorm);
    // It shares run with the full renderer, so both are submitted and timed in the same way.
    street.run(state, [&](gpu::CommandBuffer& cb) { baseline.encode(cb, street.frame, street.target); });
}
BENCHMARK(BM_BaselineFrame720p)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

#include "ai/AIRenderer.h"
#include "ai/AIVehicle.h"
#include "ai/AIWorld.h"
#include "core/Collision.h"
#include "core/GLB.h"
#include "core/GameData.h"
#include "core/MathUtil.h"
#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/CommandQueue.h"
#include "platform/gpu/Device.h"
#include "platform/gpu/Texture.h"
#include "render/GPUMesh.h"
#include "render/Renderer.h"
#include "render/TextureCache.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <fstream>
#include <iterator>

namespace {

namespace gpu = sorvanne::platform::gpu;

// GPU seconds of the scene passes of a finished frame; negative without timestamps.
double scenePassTime(const gpu::CommandBuffer& cb) {
    if (cb.passTimes().empty()) return -1;
    double seconds = 0;
    for (const auto& pass : cb.passTimes())
        if (pass.label.rfind("escena", 0) == 0) seconds += pass.seconds;
    return seconds;
}

// The sample street at 1280×720 with 96 AI cars ahead of the camera, a quarter of them cops with
// their lights on. Each iteration renders the frame once with the AI overlay and once without,
// so both scene-pass times come from the same conditions.
void BM_AIOverlayShare720p(benchmark::State& state) {
    auto device = gpu::Device::makeDefault();
    if (!device) {
        state.SkipWithError("no hay GPU Vulkan");
        return;
    }
    const std::filesystem::path data = std::filesystem::path(SORVANNE_SAMPLE_DIR) / "map-data/SLUS-24680";
    auto queue = device->makeCommandQueue(2, "banco IA");
    auto textures = std::make_shared<sorvanne::TextureCache>(device);
    auto target =
        device->makeTexture({gpu::PixelFormat::bgra8Unorm, 1280, 720, 1, gpu::TextureUsage::shaderReadRenderTarget});

    sorvanne::SceneFrame frame;
    frame.camPos = {180, 300, 2};
    frame.view = sorvanne::lookAt(frame.camPos, frame.camPos + glm::vec3(1, 0, 0), {0, 0, 1});
    const float f = 1.0f / std::tan(55.0f * sorvanne::kPi / 360.0f);
    frame.proj = glm::mat4(glm::vec4(f / (16.0f / 9.0f), 0, 0, 0), glm::vec4(0, f, 0, 0), glm::vec4(0, 0, 0, -1),
                           glm::vec4(0, 0, 0.3f, 0));
    const std::filesystem::path tile = data / "tiles/T1_1.glb";
    std::ifstream in(tile, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    frame.meshes = {sorvanne::GPUMesh::build(*device, sorvanne::GLB::parse(bytes, data / "tiles"), *textures,
                                             tile.string())};
    frame.lighting = sorvanne::SceneLighting::world();

    const sorvanne::GameData gameData(data);
    sorvanne::CollisionWorld collision(gameData.root);
    auto world = sorvanne::AIWorld::create(device.get(), gameData, textures.get(), collision);
    if (!world) {
        state.SkipWithError("IA no disponible en los datos de muestra");
        return;
    }
    world->models.preload({"TRAF4DSEDA", "COPMIDSIZE"});
    world->models.waitForBuilds(120);
    const auto sedan = world->models.model("TRAF4DSEDA"), cop = world->models.model("COPMIDSIZE");
    if (!sedan || !cop) {
        state.SkipWithError("no se pudieron construir los modelos de coche");
        return;
    }
    // Eight rows of twelve, 6 m apart down the street and 2.5 m across it.
    for (int i = 0; i < sorvanne::AIRenderer::kMaxInstances; ++i) {
        const bool isCop = i % 4 == 3;
        auto v = std::make_shared<sorvanne::AIVehicle>(++world->nextID,
                                                       isCop ? sorvanne::AIVehicle::Kind::cop : sorvanne::AIVehicle::Kind::traffic,
                                                       isCop ? cop : sedan, isCop ? "copmidsize" : "traf4dseda");
        const float x = 192 + 6.0f * float(i / 12), y = 300 + 2.5f * float(i % 12 - 6);
        const auto hit = collision.ground(x, y, 10, 20);
        v->pos = {x, y, hit ? hit->z : 0.0f};
        v->lights = isCop;
        world->vehicles.push_back(std::move(v));
    }

    sorvanne::Renderer renderer(device, queue, textures, gpu::PixelFormat::bgra8Unorm);
    renderer.fx = std::make_shared<sorvanne::FXData>(data / "fx");
    auto overlay = std::make_shared<sorvanne::AIRenderer>(device, textures, *world, gpu::PixelFormat::bgra8Unorm);
    overlay->sceneRenderer = &renderer;

    // One frame, with or without the overlay: its whole GPU time and its scene passes' time.
    auto render = [&](bool withOverlay) {
        sorvanne::PlugList<std::shared_ptr<sorvanne::RenderOverlay>>::Slot slot;
        if (withOverlay) slot = renderer.overlays.add(overlay);
        auto cb = queue->commandBuffer();
        renderer.encode(*cb, {sorvanne::RenderView{frame, {}}}, target, 1);
        cb->commit();
        cb->waitUntilCompleted();
        return std::pair(cb->gpuEndTime() - cb->gpuStartTime(), scenePassTime(*cb));
    };
    // Pipelines, textures and first uploads out of the way.
    for (int k = 0; k < 2; ++k) {
        render(true);
        render(false);
    }
    if (render(true).second < 0) {
        state.SkipWithError("el dispositivo no tiene marcas de tiempo");
        return;
    }

    double frameWith = 0, sceneWith = 0, sceneWithout = 0;
    for (auto _ : state) {
        frame.time += 1.0f / 60.0f;
        const auto with = render(true);
        const auto without = render(false);
        frameWith += with.first;
        sceneWith += with.second;
        sceneWithout += without.second;
    }
    const double n = double(state.iterations());
    state.counters["frame_ms"] = frameWith / n * 1000;
    state.counters["scene_ms"] = sceneWith / n * 1000;
    state.counters["scene_bare_ms"] = sceneWithout / n * 1000;
    // The overlay's added scene time as a share of the whole frame that holds it.
    state.counters["ai_share_pct"] = (sceneWith - sceneWithout) / frameWith * 100;
    state.counters["ai_draw_calls"] = overlay->drawCalls();
    state.counters["ai_instances"] = [&] {
        int instances = 0;
        for (const auto& batch : overlay->batches()) instances += batch.count;
        return instances;
    }();
}
BENCHMARK(BM_AIOverlayShare720p)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(24);

}  // namespace

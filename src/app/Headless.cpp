#include "app/Headless.h"

#include "app/FrameCost.h"
#include "app/Options.h"
#include "app/Windowless.h"
#include "engine/Engine.h"
#include "core/GameData.h"
#include "core/MathUtil.h"
#include "core/Percentile.h"
#include "platform/Dispatch.h"
#include "platform/image/PNG.h"
#include "platform/gpu/BlitEncoder.h"
#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/CommandQueue.h"
#include "platform/gpu/Device.h"
#include "platform/gpu/Texture.h"
#include "render/TextureCache.h"
#include "render/TileStreamer.h"
#include "vehicle/Car.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <glm/geometric.hpp>
#include <limits>
#include <thread>

namespace sorvanne {

namespace gpu = platform::gpu;

namespace {

constexpr double kStep = 1.0 / 60.0;

// The integer part of a count of frames, kept within int so a huge --seconds stays defined.
int frameCount(double frames) {
    if (!(frames > 0)) return 0;
    return static_cast<int>(std::min(frames, double(std::numeric_limits<int>::max())));
}

struct Run {
    Engine& engine;
    std::shared_ptr<gpu::Texture> target;
    float scale = 1;
    double clock = 0;  // simulated seconds

    // One frame, committed and waited for; the GPU time in ms.
    double frame(float dt) {
        clock += kStep;
        auto cb = engine.queue->commandBuffer();
        engine.frame(*cb, target, dt, scale, clock);
        cb->commit();
        cb->waitUntilCompleted();
        return (cb->gpuEndTime() - cb->gpuStartTime()) * 1000.0;
    }
};

bool loaded(Engine& engine, double clock) {
    const TileStreamer& s = *engine.streamer;
    return s.farLoaded() == static_cast<int>(s.tiles().size()) && s.inflight() == 0 && s.finishedCount() == 0 &&
           s.stats().nearReady == s.stats().near && clock > 0.5;
}

}  // namespace

int runHeadless(const Options& options) {
    const auto device = windowlessDevice();
    if (!device) return 1;
    const auto root = windowlessDataFolder(options);
    if (!root) return 1;
    std::shared_ptr<GameData> data;
    try {
        data = std::make_shared<GameData>(*root);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "world.json: %s\n", e.what());
        return 1;
    }
    std::unique_ptr<Engine> engine;
    try {
        engine = std::make_unique<Engine>(device, data, gpu::PixelFormat::bgra8Unorm);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "motor: %s\n", e.what());
        return 1;
    }

    if (options.grade) engine->renderer->gradeStrength = *options.grade;
    if (options.camera && options.camera->size() == 5) {
        const auto& c = *options.camera;
        engine->camPos = {c[0], c[1], c[2]};
        engine->yaw = c[3] * kPi / 180.0f;
        engine->pitch = c[4] * kPi / 180.0f;
    }
    if (options.drive)
        engine->toggleMode();
    else if (options.car || options.carCam)
        engine->loadCar();
    if (options.carCam && options.carCam->size() == 6) {
        const auto& c = *options.carCam;
        engine->carCam = std::pair(glm::vec3(c[0], c[1], c[2]), glm::vec3(c[3], c[4], c[5]));
    }
    const auto [width, height] = options.size;
    engine->aspect = float(width) / float(height);

    Run run{*engine, device->makeTexture({gpu::PixelFormat::bgra8Unorm, width, height, 1,
                                          gpu::TextureUsage::shaderReadRenderTarget}),
            options.scale.value_or(1.0f)};
    if (!run.target) {
        std::fprintf(stderr, "no se pudo crear la imagen de %d×%d\n", width, height);
        return 1;
    }
    std::printf("Sorvanne sin ventana · %s · %d×%d · GPU %s\n", root->c_str(), width, height, device->name().c_str());

    // Loading: until every far level, every chosen near level and half a simulated second are in.
    int status = 0;
    const double loadStart = platform::mediaTime();
    const float loadStep = options.bench ? 0.0f : float(kStep);
    for (;;) {
        run.frame(loadStep);
        if (loaded(*engine, run.clock)) break;
        if (platform::mediaTime() - loadStart > 120) {
            std::fputs("aviso: tiempo de carga agotado\n", stderr);
            status = 1;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const TileStreamer::Stats& stats = engine->streamer->stats();
    std::printf("Carga: %.2f s · %d casillas cercanas, %d lejanas · %d texturas (%.0f MB) · casillas cercanas %.0f MB\n",
                platform::mediaTime() - loadStart, stats.near, stats.far, engine->textures->entryCount(),
                double(engine->textures->bytesResident()) / 1048576.0, double(stats.nearBytes) / 1048576.0);

    if (options.bench) {
        const int n = frameCount(options.seconds * 60);
        engine->mode = Engine::Mode::fly;
        std::vector<double> gpuTimes, cpuTimes, totals;
        FrameCost cost(*engine, run.target);
        for (int i = 0; i < n; ++i) {
            const double t0 = platform::mediaTime();
            engine->camPos += glm::vec3(std::cos(engine->yaw), std::sin(engine->yaw), 0) * 1.1574074f;
            const double t1 = platform::mediaTime();
            auto cb = engine->queue->commandBuffer();
            run.clock += kStep;
            engine->frame(*cb, run.target, float(kStep), run.scale, run.clock);
            cb->commit();
            const double t2 = platform::mediaTime();
            cb->waitUntilCompleted();
            gpuTimes.push_back((cb->gpuEndTime() - cb->gpuStartTime()) * 1000);
            cpuTimes.push_back((t2 - t1) * 1000);
            totals.push_back((platform::mediaTime() - t0) * 1000);
            cost.add(*cb);
        }
        const double slow = double(std::count_if(totals.begin(), totals.end(), [](double t) { return t > 16.7; }));
        std::printf("Vuelo %d fotogramas a %d×%d: GPU med %.2f ms p95 %.2f máx %.2f · CPU med %.2f ms p95 %.2f · "
                    "total med %.2f ms p95 %.2f · %.1f%% > 16,7 ms · %d llamadas · %.2f M tri\n",
                    n, width, height, pct(gpuTimes, 0.5), pct(gpuTimes, 0.95),
                    gpuTimes.empty() ? 0.0 : *std::max_element(gpuTimes.begin(), gpuTimes.end()), pct(cpuTimes, 0.5),
                    pct(cpuTimes, 0.95), pct(totals, 0.5), pct(totals, 0.95), n > 0 ? 100.0 * slow / n : 0.0,
                    engine->renderer->lastDrawCalls, double(engine->renderer->lastTriangles) / 1e6);
        cost.print(pct(gpuTimes, 0.5));
        return status;
    }

    if (options.autodrive > 0 && engine->car) {
        // A scripted drive: throttle all along, steering left from half-way.
        Car& car = *engine->car;
        engine->mode = Engine::Mode::drive;
        const glm::vec3 start = car.position;
        engine->keys = {static_cast<uint16_t>(Engine::Key::w)};
        const int m = frameCount(options.autodrive * 60), half = frameCount(options.autodrive * 30);
        for (int i = 0; i < m; ++i) {
            if (i == half) engine->keys.insert(static_cast<uint16_t>(Engine::Key::a));
            run.frame(float(kStep));
        }
        engine->keys.clear();
        std::printf("Conducción %.1f s: %.0f km/h · recorrido %.1f m · z %.2f → %.2f · en el suelo: %s\n",
                    options.autodrive, std::abs(car.speed) * 3.6, glm::length(car.position - start), start.z,
                    car.position.z, car.grounded ? "sí" : "no");
    }

    std::vector<double> gpuTimes;
    for (int i = 0; i < std::max(options.frames, 1); ++i) gpuTimes.push_back(run.frame(float(kStep)));
    std::printf("Vista fija %d×%d: GPU med %.2f ms p95 %.2f · %d llamadas · %.2f M tri\n", width, height,
                pct(gpuTimes, 0.5), pct(gpuTimes, 0.95), engine->renderer->lastDrawCalls,
                double(engine->renderer->lastTriangles) / 1e6);
    if (options.screenshot && !writePNG(run.target, *device, *options.screenshot)) status = 1;
    return status;
}

}  // namespace sorvanne

namespace sorvanne {

bool writePNG(const std::shared_ptr<gpu::Texture>& texture, gpu::Device& device, const std::string& path) {
    const int w = texture->width(), h = texture->height();
    const int64_t row = int64_t(w) * 4;
    bool written = false;
    const auto buffer = device.makeBuffer(row * h);
    const auto queue = device.makeCommandQueue(1, "captura");
    if (buffer && queue) {
        if (auto cb = queue->commandBuffer()) {
            gpu::BlitEncoder& blit = cb->makeBlitCommandEncoder();
            const bool copied = blit.copy(texture, 0, {0, 0}, {w, h}, buffer, 0, row);
            blit.endEncoding();
            cb->commit();
            cb->waitUntilCompleted();
            if (copied && cb->status() == gpu::CommandBuffer::Status::completed) {
                // BGRA in memory; the PNG wants RGB.
                std::vector<uint8_t> rgba(static_cast<const uint8_t*>(buffer->contents()),
                                          static_cast<const uint8_t*>(buffer->contents()) + row * h);
                for (size_t i = 0; i < rgba.size(); i += 4) std::swap(rgba[i], rgba[i + 2]);
                written = platform::PNG::write(path, {rgba.data(), w, h, size_t(row)}, true);
            }
        }
    }
    if (written)
        std::printf("Captura: %s\n", path.c_str());
    else
        std::fprintf(stderr, "no se pudo escribir %s\n", path.c_str());
    return written;
}

}  // namespace sorvanne

/*
 * Brings up what a run without a window needs, steps its engine frame by frame and saves the
 * target as a PNG. start() goes only as far as the asked need and hands back a run or, after a
 * warning, nothing; the members past that need stay empty. So frame() and the two waits need a run
 * started with Needs::engine. frame() moves the clock, which the wait reads to tell that enough
 * simulated time has passed, and capture() saves what the last frame left in the target.
 */
#include "app/WindowlessRun.h"

#include "app/Options.h"
#include "app/ViewOptions.h"
#include "core/DataLocator.h"
#include "core/Error.h"
#include "core/FileWrite.h"
#include "core/GameData.h"
#include "core/Warn.h"
#include "engine/Engine.h"
#include "frontend/FEUI.h"
#include "platform/Dispatch.h"
#include "platform/Paths.h"
#include "platform/gpu/BlitEncoder.h"
#include "platform/gpu/Buffer.h"
#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/CommandQueue.h"
#include "platform/gpu/Device.h"
#include "platform/gpu/Texture.h"
#include "platform/image/PNG.h"
#include "render/TextureCache.h"
#include "render/TileStreamer.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

namespace sorvanne {

namespace gpu = platform::gpu;

namespace {

// The in-flight and finished counts must both be back at zero. A near tile that failed counts as
// settled, or a single broken one would hold the wait until its timeout: 10 near tiles pass with 9
// ready and 1 failed.
bool loaded(const Engine& engine, double clock) {
    const TileStreamer& s = *engine.streamer;
    return s.farLoaded() == static_cast<int>(s.tiles().size()) && s.inflight() == 0 && s.finishedCount() == 0 &&
           s.stats().nearReady + s.stats().nearFailed == s.stats().near && clock > 0.5;
}

}  // namespace

DataLocator::Found WindowlessRun::findData(const std::optional<std::string>& data, const std::optional<std::string>& disc) {
    DataLocator::Found found = DataLocator::locate(data, disc);
    if (auto passedOver = DataLocator::passedOverWarning(found)) warn(*passedOver);
    return found;
}

// The checks run in a fixed order, device, folder, game data, then engine and target, and the
// first that fails ends the start, so a machine lacking both GPU and data hears only of the GPU.
std::unique_ptr<WindowlessRun> WindowlessRun::start(const Options& options, Needs needs, Words words) {
    std::unique_ptr<WindowlessRun> run(new WindowlessRun);
    const auto dataFolder = [&] {
        const DataLocator::Found found = findData(options.data, options.disc);
        if (!found.root) warn(DataLocator::searchedMessage(found, words.noData));
        return found;
    };
    // Leaves before the device is made, so a folder run works on a machine with no Vulkan GPU.
    if (needs == Needs::folder) {
        const DataLocator::Found found = dataFolder();
        if (!found.root) return nullptr;
        run->root = *found.root;
        return run;
    }
    // SORVANNE_VALIDATION (any value): the Vulkan validation layer checks every call, when installed.
    run->device = gpu::Device::makeDefault({.validation = platform::environment("SORVANNE_VALIDATION").has_value(),
                                            .cacheFolder = platform::userCacheFolder()});
    if (!run->device) {
        warn("sin GPU Vulkan");
        return nullptr;
    }
    const DataLocator::Found found = dataFolder();
    if (!found.root) return nullptr;
    run->root = *found.root;
    try {
        run->data = std::make_shared<GameData>(run->root);
    } catch (const std::exception& e) {
        // With words of its own for game data, the error's text is told even when `reasons` is
        // off.
        if (!words.gameData.empty()) {
            warn(std::string(words.gameData) + e.what());
            return nullptr;
        }
        if (words.reasons) warn("No se pudo leer " + (run->root / "world.json").string() + ": " + e.what());
        warn(DataLocator::searchedMessage(found, words.noData));
        return nullptr;
    }

    if (needs == Needs::data) {
        try {
            run->textures = std::make_shared<TextureCache>(run->device);
        } catch (const std::exception& e) {
            warn(e.what());
            return nullptr;
        }
        return run;
    }

    try {
        run->engine = std::make_unique<Engine>(run->device, run->data, gpu::PixelFormat::bgra8Unorm, options.arguments);
    } catch (const std::exception& e) {
        warn(std::string(words.engine) + (words.reasons ? e.what() : ""));
        return nullptr;
    }
    run->engine->headless = true;
    // One cache for the run: users of `textures` share what the engine holds instead of filling a
    // second one.
    run->textures = run->engine->textures;
    applyViewOptions(*run->engine, options, true);
    run->engine->aspect = float(options.size.first) / float(options.size.second);
    const auto [width, height] = options.size;
    run->target = run->device->makeTexture(
        {gpu::PixelFormat::bgra8Unorm, width, height, 1, gpu::TextureUsage::shaderReadRenderTarget});
    if (!run->target) {
        warn("no se pudo crear la imagen de " + std::to_string(width) + "×" + std::to_string(height));
        return nullptr;
    }
    run->scale = options.scale.value_or(1.0f);
    return run;
}

WindowlessRun::~WindowlessRun() = default;

// The clock steps before the drawing, so a new run's first frame is drawn at 1/60 s, not at 0.
// Waiting for the GPU on each frame means its times can be read and the target is complete on
// return.
double WindowlessRun::frame(float dt, Clock clockMoves) {
    const double start = platform::mediaTime();
    if (clockMoves == Clock::moves) clock += kStep;
    auto cb = engine->queue->commandBuffer();
    engine->frame(*cb, target, dt, scale, clock);
    cb->commit();
    // Taken before the wait, so the time spent waiting for the GPU stays out of it.
    cpuMs = (platform::mediaTime() - start) * 1000.0;
    cb->waitUntilCompleted();
    return (cb->gpuEndTime() - cb->gpuStartTime()) * 1000.0;
}

// The timeout counts real seconds, not simulated ones. The load is tested before the timeout, so
// one frame is drawn even with a timeout of 0, and a load completed on the last frame still
// counts.
bool WindowlessRun::waitForTiles(float dt, double timeout, const char* timedOut) {
    const double start = platform::mediaTime();
    for (;;) {
        frame(dt);
        if (loaded(*engine, clock)) return true;
        if (platform::mediaTime() - start > timeout) {
            warn(timedOut);
            return false;
        }
        // The loader threads get the processor between frames.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// The line is printed after a timeout too, with the figures reached by then.
bool WindowlessRun::waitForLoad(float dt, double timeout) {
    const double start = platform::mediaTime();
    const bool inTime = waitForTiles(dt, timeout);
    const TileStreamer::Stats& stats = engine->streamer->stats();
    std::printf("Carga: %.2f s · %d casillas cercanas, %d lejanas · %d texturas (%.0f MB) · casillas cercanas %.0f MB\n",
                platform::mediaTime() - start, stats.near, stats.far, engine->textures->entryCount(),
                double(engine->textures->bytesResident()) / 1048576.0, double(stats.nearBytes) / 1048576.0);
    return inTime;
}

bool WindowlessRun::capture(const std::string& path) const {
    // With the front end's dump asked for, each capture keeps the dump of its frame beside it, so a
    // mode that captures several screens has each screen's dump.
    if (engine && engine->ui && platform::environment("SORVANNE_FE_DUMP")) {
        // shots/a.png gets shots/a.txt. A dump that cannot be written ends the capture before the
        // PNG.
        const std::filesystem::path dump = std::filesystem::path(path).replace_extension(".txt");
        if (!writeOutput(dump, engine->ui->dumpText(), true)) return false;
    }
    return writePNG(target, *device, path);
}

std::optional<std::string> WindowlessRun::captureBase(const Options& options) {
    if (!options.screenshot) return std::nullopt;
    // Only the last extension goes: out/run.v2.png gives out/run.v2.
    return std::filesystem::path(*options.screenshot).replace_extension().string();
}

int WindowlessRun::frameCount(double frames) {
    // Written as a negation because comparisons with NaN are false: `frames <= 0` would let NaN
    // through to the cast.
    if (!(frames > 0)) return 0;
    // The limit is applied while the count is still a double, since casting one beyond int's range
    // is undefined. 90.7 gives 90 and infinity gives 4194304.
    return static_cast<int>(std::min(frames, double(kMostFrames)));
}

// Copies the texture into a buffer the CPU reads, on a queue of its own, and encodes only once the
// GPU is done. Failures to encode or write return early, which keeps the message at the end for an
// image the GPU did not deliver.
bool writePNG(const std::shared_ptr<gpu::Texture>& texture, gpu::Device& device, const std::string& path) {
    const int w = texture->width(), h = texture->height();
    // Rows are packed without padding, 7680 bytes for a width of 1920; the copy and the encoder
    // must be given the same stride.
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
                // Bytes 0 and 2 of each pixel, blue and red, trade places; green and alpha stay.
                for (size_t i = 0; i < rgba.size(); i += 4) std::swap(rgba[i], rgba[i + 2]);
                const auto png = platform::PNG::encode({rgba.data(), w, h, size_t(row)}, true);
                if (!png) {
                    warn("no se pudo escribir " + path + ": no se pudo codificar el PNG");
                    return false;
                }
                if (!writeOutput(path, std::string_view(reinterpret_cast<const char*>(png->data()), png->size())))
                    return false;
                written = true;
            }
        }
    }
    if (written)
        std::printf("Captura: %s\n", path.c_str());
    else
        warn("no se pudo escribir " + path + ": la GPU no devolvió la imagen");
    return written;
}

}  // namespace sorvanne

#include "app/Headless.h"

#include "app/FrameCost.h"
#include "app/Options.h"
#include "app/WindowlessRun.h"
#include "core/AsciiCase.h"
#include "core/CommandLine.h"
#include "core/OptionTable.h"
#include "core/Percentile.h"
#include "core/Warn.h"
#include "engine/Engine.h"
#include "frontend/FEAssets.h"
#include "frontend/FEUI.h"
#include "platform/Dispatch.h"
#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/CommandQueue.h"
#include "platform/gpu/Device.h"
#include "platform/gpu/Texture.h"
#include "render/Renderer.h"
#include "vehicle/Car.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <glm/geometric.hpp>
#include <optional>

namespace sorvanne {
namespace {

constexpr double kStep = WindowlessRun::kStep;

// The flight benchmark: straight ahead at 250 km/h, with frame, GPU and CPU times.
void benchmarkFlight(WindowlessRun& run, const Options& options) {
    Engine& engine = *run.engine;
    const int n = WindowlessRun::frameCount(options.seconds * 60);
    engine.mode = Engine::Mode::fly;
    std::vector<double> gpuTimes, cpuTimes, totals;
    // The breakdown is a nicety: without its baseline pipeline the flight is still measured.
    std::optional<FrameCost> cost;
    try {
        cost.emplace(engine, run.target);
    } catch (const std::exception& e) {
        warn(std::string("base: ") + e.what());
    }
    for (int i = 0; i < n; ++i) {
        const double t0 = platform::mediaTime();
        engine.camPos += glm::vec3(std::cos(engine.yaw), std::sin(engine.yaw), 0) * 1.1574074f;
        const double t1 = platform::mediaTime();
        auto cb = engine.queue->commandBuffer();
        run.clock += kStep;
        engine.frame(*cb, run.target, float(kStep), run.scale, run.clock);
        cb->commit();
        const double t2 = platform::mediaTime();
        cb->waitUntilCompleted();
        gpuTimes.push_back((cb->gpuEndTime() - cb->gpuStartTime()) * 1000);
        cpuTimes.push_back((t2 - t1) * 1000);
        totals.push_back((platform::mediaTime() - t0) * 1000);
        if (cost) cost->add(*cb);
    }
    const auto [width, height] = options.size;
    const double slow = double(std::count_if(totals.begin(), totals.end(), [](double t) { return t > 16.7; }));
    std::printf("Vuelo %d fotogramas a %d×%d: GPU med %.2f ms p95 %.2f máx %.2f · CPU med %.2f ms p95 %.2f · "
                "total med %.2f ms p95 %.2f · %.1f%% > 16,7 ms · %d llamadas · %.2f M tri\n",
                n, width, height, pct(gpuTimes, 0.5), pct(gpuTimes, 0.95),
                gpuTimes.empty() ? 0.0 : *std::max_element(gpuTimes.begin(), gpuTimes.end()), pct(cpuTimes, 0.5),
                pct(cpuTimes, 0.95), pct(totals, 0.5), pct(totals, 0.95), n > 0 ? 100.0 * slow / n : 0.0,
                engine.renderer->lastDrawCalls, double(engine.renderer->lastTriangles) / 1e6);
    if (cost) cost->print(pct(gpuTimes, 0.5));
}

// A screen that did not open: a name the front end's index does not hold is told with the packages
// it does hold; a package there that still did not open, as such.
void tellScreenNotOpened(const FEUI& ui, const std::string& request) {
    const std::string name = request.substr(0, request.find('@'));
    std::vector<std::string> packages;
    bool listed = false;
    if (ui.assets)
        for (const FEJIndex::Pkg& p : ui.assets->index().packages) {
            packages.push_back(p.name);
            listed = listed || asciiLower(p.name) == asciiLower(name);
        }
    if (listed || !ui.screens.empty())
        warn("Interfaz: no se abrió la pantalla «" + request + "»");
    else
        CommandLine::notAmong("--ui-test", name, packages, "se captura la pantalla vacía");
}

// A scripted drive: throttle all along, steering left from half-way.
void scriptedDrive(WindowlessRun& run, double seconds) {
    Engine& engine = *run.engine;
    Car& car = *engine.car;
    engine.mode = Engine::Mode::drive;
    const glm::vec3 start = car.position;
    engine.keys = {static_cast<uint16_t>(Engine::Key::w)};
    const int m = WindowlessRun::frameCount(seconds * 60), half = WindowlessRun::frameCount(seconds * 30);
    for (int i = 0; i < m; ++i) {
        if (i == half) engine.keys.insert(static_cast<uint16_t>(Engine::Key::a));
        run.frame(float(kStep));
    }
    engine.keys.clear();
    std::printf("Conducción %.1f s: %.0f km/h · recorrido %.1f m · z %.2f → %.2f · en el suelo: %s\n", seconds,
                std::abs(car.speed) * 3.6, glm::length(car.position - start), start.z, car.position.z,
                car.grounded ? "sí" : "no");
}

}  // namespace

int runHeadless(const Options& options) {
    const auto run = WindowlessRun::start(options, WindowlessRun::Needs::engine, {.gameData = "world.json: "});
    if (!run) return 1;
    Engine& engine = *run->engine;
    // The interface test fails without a front end or its screen, but still captures the frame
    // for whoever looks into why.
    bool uiFailed = false;
    if (options.uiTest) {
        const auto ui = engine.enableUI(run->target->pixelFormat());
        if (!ui) {
            uiFailed = true;
        } else if (!ui->showForTest(*options.uiTest)) {
            tellScreenNotOpened(*ui, *options.uiTest);
            uiFailed = true;
        }
        if (ui && CommandLine::present(options.arguments, "--ui-hud-demo")) ui->hudScenario = "HUD-chase";
    }
    if (!(options.uiTest && engine.ui)) {
        if (options.drive)
            engine.toggleMode();
        else if (options.car || options.carCam)
            engine.loadCar();
    }
    if (options.carCam && options.carCam->size() == 6) {
        const auto& c = *options.carCam;
        engine.carCam = std::pair(glm::vec3(c[0], c[1], c[2]), glm::vec3(c[3], c[4], c[5]));
    }
    const auto [width, height] = options.size;
    std::printf("Sorvanne sin ventana · %s · %d×%d · GPU %s\n", run->root.c_str(), width, height,
                run->device->name().c_str());

    // The benchmark loads without moving time, so its flight starts where the camera was put. A load
    // that does not settle in time is told, and the run goes on with what is in.
    run->waitForLoad(options.bench ? 0.0f : float(kStep));

    if (options.bench) {
        benchmarkFlight(*run, options);
        return 0;
    }
    if (options.autodrive > 0 && engine.car) scriptedDrive(*run, options.autodrive);
    if (options.uiTest)
        for (int i = 0, n = WindowlessRun::frameCount(options.uiTime / 1000 * 60); i < n; ++i) run->frame(float(kStep));

    std::vector<double> gpuTimes;
    for (int i = 0, n = std::max(WindowlessRun::frameCount(options.frames), 1); i < n; ++i) gpuTimes.push_back(run->frame(float(kStep)));
    std::printf("Vista fija %d×%d: GPU med %.2f ms p95 %.2f · %d llamadas · %.2f M tri\n", width, height,
                pct(gpuTimes, 0.5), pct(gpuTimes, 0.95), engine.renderer->lastDrawCalls,
                double(engine.renderer->lastTriangles) / 1e6);
    // A capture that could not be written is no success.
    const bool captured = !options.screenshot || run->capture(*options.screenshot);
    return uiFailed || !captured ? 1 : 0;
}

}  // namespace sorvanne

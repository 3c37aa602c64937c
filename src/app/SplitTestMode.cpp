/*
 * Plays a split-screen race for one to four players without a window and reports how long its
 * frames take. runSplitTest() prepares the targets, cars and session, renders with a time step of
 * zero until the world is loaded, and then runs the measured loop, where every frame advances the
 * race by 1/60 s however long it took to draw. Run renders and captures all displays together. The
 * loop ends at its frame budget or as soon as the session's callback has stored an outcome, and
 * the figures go to the console and, with a capture path, to a JSON file.
 */
#include "app/SplitTestMode.h"

#include "ai/AIWorld.h"
#include "app/Options.h"
#include "app/RaceAudit.h"
#include "app/RunReport.h"
#include "app/WindowlessRun.h"
#include "career/Career.h"
#include "core/CommandLine.h"
#include "core/GameData.h"
#include "core/OptionTable.h"
#include "core/Percentile.h"
#include "core/Warn.h"
#include "engine/Engine.h"
#include "frontend/FEAssets.h"
#include "frontend/FEUI.h"
#include "input/PlayerDevices.h"
#include "platform/Dispatch.h"
#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/CommandQueue.h"
#include "platform/gpu/Device.h"
#include "platform/gpu/Texture.h"
#include "quickrace/MultiplayerRace.h"
#include "quickrace/QRSettings.h"
#include "race/RaceSystem.h"
#include "race/RaceTestOptions.h"
#include "split/MPTestOptions.h"
#include "render/TileStreamer.h"
#include "split/SplitScreen.h"
#include "vehicle/Car.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <thread>

namespace sorvanne {
namespace split_test {

namespace gpu = platform::gpu;

constexpr double kStep = 1.0 / 60.0;
constexpr const char* kCars[4] = {"M3GTRCAREERSTART", "DRAVIKMUSTANG", "BL4", "BL7"};
// Frames 0 to 30 are played but not timed, so the first half second stays out of the statistics.
constexpr int kUnmeasured = 31;
// Frame counts of the measured loop, at 60 a second: 4, 6, 7 and 8 s. The last three must stay in
// this order, and a run of 480 frames or fewer ends before the reconnection.
constexpr int kStartShot = 240, kUnplugAt = 360, kUnpluggedShot = 420, kReconnectAt = 480;
constexpr uint16_t kDismissKey = 36;

std::string printed(const char* pattern, auto... values) {
    // Longer text is cut at 511 bytes instead of running over the buffer.
    char text[512];
    std::snprintf(text, sizeof text, pattern, values...);
    return text;
}

// --seconds 20, the default, runs 2400 frames; any other value its seconds at 60 a second.
int frameBudget(const Options& options) {
    return options.seconds == 20 ? 2400 : WindowlessRun::frameCount(options.seconds * 60);
}

// Holds references to the run and its engine, so it must not outlive them.
struct Run {
    WindowlessRun& run;
    Engine& engine;
    std::vector<std::shared_ptr<gpu::Texture>> targets;  // one per display, display 0 the run's own
    float scale = 1;

    // One frame into every display's target, each committed and waited for; the GPU ms of all.
    double render(double t, float dt) {
        // Added up over the displays, which are rendered one after another. Display 0 goes first,
        // through the one call that is given dt; the others are drawn without a time step. A
        // display that gets no command buffer is skipped and adds nothing.
        double gpuMs = 0;
        for (size_t j = 0; j < targets.size(); ++j) {
            auto cb = engine.queue->commandBuffer();
            if (!cb) continue;
            if (j == 0)
                engine.frame(*cb, targets[j], dt, scale, t);
            else
                engine.renderDisplay(int(j), *cb, targets[j], scale);
            cb->commit();
            // The GPU times read next are valid only once the buffer has completed.
            cb->waitUntilCompleted();
            gpuMs += (cb->gpuEndTime() - cb->gpuStartTime()) * 1000.0;
        }
        return gpuMs;
    }

    // The display number appears only when there are several: base "out" with "-mid" gives
    // out-mid.png for one display, and out-mid-pantalla1.png and out-mid-pantalla2.png for two.
    void capture(const std::string& base, const std::string& suffix) const {
        for (size_t j = 0; j < targets.size(); ++j)
            writePNG(targets[j], *run.device,
                     base + suffix + (targets.size() > 1 ? "-pantalla" + std::to_string(j + 1) : "") + ".png");
    }

    // All far tiles are in, nothing is on its way or waiting to be taken over, and every near tile
    // wanted now is ready. One of these alone is not enough, since a finished tile may still be
    // unused.
    bool loaded() const {
        const TileStreamer& s = *engine.streamer;
        return s.farLoaded() == int(s.tiles().size()) && s.inflight() == 0 && s.finishedCount() == 0 &&
               s.stats().nearReady == s.stats().near;
    }
};

// "  [ 10 s] 1.JUGADOR 1 812m 143km/h | …": the racers by position.
std::string standings(const RaceSession& session, int second) {
    // Pointers are sorted, so the session keeps its own order, and the stable sort leaves racers
    // with equal positions in that order.
    std::vector<const RaceRacer*> order;
    for (const RaceRacer& r : session.racers) order.push_back(&r);
    std::stable_sort(order.begin(), order.end(), [](auto* a, auto* b) { return a->position < b->position; });
    std::string line = printed("  [%3d s] ", second);
    for (size_t i = 0; i < order.size(); ++i) {
        const RaceRacer& r = *order[i];
        // Speed is shown without its sign, 10 m/s backwards as 36 km/h, and a racer without a car
        // shows 0.
        line += (i ? " | " : "") + printed("%d.%s %.0fm %.0fkm/h", r.position, r.name.c_str(), double(r.progress),
                                           r.car ? double(std::fabs(r.car->speed) * 3.6f) : 0.0);
    }
    return line;
}

}  // namespace split_test

int runSplitTest(const Options& options, int requested) {
    using namespace split_test;
    const std::unique_ptr<WindowlessRun> run =
        WindowlessRun::start(options, WindowlessRun::Needs::engine, {.engine = "error: "});
    if (!run) return 1;
    Engine& engine = *run->engine;
    const std::shared_ptr<FEUI> ui = engine.enableUI(gpu::PixelFormat::bgra8Unorm);

    RaceSystem* races = engine.races.get();
    if (!races) {
        warn(RaceDatabase::kUnavailable);
        return 1;
    }
    // Set on the shared career before cars and session are made, so that it holds for the whole
    // test.
    Career::shared().persist = false;
    const std::string eventID = CommandLine::valueAfter(options.arguments, "--race").value_or("15.1.1");
    const RaceEvent* found = RaceTestOptions::event(*races->db, "--race", eventID, "la prueba no empieza");
    if (!found) return 1;
    // A copy, so the rest of the test does not depend on the pointer into the race database.
    const RaceEvent event = *found;

    // The limit of four also keeps the index into kCars in range.
    const int players = std::clamp(requested, 1, 4);
    const int displays = MPTestOptions::displays(options.arguments, players);
    const auto [width, height] = options.size;
    Run r{*run, engine, {run->target}, options.scale.value_or(1.0f)};
    // Display 0 already has the run's own target, so new textures start at 1.
    for (int j = 1; j < displays; ++j) {
        auto target = run->device->makeTexture(
            {gpu::PixelFormat::bgra8Unorm, width, height, 1, gpu::TextureUsage::shaderReadRenderTarget});
        if (!target) {
            warn("no se pudo crear la imagen de " + std::to_string(width) + "×" + std::to_string(height));
            return 1;
        }
        r.targets.push_back(std::move(target));
    }
    // Model building is waited for here, so that it does not compete with the frames timed later.
    if (engine.ai) engine.ai->models.waitForBuilds(60);

    const MultiplayerHost host = engine.multiplayerHost();
    // Without a UI there is no language to ask for, and the names are Spanish.
    const bool spanish = !ui || ui->assets->language() == "spanish";
    std::vector<MPEntry> entries;
    for (int i = 0; i < players; ++i) {
        auto car = MultiplayerRace::makeCar(host, kCars[i], MultiplayerRace::stockPaints[i]);
        if (!car) {
            warn(std::string("sin coche ") + kCars[i]);
            return 1;
        }
        entries.push_back({PlayerDeviceList::shared().keyboard, car,
                           (spanish ? "JUGADOR " : "PLAYER ") + std::to_string(i + 1)});
    }

    // Taken after the cars are made, so the reported set-up time covers the settings and the start
    // of the session.
    const double setupStart = platform::mediaTime();
    QRSettings settings;
    settings.mode = "circuit";
    settings.region = 3;
    settings.laps = 1;
    settings.traffic = 1;
    settings.opponents = RaceTestOptions::opponents(options.arguments).value_or(0);
    settings.splitOpponents = 0;
    settings.skill = 1;
    settings.catchUp = true;
    settings.police = false;
    settings.reverse = false;
    // Shared with the callback, which keeps its own reference, so the storage remains valid even
    // if the session calls it after this function has returned. It stays empty until the race has
    // an outcome.
    auto outcome = std::make_shared<std::optional<RaceOutcome>>();
    const std::shared_ptr<RaceSession> session =
        MultiplayerRace::start(host, event, entries, settings, displays, true,
                               [outcome](const RaceOutcome& o) { *outcome = o; });
    if (!session) {
        warn("No se pudo montar la prueba");
        return 1;
    }
    report(printed("Pantalla partida: %d jugadores · %d pantalla(s) · %d×%d · prueba %s · montaje %.2f s", players,
                   displays, width, height, event.id.c_str(), platform::mediaTime() - setupStart));

    double t = kStep;
    r.render(t, 0);
    const double loadStart = platform::mediaTime();
    // At least 30 more frames are drawn even if the world is loaded at once. dt is 0, so the race
    // does not advance while t does.
    for (int i = 1; !(r.loaded() && i > 30); ++i) {
        // After 120 s the test warns and goes on with what is loaded, instead of waiting for ever.
        if (platform::mediaTime() - loadStart > 120) {
            warn("aviso: carga agotada");
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        t += kStep;
        r.render(t, 0);
    }

    const int frames = frameBudget(options);
    // Frame 1440 of the default 2400.
    const int mid = int(frames * 0.6);
    const std::optional<std::string> base = WindowlessRun::captureBase(options);
    // The test unplugs index 1, which is player 2, so it needs at least two players.
    const bool unplug = CommandLine::present(options.arguments, "--unplug-test") && players > 1;
    std::vector<double> gpuMs, cpuMs;
    int drawCalls = 0;
    std::optional<int> lastSecond;
    const auto clock = [&] { return printed("%.2f", session->clock); };
    // count goes up at the end of the body, which an outcome leaves before that.
    for (int count = 0; count < frames;) {
        t += kStep;
        const double frameStart = platform::mediaTime();
        const double gpu = r.render(t, float(kStep));
        const double cpu = (platform::mediaTime() - frameStart) * 1000.0;
        if (count >= kUnmeasured) {
            gpuMs.push_back(gpu);
            cpuMs.push_back(cpu);
            // Overwritten on each measured frame, so the report shows the last one and not an
            // average.
            drawCalls = engine.renderer->lastDrawCalls;
            if (count == kStartShot && base) r.capture(*base, "-start");
        }
        // Null while the split view is not active. An unplug step that falls on such a frame is
        // passed over and not made up later.
        SplitScreen* split = engine.splitActive() ? engine.splitScreen.get() : nullptr;
        if (unplug && split) {
            if (count == kUnplugAt) {
                split->testUnplug(1);
                report("  mando del jugador 2 desconectado (prueba)");
            } else if (count == kUnpluggedShot) {
                if (base) r.capture(*base, "-desenchufado");
                // The clock is printed here and again 60 frames later, before the next frame runs;
                // equal values show that the race stood still in between.
                report(std::string("  esperando mando: ") + (split->unplugged ? "true" : "false") +
                       " · carrera parada: " + (engine.uiHolds() ? "true" : "false") + " · reloj " + clock());
            } else if (count == kReconnectAt) {
                if (split->unplugged) {
                    // The player is looked up through split->unplugged, so this has to come before
                    // hideUnplugged().
                    split->players[size_t(split->unplugged->player)]->disconnected = false;
                    split->hideUnplugged();
                }
                report("  mando reconectado · reloj " + clock());
            }
        }
        if (count == mid && base) r.capture(*base, "-mid");
        if (session->phase == RaceSession::Phase::racing) {
            const int second = int(session->clock);
            // Many frames share one whole second; lastSecond makes the standings appear once for
            // each tenth second, at 0, 10, 20 and so on.
            if (second != lastSecond && second % 10 == 0) {
                lastSecond = second;
                report(standings(*session, second));
            }
        }
        if (session->phase == RaceSession::Phase::results) {
            // The key goes down after frame 10 of every 20 and up after frame 12, so the engine
            // sees it held for two frames and released for eighteen, and gets a new press each
            // time round.
            if (count % 20 == 10) engine.keys.insert(kDismissKey);
            if (count % 20 == 12) engine.keys.erase(kDismissKey);
        }
        if (*outcome) break;
        ++count;
    }
    if (base) r.capture(*base, "-end");

    // 16.7 ms is the time one frame has at 60 a second.
    const auto over = std::count_if(gpuMs.begin(), gpuMs.end(), [](double ms) { return ms > 16.7; });
    report(printed("Rendimiento %d jugadores, %d pantalla(s) de %d×%d: GPU med %.2f ms p95 %.2f máx %.2f · CPU med "
                   "%.2f ms p95 %.2f · %.1f%% > 16,7 ms · %d llamadas",
                   players, displays, width, height, pct(gpuMs, 0.5), pct(gpuMs, 0.95),
                   gpuMs.empty() ? 0.0 : *std::max_element(gpuMs.begin(), gpuMs.end()), pct(cpuMs, 0.5),
                   pct(cpuMs, 0.95), 100.0 * double(over) / double(std::max<size_t>(gpuMs.size(), 1)), drawCalls));
    if (base) {
        nlohmann::json racers = nlohmann::json::array();
        for (const RaceRacer& racer : session->racers)
            racers.push_back({{"name", racer.name},
                              {"human", racer.isHuman()},
                              {"position", racer.position},
                              {"progress", racer.progress}});
        // This name hides the report() function until the end of the block.
        const nlohmann::json report{{"players", players},
                                    {"displays", displays},
                                    {"size", {width, height}},
                                    {"event", event.id},
                                    {"gpuMedianMs", pct(gpuMs, 0.5)},
                                    {"gpuP95Ms", pct(gpuMs, 0.95)},
                                    {"cpuMedianMs", pct(cpuMs, 0.5)},
                                    {"cpuP95Ms", pct(cpuMs, 0.95)},
                                    {"framesOver16ms", over},
                                    {"frames", gpuMs.size()},
                                    {"racers", racers}};
        writeReport(report, *base + ".json");
    }
    // Without an outcome the session is still open when the frame budget runs out, so it is ended
    // here.
    if (!*outcome) session->abandon();
    return 0;
}

}  // namespace sorvanne

#include "app/QuickRaceTestMode.h"

#include "app/Options.h"
#include "app/RaceAudit.h"
#include "app/WindowlessRun.h"
#include "career/Career.h"
#include "core/CommandLine.h"
#include "core/OptionTable.h"
#include "core/Warn.h"
#include "engine/Engine.h"
#include "frontend/FEUI.h"
#include "input/PlayerDevices.h"
#include "platform/gpu/Texture.h"
#include "quickrace/QRJoinScreen.h"
#include "quickrace/QuickRaceFlow.h"
#include "race/RaceSession.h"
#include "race/RaceSystem.h"

#include <algorithm>
#include <cstdint>
#include <string>

namespace sorvanne {
namespace {

constexpr uint16_t kReturn = 36, kRight = 124, kDown = 125;

// The walk's fixed frames, key presses, captures and step lines on one engine.
struct Walk {
    WindowlessRun& run;
    QuickRaceFlow& flow;
    std::string base;

    void frames(double seconds) {
        for (int i = 0, n = WindowlessRun::frameCount(seconds * 60); i < n; ++i) run.frame(float(WindowlessRun::kStep));
    }
    void press(uint16_t key) {
        run.engine->keys.insert(key);
        frames(2.0 / 60.0);
        run.engine->keys.erase(key);
    }
    void capture(const std::string& name) const { run.capture(base + "-" + name + ".png"); }
    void line(const std::string& label) const { report(label + " · " + flow.where()); }
    // A key, a quarter second, then `settle` seconds, a capture and a step line.
    void step(uint16_t key, double settle, const std::string& name, const std::string& label) {
        press(key);
        frames(0.25);
        frames(settle);
        capture(name);
        line(label);
    }
};

}  // namespace

int runQuickRaceTest(const Options& options) {
    const std::unique_ptr<WindowlessRun> run = makeTestEngine(options);
    if (!run) return 1;
    Engine& engine = *run->engine;
    const std::shared_ptr<FEUI> ui = engine.enableUI(platform::gpu::PixelFormat::bgra8Unorm);
    if (!ui) {
        warn("Interfaz no disponible");
        return 1;
    }
    // The walk never writes the career save, and starts from the default choices every time.
    Career::shared().persist = false;
    QuickRaceFlow& flow = QuickRaceFlow::shared();
    flow.testMode = true;
    flow.settings = QRSettings{};
    // Players after "--split", at most as many as can join; anything else is one player without
    // the join screen.
    const int split = int(CommandLine::number(options.arguments, "--split").value_or(0));
    const auto [width, height] = options.size;
    engine.aspect = float(width) / float(height);

    ui->showMainMenu();
    run->waitForTiles(0, 120, "aviso: carga agotada");

    Walk walk{*run, flow, WindowlessRun::captureBase(options).value_or("qr")};
    flow.open(ui, engine.quickRaceHost());
    walk.frames(1.5);
    walk.capture("1-menu");
    walk.line("1");
    if (split > 1) {
        // The main menu's two-player option.
        walk.press(kRight);
        walk.frames(0.25);
    }
    walk.step(kReturn, 1.2, "2-modo", "2");
    walk.step(kReturn, 1.5, "3-pista", "3");
    walk.step(kRight, 1.2, "3b-pista", "3b");
    walk.step(kDown, 1.2, "3c-zona", "3c");
    walk.step(kReturn, 1.5, "4-opciones", "4");
    walk.press(kDown);
    walk.frames(0.25);
    walk.press(kRight);
    walk.frames(0.25);
    walk.frames(0.5);
    walk.capture("4b-opciones");
    walk.line("4b");
    walk.press(kReturn);
    walk.frames(0.25);
    walk.frames(1.5);

    if (split > 1) {
        walk.capture("5-unirse-0");
        walk.line("5");
        if (const auto join = std::dynamic_pointer_cast<QRJoinScreen>(flow.screen)) {
            // The keyboard stands in for every player: it joins as many times as there are players.
            for (int i = 0; i < split; ++i) {
                flow.joined.push_back(PlayerDeviceList::shared().keyboard);
                join->refresh();
                walk.frames(0.6);
            }
            walk.capture("5-unirse");
            report("5b · " + flow.where() + " · " + std::to_string(flow.joined.size()) + " unidos");
            join->confirm();
        }
        walk.frames(1.5);
    }

    for (int player = 1; player <= std::max(split, 1); ++player) {
        const std::string p = std::to_string(player);
        walk.capture("6-coche" + p);
        walk.line("6." + p);
        walk.press(kRight);
        walk.frames(0.25);
        walk.frames(1.5);
        walk.capture("6-coche" + p + "b");
        walk.press(kReturn);
        walk.frames(0.25);
        walk.frames(1.5);
    }

    // Seconds of race after the car select ("--seconds", ten by default): a capture at most four
    // seconds in and one at the end.
    const double race = CommandLine::valueAfter(options.arguments, "--seconds") ? options.seconds : 10.0;
    walk.frames(std::min(race, 4.0));
    walk.capture("7-carrera");
    const std::shared_ptr<RaceSession> session = engine.races ? engine.races->session : nullptr;
    report("7 · " + flow.where() + " · sesión " + (session ? session->event.eventId : std::string("ninguna")));
    walk.frames(race - std::min(race, 4.0));
    walk.capture("8-carrera");

    const std::shared_ptr<RaceSession> running = engine.races ? engine.races->session : nullptr;
    if (!running) {
        report("Carrera rápida: NO llegó a la carrera");
        return 2;
    }
    report("Carrera rápida: recorrido completo hasta la salida");
    running->abandon();
    return 0;
}

}  // namespace sorvanne

/*
 * Plays a car swap inside a world garage and records how it goes. The car is placed in the zone,
 * the garage and then the menu are given time to settle, and one step through the menu's
 * left/right handler sets the swap off. From there the frames are counted from that step, and at
 * each mark a capture and a status line are taken from the garage scenes' current swap. The save
 * is changed in memory alone, since saving is switched off first.
 */
#include "app/GarageSwapTestMode.h"

#include "app/Options.h"
#include "app/WindowlessRun.h"
#include "career/Career.h"
#include "core/Warn.h"
#include "engine/Engine.h"
#include "frontend/FEUI.h"
#include "garage/CarSwap.h"
#include "garage/CarTuning.h"
#include "garage/GarageMenus.h"
#include "garage/GarageSystem.h"
#include "garage/GarageTestOptions.h"
#include "garage/WorldGarages.h"
#include "platform/gpu/Texture.h"

#include <algorithm>

namespace sorvanne {
namespace {

// The garage settles before the menu opens, and the menu before the move.
constexpr int kSwapSettleFrames = 300;
constexpr int kSwapMenuFrames = 120;
// Frames after the move at which the swap is recorded: looking up, driving in, settling, done.
constexpr int kSwapMarks[] = {12, 30, 55, 85, 130, 200};

}  // namespace

int runGarageSwapTest(const Options& options, const std::string& zone) {
    const std::unique_ptr<WindowlessRun> run = WindowlessRun::start(options, WindowlessRun::Needs::engine);
    if (!run) return 1;
    Engine& engine = *run->engine;
    // Neither the user's save nor their tunes are read or written.
    Career& career = Career::shared();
    career.persist = false;
    CarTuning::persist = false;
    // The menus are what the test drives: the front end comes up even with --no-ui.
    const std::shared_ptr<FEUI> ui = engine.enableUI(run->target->pixelFormat());
    if (ui) ui->startGame();
    GarageSystem* garage = engine.attachGarage();
    if (!ui || !garage || !garage->world || !engine.garageMenus) {
        warn("garajes");
        return 1;
    }
    WorldGarages& world = *garage->world;
    garage->fixedStep = float(WindowlessRun::kStep);
    // Set before debugPlace, so that the lines logged while placing are printed too.
    world.log = [](const std::string& line) { report(line); };

    engine.loadCar();
    if (!GarageTestOptions::zoneExists(world.infos, "--garage-swap-test", zone)) return 1;
    const std::shared_ptr<WorldGarages::Placed> placed = world.debugPlace(zone, true);
    if (!placed) {
        warn("No se pudo colocar el coche en la zona «" + zone + "»");
        warn("No existe la zona «" + zone + "»");
        return 1;
    }
    // toggleMode switches rather than sets, so it is called just when the engine is not driving
    // yet.
    if (engine.mode != Engine::Mode::drive) engine.toggleMode();
    const auto frames = [&](int count) {
        for (int i = 0; i < count; ++i) run->frame(float(WindowlessRun::kStep));
    };
    frames(kSwapSettleFrames);

    const bool lot = placed->kind == GarageKind::carLot;
    if (!lot) {
        const std::string car = GarageSceneTestOptions::value(options.arguments, "--scene-car").value_or("MUSTANGGT");
        // A reference into the career's save: the car is added to the list that the menu is opened
        // on afterwards, and a car already owned is not added twice.
        std::vector<std::string>& owned = career.save.cars;
        if (std::find(owned.begin(), owned.end(), car) == owned.end()) owned.push_back(car);
    }
    // True opens the owned cars, false the cars for sale.
    engine.garageMenus->showCarLot(!lot);
    frames(kSwapMenuFrames);

    const std::optional<std::string> base = WindowlessRun::captureBase(options);
    const auto capture = [&](const std::string& name) {
        // Without a capture base this counts as success, so the status lines are still printed.
        return !base || run->capture(*base + "-swap-" + name + ".png");
    };
    if (!capture("0-antes")) return 1;
    // A missing screen or handler leaves the selection where it is; the marks are then recorded
    // all the same.
    if (!ui->screens.empty() && ui->screens.back()->onLeftRight) ui->screens.back()->onLeftRight(+1);
    int frame = 0;
    for (size_t i = 0; i < std::size(kSwapMarks); ++i) {
        // Marks count from the move, so just the difference is run: 12 frames, then 18, 25, 30, 45
        // and 70, which adds up to 200.
        frames(kSwapMarks[i] - frame);
        frame = kSwapMarks[i];
        if (!capture(std::to_string(i + 1))) return 1;
        // Read afresh at each mark, because the swap may be absent at one and present at another;
        // a dash stands for none.
        const std::shared_ptr<CarSwap>& swap = garage->scenes->swap;
        report("  " + std::to_string(kSwapMarks[i]) + "  : " + (swap ? swap->debug() : "—"));
    }
    const std::shared_ptr<CarSwap>& swap = garage->scenes->swap;
    report("Cambio de coche: animando " + std::string(swap && !swap->done ? "sí" : "no") + " · fase " +
           std::string(WorldGarages::rawValue(world.phase)));
    return 0;
}

}  // namespace sorvanne

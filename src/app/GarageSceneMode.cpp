/*
 * Shows one garage stage on its own and reports or captures how it looks. The run goes in a fixed
 * order: start the engine, switch off saving, attach the garage, enter the stage, optionally snap
 * the camera to a screen's pose, then let the frames settle before the report line and the
 * capture.
 */
#include "app/GarageSceneMode.h"

#include "app/Options.h"
#include "app/WindowlessRun.h"
#include "career/Career.h"
#include "core/OptionTable.h"
#include "core/Warn.h"
#include "engine/Engine.h"
#include "garage/CarTuning.h"
#include "garage/GarageSystem.h"
#include "garage/GarageTestOptions.h"
#include "vehicle/Car.h"
#include "vehicle/CarPresets.h"

namespace sorvanne {

int runGarageSceneTest(const Options& options, const std::string& kindName) {
    const std::unique_ptr<WindowlessRun> run = WindowlessRun::start(options, WindowlessRun::Needs::engine);
    if (!run) return 1;
    // Neither the user's save nor their tunes are read or written.
    Career::shared().persist = false;
    CarTuning::persist = false;
    // Attached after both persist flags are cleared, so the garage comes up with saving already
    // off.
    GarageSystem* garage = run->engine->attachGarage();
    const std::optional<GarageKind> kind = garageKind(kindName);
    if (!garage || !kind) {
        warn("garaje: tipo desconocido «" + kindName +
             "» (main_fe, career_safehouse, customization_shop, backroom, car_lot)");
        return 1;
    }
    // The frames below pass a dt of 0, so the garage takes its time step from here; without it the
    // stage would have no set step to move on by.
    garage->fixedStep = float(WindowlessRun::kStep);
    const std::optional<std::string> car = GarageSceneTestOptions::value(options.arguments, "--scene-car");
    // The stage takes a preset or a bare model, as the player's car can be either; one it cannot
    // build leaves the room without a car.
    if (car && !CarPresets::named(*car, *run->engine->data) && !Car::pack(*run->engine->data, *car)) {
        std::vector<std::string> presets;
        for (const CarPreset& p : CarPresets::all(*run->engine->data)) presets.push_back(p.name);
        CommandLine::notAmong("--scene-car", *car, presets, "la escena queda sin coche");
    }
    garage->stage.enter(*kind, car, false);
    // Comes after enter, so that the requested screen's pose replaces the one the stage was
    // entered with.
    if (const auto screen = GarageSceneTestOptions::value(options.arguments, "--fe-angle"))
        garage->stage.mover.snap(FECameraAngle::forScreen(*screen));
    for (int i = 0; i < 90; ++i) run->frame(0);
    report("Escena " + std::string(rawValue(*kind)) + " · interior " + FEStage::interiorName(*kind) + " · cámara " +
           description(garage->stage.mover.current));
    // A capture that cannot be written makes the run fail; without --screenshot the report line is
    // the whole result.
    if (options.screenshot && !run->capture(*options.screenshot)) return 1;
    return 0;
}

}  // namespace sorvanne

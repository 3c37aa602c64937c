/*
 * Brings the player's car into a world garage, by an autopilot or by placing it, and reports the
 * phase and camera it ends with. In the drive mode a filter on the driver's input lets
 * GarageAutopilot steer while GarageTest runs the frames and watches the world's phase for the
 * moments to capture. Both ways then join: the camera settles, a menu screen may be opened, and
 * the final line and capture follow. Garage log lines are printed through a callback, which has to
 * be set before anything is placed.
 */
#include "app/GarageTestMode.h"

#include "app/Options.h"
#include "app/WindowlessRun.h"
#include "career/Career.h"
#include "core/MathUtil.h"
#include "core/Warn.h"
#include "engine/Engine.h"
#include "frontend/FEUI.h"
#include "garage/CarTuning.h"
#include "garage/GarageSystem.h"
#include "garage/GarageTestOptions.h"
#include "garage/RollerDoor.h"
#include "garage/WorldGarages.h"
#include "platform/gpu/Texture.h"
#include "vehicle/Car.h"

#include <algorithm>
#include <cmath>
#include <glm/geometric.hpp>

namespace sorvanne {
namespace {

// The drive gives up after this many frames and reports the phase it got to.
constexpr int kDriveFrames = 2400;
constexpr int kInsideFrames = 45;
// The camera glides to the garage's view meanwhile.
constexpr int kSettleFrames = 240;
// The screen opened afterwards settles meanwhile.
constexpr int kScreenFrames = 180;

// Bundles the run, the garages and the capture base for the steps of one test. It holds the first
// two by reference, so both must outlive it.
class GarageTest {
public:
    GarageTest(WindowlessRun& run, WorldGarages& world, std::optional<std::string> base)
        : run_(run), world_(world), base_(std::move(base)) {}

    void frame() { run_.frame(float(WindowlessRun::kStep)); }

    // "-<name>.png" after the capture base; nothing without --screenshot. False once a capture
    // could not be written.
    bool capture(const char* name) {
        // The flag is never cleared: after one failed write each later call returns false as well,
        // even if its own file was written.
        if (base_ && !run_.capture(*base_ + "-" + name + ".png")) failed_ = true;
        return !failed_;
    }
    bool failed() const { return failed_; }

    // The autopilot's drive up to the parking spot: the outside and inside captures on the way.
    void drive(const WorldGarages::Placed& placed) {
        Engine& engine = *run_.engine;
        // Shared with the filter below, which keeps its own reference to the pilot and with it the
        // reachedDoor state from frame to frame.
        auto pilot = std::make_shared<GarageAutopilot>();
        pilot->doorPoint = placed.doorP + placed.out * 4.0f;
        pilot->spot = placed.spot;
        auto slot = engine.driverFilters.add([&engine, pilot](DriverInput& input, bool&, float) {
            if (engine.car) pilot->drive(input, engine.car->position, engine.car->yaw, engine.car->speed);
        });
        bool outside = false, inside = false;
        for (int i = 0; i < kDriveFrames; ++i) {
            frame();
            // Fetched again after each frame, since the current garage can change or be absent
            // while the car is on its way.
            const WorldGarages::Placed* now = world_.current.get();
            // Waits until the door is more than 0.55 open, so that the outside picture shows it
            // opening; the flag keeps it to one capture.
            if (!outside && world_.phase == WorldGarages::Phase::opening && now && now->door && now->door->open > 0.55f) {
                if (!capture("1-fuera")) break;
                outside = true;
            }
            if (!inside && world_.phase == WorldGarages::Phase::inside && now && engine.car &&
                glm::length(engine.car->position - now->spot) < 6) {
                if (!capture("2-dentro")) break;
                inside = true;
            }
            if (world_.phase == WorldGarages::Phase::parked || world_.phase == WorldGarages::Phase::menu) {
                // Whole seconds at 60 frames each, rounded down: frame 599 gives 9.
                report("Aparcado en " + std::to_string(i / 60) + " s");
                break;
            }
        }
        // Gives up the filter, so that the pilot no longer rewrites the input during the settling
        // frames.
        slot.reset();
    }

private:
    WindowlessRun& run_;
    WorldGarages& world_;
    std::optional<std::string> base_;
    bool failed_ = false;
};

}  // namespace

void GarageAutopilot::drive(DriverInput& input, glm::vec3 position, float yaw, float speed) {
    // Read before reachedDoor is updated: the call that reaches the door still steers for it, and
    // the next one turns to the spot. The flag is not reset here, so a pilot serves for one
    // approach.
    const bool toDoor = !reachedDoor;
    const glm::vec3 d = (toDoor ? doorPoint : spot) - position;
    // Measured on the ground plane, so a difference in height does not keep the car from arriving.
    const float dist = glm::length(glm::vec2(d));
    if (toDoor && dist < 2.5f) reachedDoor = true;

    float error = std::atan2(d.y, d.x) - yaw;
    // The difference of two angles can exceed half a turn; remainder brings it back to the shorter
    // way round. A bearing of 3.0 and a yaw of -3.0 differ by 6.0, which becomes about -0.28. A
    // value that is not finite steers straight on.
    error = std::isfinite(error) ? std::remainder(error, 2 * kPi) : 0.0f;
    // Full lock is reached at an error of 1 / 2.2, about 0.45 rad; below that the steering eases
    // off in proportion. A positive value goes to the left control and a negative one to the
    // right, so one of them is always 0.
    const float steer = std::clamp(2.2f * error, -1.0f, 1.0f);
    input.steerLeft = std::max(steer, 0.0f);
    input.steerRight = std::max(-steer, 0.0f);

    // Towards the spot the wanted speed falls with the distance: the cap of 4 m/s holds down to
    // about 4.4 m, and at 2 m it is 1.8 m/s.
    const float wanted = toDoor ? 6.0f : std::clamp(0.9f * dist, 0.0f, 4.0f);
    // A light throttle is the default between the two limits. With 6 m/s wanted the car brakes
    // above 6.3 and accelerates below 5.5, and the gap keeps it from switching between pedals at
    // each frame.
    input.gas = 0.1f;
    input.brake = 0;
    if (speed > wanted + 0.3f) {
        input.gas = 0;
        input.brake = 0.8f;
    } else if (speed < wanted - 0.5f) {
        input.gas = 0.55f;
    }
    // On the spot it lets go of both pedals and the car's own hold brake stops it: held at a
    // standstill, the brake pedal selects reverse and would back the car off the spot again.
    if (!toDoor && dist < 1.2f) {
        input.gas = 0;
        input.brake = 0;
    }
}

int runGarageTest(const Options& options, const std::string& zone) {
    const std::unique_ptr<WindowlessRun> run = WindowlessRun::start(options, WindowlessRun::Needs::engine);
    if (!run) return 1;
    Engine& engine = *run->engine;
    // Neither the user's save nor their tunes are read or written.
    Career::shared().persist = false;
    CarTuning::persist = false;
    if (!options.noUI)
        if (const auto ui = engine.enableUI(run->target->pixelFormat())) ui->startGame();
    GarageSystem* garage = engine.attachGarage();
    if (!garage || !garage->world) {
        warn("garajes: falta garages.json o interiors/");
        return 1;
    }
    WorldGarages& world = *garage->world;
    garage->fixedStep = float(WindowlessRun::kStep);
    world.log = [](const std::string& line) { report(line); };

    const std::string mode = GarageTestOptions::mode(options.arguments);
    engine.loadCar();
    // The placement lines come out through world.log, set above. This mode returns before the zone
    // is checked, so the zone name plays no part in it.
    if (mode == "list") {
        for (const GarageInfo& info : world.infos) world.debugPlace(info.key(), false);
        return 0;
    }

    const bool driving = mode == "drive";
    if (!GarageTestOptions::zoneExists(world.infos, "--garage-test", zone)) return 1;
    // When driving, the car is not put inside, as the autopilot has to bring it in.
    const std::shared_ptr<WorldGarages::Placed> placed = world.debugPlace(zone, !driving);
    if (!placed) {
        warn("No se pudo colocar el coche en la zona «" + zone + "»");
        warn("No existe la zona «" + zone + "»");
        return 1;
    }
    if (engine.mode != Engine::Mode::drive) engine.toggleMode();
    // Waits with a step of 0, so the loading takes no time from the drive.
    run->waitForTiles(0, 60);

    GarageTest test(*run, world, WindowlessRun::captureBase(options));
    if (driving) {
        test.drive(*placed);
        if (test.failed()) return 1;
    } else if (engine.car) {
        for (int i = 0; i < kInsideFrames; ++i) test.frame();
    }
    for (int i = 0; i < kSettleFrames; ++i) test.frame();
    if (const auto screen = GarageTestOptions::screen(options.arguments);
        screen && engine.ui && engine.garageMenus) {
        openGarageScreen(*engine.ui, *engine.garageMenus, *screen);
        if (const std::optional<int> steps = GarageTestOptions::selectSteps(options.arguments))
            selectForward(*engine.ui, *steps);
        for (int i = 0; i < kScreenFrames; ++i) test.frame();
    }

    report("Fase final: " + std::string(WorldGarages::rawValue(world.phase)) + " · cámara " + description(world.mover.current));
    // The exit status also reflects this last capture; without --screenshot it counts as success.
    return test.capture("3-aparcado") ? 0 : 1;
}

}  // namespace sorvanne

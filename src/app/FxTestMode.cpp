/*
 * Runs the effects test in one of four kinds and turns what it sees into report lines, captures
 * and an exit status. The stats kind needs just the data folder: it counts traits of the emitter
 * library, then steps a few groups one after another. The other kinds start an engine, arrange a
 * scene around the player's car, let it run for a set number of frames, capture it and hand it to
 * measure. Those scenes share state through the engine: the held keys, the car camera and the mode
 * stay as a step left them until the next one changes them, so the order of steps matters.
 */
#include "app/FxTestMode.h"

#include "ai/AIRenderer.h"
#include "ai/AIVehicle.h"
#include "ai/AIWorld.h"
#include "app/Options.h"
#include "app/WindowlessRun.h"
#include "core/Collision.h"
#include "core/GameData.h"
#include "core/MathUtil.h"
#include "core/Percentile.h"
#include "core/Warn.h"
#include "engine/Engine.h"
#include "fx/EffectsLibrary.h"
#include "fx/EffectsSystem.h"
#include "fx/ParticleSystem.h"
#include "platform/Dispatch.h"
#include "render/Renderer.h"
#include "vehicle/Car.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace sorvanne {
namespace fxtestmode {
namespace {

// The groups the stats kind steps, in its order: fog, tyre smoke, nitrous, steam, impact.
constexpr std::array<const char*, 5> kStatsGroups = {"fxenv_fog_fe1", "fxtd_sk_asphalt", "fxcar_nos",
                                                     "fxenv_small_steam2", "fxcar_impactl"};

int runStats(const Options& options) {
    const std::unique_ptr<WindowlessRun> run = WindowlessRun::start(options, WindowlessRun::Needs::data);
    if (!run) return 1;
    const std::shared_ptr<const EffectsLibrary> library = EffectsLibrary::shared(*run->data);
    if (!library) {
        warn("sin effects.json");
        return 1;
    }

    int singular = 0, negative = 0;
    for (const EmitterDef& def : library->emitters) {
        if (def.colour.linear) ++singular;
        // Samples the curve at 21 points, from 0 to 1 in steps of 0.05. The break makes this a
        // count of emitters, not of points, and the small tolerance leaves out curves that merely
        // graze zero.
        for (int k = 0; k <= 20; ++k)
            if (def.extra.eval(float(k) / 20.0f).x < -0.01f) {
                ++negative;
                break;
            }
    }
    report("emisores " + std::to_string(library->emitters.size()) + " · curvas singulares " + std::to_string(singular) +
           " · tamaños negativos en algún punto " + std::to_string(negative));

    ParticleSystem particles(library);
    for (const char* name : kStatsGroups) {
        const std::shared_ptr<EmitterGroup> group = particles.makeGroup(name, EmitterFlags::alwaysNear, glm::mat4(1.0f));
        // A name the library cannot make a group of is reported and skipped; the remaining groups
        // still run and the exit status stays 0.
        if (!group) {
            report(std::string(name) + ": no existe");
            continue;
        }
        group->autoUpdate = true;
        // 120 steps of 1/60 s make the 2 s named in the report line.
        for (int step = 0; step < 120; ++step) particles.update(1.0f / 60.0f);
        size_t live = 0;
        for (const Emitter& e : group->emitters) live += e.particles.size();
        report(std::string(name) + ": " + std::to_string(live) + " partículas tras 2 s");
        // Removed once its particles are counted, so that the next group is stepped without this
        // one.
        particles.remove(group);
    }
    return 0;
}

// The median GPU time of n frames with the effects, then of n with their overlay out of the
// drawing (zone fog and tint stay) at dt 0 with the clock standing, and the effects' counters of
// the last drawn frame.
void measure(WindowlessRun& run, const Options& options, const std::string& label) {
    // At least 30 frames go into each median, however few --frames asks for.
    const int n = std::max(WindowlessRun::frameCount(options.frames), 30);
    Engine& engine = *run.engine;
    std::vector<double> with, without;
    for (int i = 0; i < n; ++i) with.push_back(run.frame(float(WindowlessRun::kStep)));
    const EffectsSystem& fx = *engine.effects;
    // Copied before the second pass, whose frames would otherwise be the last drawn ones by the
    // time the line is printed.
    const int64_t particles = fx.lastParticles, flares = fx.lastFlares;
    const size_t groups = fx.particles.groups.size();
    engine.showFX(false);
    // Set again after showFX(false) so that the renderer still has the effects for the zone fog
    // and tint; the comparison then leaves out the overlay alone. showFX(true) below ends this
    // state for the scenes that follow.
    engine.renderer->effects = engine.effects;
    // With dt 0 and a standing clock the scene does not move on, so these frames are timed on the
    // picture at which the first pass ended.
    for (int i = 0; i < n; ++i) without.push_back(run.frame(0, WindowlessRun::Clock::stands));
    engine.showFX(true);
    char line[256];
    std::snprintf(line, sizeof line, "%s: GPU med %.2f ms (sin efectos %.2f) · %lld partículas · %lld destellos · %zu grupos vivos",
                  label.c_str(), pct(with, 0.5), pct(without, 0.5), static_cast<long long>(particles),
                  static_cast<long long>(flares), groups);
    report(line);
}

constexpr float kStep = float(WindowlessRun::kStep);
constexpr float kDegrees = 3.1415925f / 180.0f;

uint16_t key(int code) { return static_cast<uint16_t>(code); }

// The loading wait; a load that runs out of time has said so, and the run goes on with what is in.
void load(WindowlessRun& run) { run.waitForTiles(kStep); }

void frames(WindowlessRun& run, int n) {
    for (int i = 0; i < n; ++i) run.frame(kStep);
}

void capture(WindowlessRun& run, const std::optional<std::string>& base, const std::string& name) {
    // Without a capture base nothing is written, and the scene is still run and measured.
    if (base) run.capture(*base + "-" + name + ".png");
}

// The speed is signed, so a car rolling backwards also shows a positive figure: -10 m/s gives 36
// km/h.
float kmh(const Car& car) { return std::abs(car.speed) * 3.6f; }

// Throttle and brake together on the spot, then throttle and nitrous; a look at the rear wheels
// and one at the exhausts.
int runBurnout(WindowlessRun& run, const Options& options, const std::optional<std::string>& base) {
    Engine& engine = *run.engine;
    engine.loadCar();
    if (!engine.car) {
        warn("sin coche");
        return 1;
    }
    engine.mode = Engine::Mode::drive;
    load(run);
    const Car& car = *engine.car;
    // The assignment replaces the whole set of held keys. Nothing here releases them before the
    // nitrous step, so the wheels are still being driven while measure runs its frames.
    engine.keys = {key(13), key(1)};
    for (int i = 0; i < 150; ++i) {
        // Reports at frames 0, 30, 60, 90 and 120, each time before that frame is run; the first
        // line therefore shows the car before the keys have had any effect.
        if (i % 30 == 0) {
            // Index 2 needs at least three tyres; without a vehicle or with fewer tyres the slip
            // is reported as 0.
            const float slip = car.vehicle && car.vehicle->susp.tires.size() > 2 ? car.vehicle->susp.tires[2].slip : 0.0f;
            char line[160];
            std::snprintf(line, sizeof line, "  %d: %.0f km/h · patinaje %.1f m/s · partículas %d", i, double(kmh(car)),
                          double(slip), engine.effects->particles.totalParticles);
            report(line);
        }
        run.frame(kStep);
    }
    engine.carCam = std::pair(glm::vec3(-5.5f, 3.2f, 1.3f), glm::vec3(-0.8f, 0, 0.5f));
    // One frame is run with the new camera, so that the capture shows this view and not the
    // previous one.
    run.frame(kStep);
    capture(run, base, "quemada");
    measure(run, options, "Quemada");

    engine.carCam.reset();
    // Replacing the set lets go of the brake in the same step as it presses the nitrous key, while
    // the throttle stays down.
    engine.keys = {key(13), key(45)};
    frames(run, 45);
    engine.carCam = std::pair(glm::vec3(-2.2f, -3.6f, 0.9f), glm::vec3(0.2f, -0.8f, 0.25f));
    run.frame(kStep);
    const bool nitrous = car.vehicle && car.vehicle->engine.nosEngaged >= 1;
    char line[160];
    std::snprintf(line, sizeof line, "nitro: %.0f km/h · %s", double(kmh(car)), nitrous ? "nitro encendido" : "sin nitro");
    report(line);
    capture(run, base, "nitro");
    measure(run, options, "Nitro");
    return 0;
}

// The centre of the largest cluster of traffic lights: the flares of types 17–19 within 60 m of
// the one with most such neighbours (the first on ties), and how many there are.
std::pair<int, glm::vec3> trafficLights(const std::vector<WorldFlare>& flares) {
    std::vector<glm::vec3> lights;
    for (const WorldFlare& f : flares)
        if (f.type >= 17 && f.type <= 19) lights.push_back(f.pos);
    // Compares squared distances, 3600 being 60 squared, which spares the square root.
    auto near = [&](const glm::vec3& a, const glm::vec3& b) {
        const glm::vec3 d = a - b;
        return glm::dot(d, d) < 3600;
    };
    int best = 0;
    size_t winner = 0;
    for (size_t i = 0; i < lights.size(); ++i) {
        // Each light is its own neighbour, so with at least one light the count is 1 or more.
        // Every light is tested against every other, a cost that grows with the square of their
        // number.
        const int n = int(std::count_if(lights.begin(), lights.end(), [&](const glm::vec3& p) { return near(p, lights[i]); }));
        if (n > best) best = n, winner = i;
    }
    // The centre is the mean of the winner's neighbours, not the winner's own position. With
    // lights at x = 0, 50 and 100 the counts are 2, 3 and 2, so the middle one wins and the centre
    // is 150 / 3 = 50. With no lights the loop body never runs, so lights[winner] is not read, and
    // the result is 0 and the origin.
    glm::vec3 sum(0.0f);
    for (const glm::vec3& p : lights)
        if (near(p, lights[winner])) sum += p;
    return {best, best > 0 ? sum / float(best) : glm::vec3(0.0f)};
}

// The car 45 m before the road point nearest the traffic lights, looking at them; --cam places
// the free camera instead.
int runStreet(WindowlessRun& run, const Options& options, const std::optional<std::string>& base) {
    Engine& engine = *run.engine;
    engine.loadCar();
    // Exactly five --cam numbers mean a free camera, and then the car is not moved to the lights.
    if (options.camNumbers.size() != 5 && engine.car && engine.ai) {
        const auto [count, centre] = trafficLights(engine.effects->flares.world);
        const RoadNet& net = engine.ai->net;
        if (const auto hit = net.nearest(centre, 80)) {
            // The floor of 1 keeps the divisions below finite on a segment of no length.
            const float length = std::max(net.segs[size_t(hit->seg)].length, 1.0f);
            // Positions along a segment are fractions of its length, so 45 m becomes 45 / length.
            // On a 180 m segment with the nearest point at 0.6 that is 0.6 - 0.25 = 0.35. Too
            // little road before the point clamps to the segment's start, and the car then stands
            // closer than 45 m.
            const float u0 = std::max(hit->t - 45 / length, 0.0f);
            // The second point, a twentieth of the segment further on, is there to give the road's
            // direction for the yaw.
            const glm::vec3 p = net.point(hit->seg, u0), p2 = net.point(hit->seg, std::min(u0 + 0.05f, 1.0f));
            engine.car->place(p + glm::vec3(0, 0, 1), std::atan2(p2.y - p.y, p2.x - p.x), *engine.collision, 50);
            engine.mode = Engine::Mode::drive;
            engine.carCam = std::pair(glm::vec3(-7.0f, 0.6f, 2.2f), glm::vec3(12.0f, 0, 3.0f));
        }
        char line[160];
        std::snprintf(line, sizeof line, "calle: %d semáforos cerca de (%.1f, %.1f, %.1f)", count, double(centre.x),
                      double(centre.y), double(centre.z));
        report(line);
    }
    load(run);
    frames(run, 240);
    const LightFlares& flares = engine.effects->flares;
    // Waits up to 60 more frames for a moment when both blink states are on, so that the capture
    // shows those flares lit; after that it goes on regardless.
    for (int i = 0; i < 60 && !(flares.blink[0] && flares.blink[2]); ++i) run.frame(kStep);
    capture(run, base, "calle");
    measure(run, options, "Calle");
    return 0;
}

// Three parked cops behind the player's car with their light bars on, seen from beside the car.
int runPursuit(WindowlessRun& run, const Options& options, const std::optional<std::string>& base) {
    Engine& engine = *run.engine;
    engine.loadCar();
    if (!engine.car || !engine.ai || !engine.aiRenderer) {
        warn("sin coche o sin IA");
        return 1;
    }
    Car& car = *engine.car;
    // Three numbers are the position and an optional fourth is the yaw in degrees, 0 when left
    // out. With fewer than three the car stays where loadCar put it.
    if (const auto& c = options.camNumbers; c.size() >= 3)
        car.place({c[0], c[1], c[2]}, (c.size() > 3 ? c[3] : 0) * kDegrees, *engine.collision, 50);
    engine.mode = Engine::Mode::drive;

    AIModelLibrary& models = engine.ai->models;
    models.preload({"COPMIDSIZE"});
    std::shared_ptr<const AIModel> model = models.model("COPMIDSIZE");
    // The model is polled, with a short sleep between tries, until it arrives, is marked as failed
    // or 30 s of real time have gone by. No frames are run meanwhile, so the scene's time stands
    // still.
    for (const double start = platform::mediaTime(); !model && !models.failed("COPMIDSIZE") &&
                                                     platform::mediaTime() - start < 30;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        model = models.model("COPMIDSIZE");
    }
    if (!model) {
        warn("sin modelo de policía");
        return 1;
    }
    // The car's axes on the ground: side is forward turned a quarter turn anticlockwise. At yaw 0
    // they are (1, 0) and (0, 1), so the first offset puts a cop 9 m behind the car and 1.6 m to
    // its left.
    const glm::vec2 forward(std::cos(car.yaw), std::sin(car.yaw)), side(-forward.y, forward.x);
    const std::array<glm::vec2, 3> offsets{glm::vec2(-9, 1.6f), glm::vec2(-16, -1.8f), glm::vec2(-24, 1.2f)};
    std::vector<std::shared_ptr<AIVehicle>> cops;
    for (size_t i = 0; i < offsets.size(); ++i) {
        auto cop = std::make_shared<AIVehicle>(900 + int64_t(i), AIVehicle::Kind::cop, model, "copmidsize");
        const glm::vec2 at = glm::vec2(car.position) + offsets[i].x * forward + offsets[i].y * side;
        // Looks for the ground from 2 m above the car's height; where none is found the cop takes
        // the car's own height.
        const auto ground = engine.collision->ground(at.x, at.y, car.position.z + 2, 2.5f);
        cop->pos = glm::vec3(at, ground ? ground->z : car.position.z);
        cop->yaw = car.yaw;
        cop->lights = true;
        cop->mode = AIVehicle::Mode::parked;
        cops.push_back(cop);
    }
    // The cops go to the AI renderer's extra vehicles and are not added to engine.ai here.
    for (const auto& cop : cops) engine.aiRenderer->extraVehicles.push_back(cop);
    engine.carCam = std::pair(glm::vec3(5.5f, -2.2f, 1.7f), glm::vec3(-14.0f, 0.5f, 1.0f));
    load(run);
    frames(run, 90);
    capture(run, base, "persecucion");
    measure(run, options, "Persecución");
    return 0;
}

}  // namespace
}  // namespace fxtestmode

int runFxTest(const Options& options, const std::string& kind) {
    using namespace fxtestmode;
    // Handled before the engine start below, because this kind starts a run of its own that needs
    // just the data.
    if (kind == "stats") return runStats(options);
    // The pursuit places the car from --cam's first three numbers, the others only the view.
    Options placing = options;
    // Set on a copy: the scenes are still given the caller's options.
    placing.camStarts = kind == "pursuit";
    const std::unique_ptr<WindowlessRun> run = WindowlessRun::start(placing, WindowlessRun::Needs::engine);
    if (!run) return 1;
    if (!run->engine->effects) {
        warn("efectos no disponibles (falta effects.json o SORVANNE_FX=0)");
        return 1;
    }
    if (kind != "street" && kind != "burnout" && kind != "pursuit") {
        warn("--fx-test: burnout | street | pursuit | stats");
        return 1;
    }
    const std::optional<std::string> base = WindowlessRun::captureBase(options);
    if (kind == "burnout") return runBurnout(*run, options, base);
    if (kind == "pursuit") return runPursuit(*run, options, base);
    // The check above let three kinds through, and two have returned, so this is the street.
    return runStreet(*run, options, base);
}

}  // namespace sorvanne

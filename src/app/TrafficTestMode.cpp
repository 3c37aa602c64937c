/*
 * Runs a windowless, fixed-step drive of one car through the AI traffic and police, then reports
 * what the simulation counted. The run first gathers a rig, a car and a driver, loads with no
 * simulated time, then repeats drive, camera and frame for the requested seconds. The AI world is
 * the shared state: the driver steps against it, the loop watches its police for changes, and the
 * closing text and JSON read its statistics. The helpers above the entry point only format text,
 * place the camera or check the start data.
 */
#include "app/TrafficTestMode.h"

#include "ai/AIModel.h"
#include "ai/AIOptions.h"
#include "ai/AIRenderer.h"
#include "ai/AITestDriver.h"
#include "ai/AIWorld.h"
#include "ai/PoliceManager.h"
#include "app/CrashTestRig.h"
#include "core/DecimalText.h"
#include "core/GameData.h"
#include "app/Options.h"
#include "app/RunReport.h"
#include "app/SeatedTestDriver.h"
#include "app/WindowlessRun.h"
#include "core/Percentile.h"
#include "core/Warn.h"
#include "engine/Engine.h"
#include "platform/Dispatch.h"
#include "platform/Paths.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <glm/geometric.hpp>
#include <nlohmann/json.hpp>
#include <set>

namespace sorvanne {
namespace {

constexpr const char* kTestCar = "BMWM3GTRE46";
// The frame count (seconds × 60) and the printed times (k / 60.0) assume this same step, so
// changing it alone would make the durations and log times wrong.
constexpr float kTestStep = 1.0f / 60.0f;

// Names come out in the set's sorted order, so equal sets print alike; {"a", "b"} gives "a, b" and
// an empty set gives an empty string.
std::string joined(const std::set<std::string>& names) {
    std::string text;
    for (const std::string& n : names) text += (text.empty() ? "" : ", ") + n;
    return text;
}

// Cops in another role are left out, so this can be lower than the number of active cops.
int copsInPursuit(const AIWorld& world) {
    return int(std::count_if(world.vehicles.begin(), world.vehicles.end(), [](const auto& v) {
        return v->isCop() && v->copRole == AIVehicle::CopRole::pursuit;
    }));
}

// Behind the test car, looking along its heading.
void followWithCamera(Engine& engine, const AIVehicle& car) {
    // The offset is taken against the heading: with yaw 0 the camera sits 9 units back along x and
    // 3.6 above the car.
    engine.camPos = car.pos + glm::vec3(-9 * std::cos(car.yaw), -9 * std::sin(car.yaw), 3.6f);
    engine.yaw = car.yaw;
    engine.pitch = -0.17f;
}

// Prints one line: the police state first, then an entry for each cop, whatever its role. Vehicles
// that aren't cops are skipped.
void debugLine(const AIWorld& world, const AIVehicle& car, int k) {
    const PoliceManager& police = *world.police;
    std::string line;
    char part[160];
    // Speeds are multiplied by 3.6, so 20 prints as 72. snprintf cuts a piece that outgrows the
    // buffer instead of overrunning it; the whole line lives in a string and can grow with the
    // number of cops.
    std::snprintf(part, sizeof part, "[%.0f s] jugador v=%.0f · %s · visto hace %.1f s · evasión %.2f · ", k / 60.0,
                  double(car.speed) * 3.6, PoliceManager::stateName(police.state), double(police.timeSinceSeen),
                  double(police.evade));
    line = part;
    bool first = true;
    for (const auto& v : world.vehicles) {
        if (!v->isCop()) continue;
        // d is the straight-line distance including height, and z is the height difference alone,
        // positive when the cop is above the car. Together they tell a cop on another level from
        // one beside the car.
        std::snprintf(part, sizeof part, "%s%s/%s d=%.0f v=%.0f z=%.1f", first ? "" : " | ", AIVehicle::name(v->copRole),
                      AIVehicle::name(v->mode), double(glm::length(v->pos - car.pos)), double(v->speed) * 3.6,
                      double(v->pos.z - car.pos.z));
        line += part;
        first = false;
    }
    std::printf("%s\n", line.c_str());
}

// Lists the segments with the highest wall counts, at most 12, from a copy so that the world's own
// counts stay as they are.
void wallReport(const AIWorld& world) {
    std::vector<std::pair<int, int64_t>> segs(world.wallSegs.begin(), world.wallSegs.end());
    // A stable sort leaves segments with equal counts in the order the world's container gave
    // them.
    std::stable_sort(segs.begin(), segs.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    if (segs.size() > 12) segs.resize(12);
    for (const auto& [seg, count] : segs) {
        const glm::vec3 p = world.net.point(seg, 0.5f);
        std::printf("  muros en seg %d (%d veces) flags %d en (%.0f, %.0f, %.1f)\n", seg, int(count),
                    world.net.segs[size_t(seg)].flags, double(p.x), double(p.y), double(p.z));
    }
}

// Why the data gives no place to start from (the safehouse zone's respawn point); empty when it does.
std::string missingStart(const GameData& data) {
    // Only the first zone of this type is examined; a later one with a good respawn point does not
    // make up for it.
    const auto safehouse = std::find_if(data.zones.begin(), data.zones.end(),
                                        [](const Zone& zone) { return zone.zoneType == "safehouse"; });
    // Each reason starts with a colon because the caller appends it straight to the path of
    // zones.json.
    if (safehouse == data.zones.end()) return ": «zones» no tiene la zona «safehouse»";
    if (!safehouse->respawn) return ": la zona «safehouse» no tiene «respawn»";
    if (safehouse->respawn->position.size() != 3) return ": la zona «safehouse» tiene un «respawn.position» sin 3 números";
    return {};
}

}  // namespace

int runTrafficTest(const Options& options, double seconds) {
    // The report goes beside the picture under its base name: a .json picture would be overwritten.
    if (options.screenshot) {
        std::string extension = std::filesystem::path(*options.screenshot).extension().string();
        // Lower-casing makes "shot.JSON" count as .json too. The unsigned char parameter matters,
        // since std::tolower is undefined for negative char values.
        std::transform(extension.begin(), extension.end(), extension.begin(),
                       [](unsigned char c) { return char(std::tolower(c)); });
        if (extension == ".json") {
            warn("Prueba de tráfico: la captura " + *options.screenshot + " sería el informe JSON; da una ruta .png");
            return 1;
        }
    }

    // The references below point into the rig, so it has to stay alive until the report is
    // written.
    const auto rig = CrashTestRig::make(options, CrashTestRig::Needs::ai);
    if (!rig) return 1;
    Engine& engine = rig->engine();
    AIWorld& world = *rig->ai;
    const auto [width, height] = options.size;

    // Without the model there is no car to drive, so the run ends with status 1; the messages tell
    // a file that failed to load from one that was merely late.
    const auto model = rig->awaitModel(kTestCar, 60);
    if (!model) {
        if (world.models.failed(kTestCar))
            warn(std::string("Prueba de tráfico: no se pudo leer cars/") + kTestCar + ".glb");
        else
            warn(std::string("Prueba de tráfico: el modelo ") + kTestCar + " no estuvo listo en 60 s");
        warn("no hay carretera cerca del punto de partida");
        return 1;
    }
    // Bad start data only warns, and the run goes on from the rig's start position. With a camera
    // given in the options the zone data isn't checked at all.
    if (!options.camera)
        if (const std::string missing = missingStart(*engine.data); !missing.empty())
            warn("Prueba de tráfico: " + (engine.data->root / "zones.json").string() + missing + "; se parte de (" +
                 decimalText(rig->start.x) + ", " + decimalText(rig->start.y) + ", " + decimalText(rig->start.z) + ")");
    const auto car = rig->testCar(model);
    if (!car) return 1;

    AITestDriver driver(car, float(seconds), AIOptions::testPlan(options.arguments));
    // Not used by name again, but it must stay a named local: it lasts until the function returns
    // and is destroyed before the driver it refers to.
    const SeatedTestDriver seated(engine, driver);

    std::printf("Prueba de tráfico: %s s desde (%d, %d) · %d×%d\n", decimalText(seconds).c_str(), int(car->pos.x),
                int(car->pos.y), width, height);

    // Warm-up: no simulated time passes, so every run starts the same.
    const double loadStart = platform::mediaTime();
    followWithCamera(engine, *car);
    // Running out of loading time is not fatal; the test continues with the models that are ready.
    if (!rig->load(120)) warn("aviso: tiempo de carga agotado (modelos de IA)");
    std::printf("Carga: %.2f s · %d modelos de IA listos\n", platform::mediaTime() - loadStart,
                world.models.readyCount());

    // A part of a frame is dropped: 2.51 s is 150.6 steps and becomes 150.
    const int frames = WindowlessRun::frameCount(std::trunc(seconds * 60));
    std::vector<std::pair<int, std::string>> captures;
    if (rig->base) {
        // For 10 s, or 600 frames, the captures fall on frames 180, 360 and 599. The last is
        // frames - 1 because the loop never reaches k == frames. Reading the screenshot path here
        // relies on the rig having a base name only when a screenshot was asked for.
        captures = {{frames * 30 / 100, *rig->base + "-30.png"},
                    {frames * 60 / 100, *rig->base + "-60.png"},
                    {frames - 1, *options.screenshot}};
    }

    const bool debug = platform::environment("SORVANNE_DEBUG_AI").has_value();
    std::vector<std::string> pursuitLog;
    // Starting from the present state means the log holds changes only, not the state the run
    // began in.
    PoliceManager::State lastState = world.police->state;
    bool controlShot = false;  // the first roadblock near the car, once per run
    for (int k = 0; k < frames; ++k) {
        // The order matters: the camera is placed from the car's position after the driver's step,
        // so the frame doesn't show it from a stale viewpoint.
        driver.step(world, kTestStep);
        followWithCamera(engine, *car);
        rig->frame(kTestStep);

        const PoliceManager& police = *world.police;
        // Checked after the frame, once per frame, so a state entered and left within a single
        // frame goes unlogged. A change seen at k = 90 is logged as "1.5 s".
        if (police.state != lastState) {
            char line[128];
            std::snprintf(line, sizeof line, "%.1f s: %s (calor %.2f, %d policías)", k / 60.0,
                          PoliceManager::stateName(police.state), double(police.heat), copsInPursuit(world));
            pursuitLog.push_back(line);
            lastState = police.state;
        }
        // Every 120 frames is every 2 simulated seconds, beginning with frame 0.
        if (debug && k % 120 == 0) debugLine(world, *car, k);
        if (!controlShot && police.roadblock && driver.near(police.roadblock->center)) {
            rig->shot("control");
            controlShot = true;
        }
        for (const auto& [frame, path] : captures)
            if (frame == k) {
                rig->run->capture(path);
                break;
            }
    }

    const AIStats& s = world.stats;
    std::printf("— Resultado ——————————————————————————————\n");
    std::printf("Tráfico: %d aparecidos, %d borrados, máx. %d a la vez · activos al final %d (patrones: %s)\n",
                int(s.trafficSpawned), int(s.trafficDespawned), int(s.maxTrafficActive),
                world.count(AIVehicle::Kind::traffic), joined(s.patternsUsed).c_str());
    std::printf("Policía: %d aparecidos, máx. %d a la vez · persecuciones %d · evadido %d · arrestos %d · calor máx. "
                "%.2f · controles %d (esquivados %d, pinchos %d)\n",
                int(s.copsSpawned), int(s.maxCopsActive), int(s.pursuitsStarted), int(s.evaded), int(s.busted),
                double(s.maxHeat), int(s.roadblocks), int(s.roadblocksDodged), int(s.spikesHit));
    // With no lane frames this gives 0 rather than dividing by zero, so 0.00 % can also mean
    // nothing was measured. With 2000 lane frames and 5 off the ground it gives 99.75.
    const double onGround =
        s.laneFrames > 0 ? 100.0 * double(s.laneFrames - s.offGroundFrames) / double(s.laneFrames) : 0.0;
    std::printf("Carril: %d coche·fotogramas · sobre el suelo %.2f %% · saltos laterales %d · cruces de muro %d · "
                "solapes entre IA %d · golpes del jugador: %d tráfico, %d policía\n",
                int(s.laneFrames), onGround, int(s.laneSnaps), int(s.wallCrossings), int(s.aiOverlaps),
                int(s.playerHitsTraffic), int(s.playerHitsCops));
    std::printf("Modelos usados: %s\n", joined(s.modelsUsed).c_str());
    for (const std::string& line : pursuitLog) std::printf("  persecución · %s\n", line.c_str());
    if (debug) wallReport(world);
    printPerformance(width, height, {{"GPU", rig->gpu}, {"CPU", rig->cpu}},
                     std::to_string(engine.renderer->lastDrawCalls) + " llamadas (IA " +
                         std::to_string(engine.aiRenderer->drawCalls()) + ")");

    // The simulated results never change the exit status: collisions or wall crossings are
    // reported, not judged. Without a base name the printed text is the whole result.
    if (!rig->base) return 0;
    // Counts go in raw, so the on-ground percentage has to be worked out from laneFrames and
    // offGroundFrames. The name sets become JSON arrays.
    const nlohmann::json report = {
        {"seconds", seconds},
        {"trafficSpawned", s.trafficSpawned},
        {"trafficDespawned", s.trafficDespawned},
        {"maxTraffic", s.maxTrafficActive},
        {"copsSpawned", s.copsSpawned},
        {"maxCops", s.maxCopsActive},
        {"pursuitsStarted", s.pursuitsStarted},
        {"evaded", s.evaded},
        {"busted", s.busted},
        {"maxHeat", s.maxHeat},
        {"roadblocks", s.roadblocks},
        {"laneFrames", s.laneFrames},
        {"offGroundFrames", s.offGroundFrames},
        {"laneSnaps", s.laneSnaps},
        {"wallCrossings", s.wallCrossings},
        {"aiOverlaps", s.aiOverlaps},
        {"playerHitsTraffic", s.playerHitsTraffic},
        {"playerHitsCops", s.playerHitsCops},
        {"gpuMedianMs", pct(rig->gpu, 0.5)},
        {"gpuP95Ms", pct(rig->gpu, 0.95)},
        {"cpuMedianMs", pct(rig->cpu, 0.5)},
        {"cpuP95Ms", pct(rig->cpu, 0.95)},
        {"patterns", s.patternsUsed},
        {"models", s.modelsUsed},
        {"pursuitLog", pursuitLog},
    };
    // A report that can't be written fails the run even though the simulation finished.
    return writeReport(report, *rig->base + ".json") ? 0 : 1;
}

}  // namespace sorvanne

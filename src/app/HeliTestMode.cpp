/*
 * Drives a scripted car through the city for a set simulated time, brings the police helicopter
 * into the chase and measures how it follows. runHeliTest checks what the run needs, sets the heat
 * and the spawn flag, then steps the driver, the camera and the rig once per frame, in that order.
 * Frames that have a helicopter feed Counters, which become log lines, a printed summary and a
 * JSON report. The helicopter manager, the police and the car belong to the simulated world, so
 * the loop reads their state again after each frame.
 */
#include "app/HeliTestMode.h"

#include "ai/AIModel.h"
#include "ai/AIOptions.h"
#include "ai/AITestDriver.h"
#include "ai/AIWorld.h"
#include "ai/PoliceHeli.h"
#include "ai/PoliceManager.h"
#include "app/CrashTestRig.h"
#include "core/DecimalText.h"
#include "app/Options.h"
#include "app/RunReport.h"
#include "app/SeatedTestDriver.h"
#include "app/WindowlessRun.h"
#include "core/Percentile.h"
#include "core/Warn.h"
#include "engine/Engine.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <glm/geometric.hpp>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace sorvanne {
namespace {
namespace helitest {

constexpr const char* kCar = "BMWM3GTRE46";
constexpr float kStep = 1.0f / 60.0f;
constexpr double kModelWait = 60;  // s
constexpr double kLoadWait = 120;  // s
constexpr int kPursuitFrame = 31;  // half a second in
constexpr int kLogEvery = 120;     // frames: two seconds

// There is no default case, so a new mode needs its own line here; a value outside these three
// yields an empty name.
const char* modeName(PoliceHeli::Mode m) {
    switch (m) {
    case PoliceHeli::Mode::straightLine: return "straightLine";
    case PoliceHeli::Mode::search: return "search";
    case PoliceHeli::Mode::exit: return "exit";
    }
    return "";
}

// Behind the car, turned toward the helicopter when there is one.
void aimCamera(Engine& engine, const AIVehicle& car, const PoliceHeli* heli) {
    engine.camPos = car.pos - 11.0f * glm::vec3(std::cos(car.yaw), std::sin(car.yaw), 0.0f);
    // The offset above is flat, so the height is set separately; without this the camera would sit
    // level with the car.
    engine.camPos.z = car.pos.z + 4.5f;
    if (heli) {
        const glm::vec3 v = glm::normalize(heli->pos - engine.camPos);
        engine.yaw = std::atan2(v.y, v.x);
        // Rounding can leave v.z slightly above 1, where asin gives NaN, hence the inner clamp.
        // The outer one, in radians, limits the view to about 17° down and 52° up.
        engine.pitch = std::clamp(std::asin(std::clamp(v.z, -1.0f, 1.0f)), -0.3f, 0.9f);
    } else {
        engine.yaw = car.yaw;
        engine.pitch = -0.15f;
    }
}

struct Counters {
    int heliFrames = 0;
    int sightFrames = 0;
    // Starts far above real distances so that the first sample replaces it.
    float distanceMin = 1e9f;
    float distanceMax = 0;
    float distanceSum = 0;
    std::vector<std::string> log;
};

}  // namespace helitest
}  // namespace

int runHeliTest(const Options& options, double seconds) {
    using namespace helitest;
    const auto rig = CrashTestRig::make(options);
    if (!rig) return 1;
    Engine& engine = rig->engine();
    AIWorld& world = *rig->ai;
    if (!world.heli) {
        warn("sin helicóptero (--no-heli)");
        return 1;
    }
    HeliManager& helis = *world.heli;
    PoliceManager& police = *world.police;
    // The test starts the police at the heat asked for, as given; 5 is its own start.
    police.heat = AIOptions::heat(options.arguments).value_or(5.0f);
    // Set before the first frame so the whole run is played with it.
    helis.forceSpawn = true;

    // The chase starts at the first safehouse, else where the camera starts.
    glm::vec3 start = engine.camPos;
    if (const auto respawn = Engine::safehouseRespawn(*engine.data)) start = respawn->first;
    // The model library has told what it could not build; the run just cannot start.
    const auto model = rig->pollModel(kCar, kModelWait, 20);
    if (!model) return 1;
    const auto car = AITestDriver::roadCar(world, model, start);
    if (!car) return 1;

    // Declared before the object that refers to it, so it is destroyed after it.
    AITestDriver driver(car, float(seconds), "run");
    const SeatedTestDriver seated(engine, driver);

    engine.camPos = car->pos;
    rig->load(kLoadWait);

    Counters c;
    // Partial frames are dropped: 2.51 s is 150.6 frames, passed on as 150.
    const int frames = WindowlessRun::frameCount(std::trunc(seconds * 60));
    for (int q = 0; q < frames; ++q) {
        driver.step(world, helitest::kStep);
        if (q == kPursuitFrame) police.forcePursuit();
        aimCamera(engine, *car, helis.heli ? &*helis.heli : nullptr);
        rig->frame(helitest::kStep);
        // Frames without a helicopter are left out of the counts, so the mean and the sight
        // percentage are over flown time.
        if (!helis.heli) continue;

        const PoliceHeli& heli = *helis.heli;
        ++c.heliFrames;
        if (heli.seesPlayer) ++c.sightFrames;
        const float d = glm::length(heli.pos - car->pos);
        c.distanceMin = std::min(c.distanceMin, d);
        c.distanceMax = std::max(c.distanceMax, d);
        c.distanceSum += d;
        // The clock is the run's own frame, so a helicopter that appears at frame 130 is first
        // logged at frame 240, as 4 s.
        if (q % kLogEvery == 0) {
            char line[256];
            std::snprintf(line, sizeof line,
                          "%.0f s: modo %s · %.0f m del jugador · altura %.0f m sobre él · ve %s · combustible %.0f s · "
                          "calor %.2f · %s",
                          q / 60.0, modeName(heli.mode), double(d), double(heli.pos.z - car->pos.z),
                          heli.seesPlayer ? "sí" : "no", double(heli.fuel), double(police.heat),
                          PoliceManager::stateName(police.state));
            c.log.emplace_back(line);
        }
        // These count flown frames: the captures come after 4 s and 15 s of flight, however late
        // it began.
        if (c.heliFrames == 240 || c.heliFrames == 900) rig->shot("heli-" + std::to_string(c.heliFrames / 60) + "s");
    }
    rig->shot("heli-final");

    // The manager's entries come first and the periodic ones after them, so the list is not in
    // time order.
    std::vector<std::string> log = helis.log;
    log.insert(log.end(), c.log.begin(), c.log.end());
    for (const std::string& line : log) std::printf("  %s\n", line.c_str());

    const bool flew = c.heliFrames > 0;
    nlohmann::json report = {
        {"seconds", seconds},
        {"spawned", helis.spawnedCount},
        {"heliSeconds", c.heliFrames / 60.0},
        {"distanceMin", decimalValue(c.distanceMin)},
        {"distanceMax", decimalValue(c.distanceMax)},
        {"pursuitState", PoliceManager::stateName(police.state)},
        {"costToState", police.costToState},
        {"gpuMedianMs", pct(rig->gpu, 0.5)},
        {"cpuMedianMs", pct(rig->cpu, 0.5)},
    };
    // Guards the divisions: 300 sighted frames of 1200 flown give 25, while no flight gives 0.
    if (flew) {
        report["lineOfSightPct"] = c.sightFrames * 100.0 / c.heliFrames;
        report["distanceMean"] = decimalValue(c.distanceSum / float(c.heliFrames));
    } else {
        report["lineOfSightPct"] = 0;
        report["distanceMean"] = 0;
    }
    std::string summary;
    // The library keeps keys sorted, so the summary is alphabetical. Strings are taken raw because
    // dump would quote them.
    for (const auto& [key, value] : report.items())
        summary += (summary.empty() ? "" : " · ") + key + "=" + (value.is_string() ? value.get<std::string>() : value.dump());
    std::printf("— helicóptero: %s\n", summary.c_str());
    std::fflush(stdout);
    // Added after the summary is built, which keeps the long list out of that line.
    report["log"] = log;

    if (!rig->base) return 0;
    return writeReport(report, *rig->base + "-heli.json") ? 0 : 1;
}

}  // namespace sorvanne

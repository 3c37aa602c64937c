/*
 * Steps a windowless engine through a new career and reports what the minimap's input holds, first
 * in free roam and then in a forced pursuit. Set-up runs in a fixed order: the UI, the garage, the
 * career, then the wait for the AI's models. After that come frames that add no time, two seconds
 * of roaming and four of pursuit. Both phases read the HUD input once, print counts from that copy
 * and then save captures. The counts are for reading: the exit status does not depend on them.
 */
#include "app/RadarTestMode.h"

#include "ai/AIModelLibrary.h"
#include "ai/AIWorld.h"
#include "ai/PoliceManager.h"
#include "app/WindowlessRun.h"
#include "career/Career.h"
#include "core/Warn.h"
#include "engine/Engine.h"
#include "frontend/FEUI.h"
#include "frontend/HudInput.h"
#include "frontend/MapIcons.h"
#include "garage/GarageSystem.h"
#include "platform/gpu/Texture.h"

#include <algorithm>
#include <cstdio>
#include <map>

namespace sorvanne {
namespace {
namespace radartest {

constexpr float kRadarStep = 1.0f / 60.0f;
// At kRadarStep, 120 frames make 2 s and 240 make 4 s. The settle frames run with a step of 0, so
// they add no time to the game.
constexpr int kSettleFrames = 240, kFreeRoamFrames = 120, kPursuitFrames = 240, kBetweenShots = 3;
constexpr double kModelWait = 60;  // s
constexpr const char* kDefaultBase = "/tmp/radar";

// The kinds as the minimap's enumeration names them.
const char* kindName(HudIconKind kind) {
    switch (kind) {
    case HudIconKind::safehouse: return "safehouse";
    case HudIconKind::carLot: return "carLot";
    case HudIconKind::shop: return "shop";
    case HudIconKind::sprint: return "sprint";
    case HudIconKind::circuit: return "circuit";
    case HudIconKind::drag: return "drag";
    case HudIconKind::knockout: return "knockout";
    case HudIconKind::tollbooth: return "tollbooth";
    case HudIconKind::speedtrapRace: return "speedtrapRace";
    case HudIconKind::rival: return "rival";
    case HudIconKind::speedCam: return "speedCam";
    case HudIconKind::pursuitBreaker: return "pursuitBreaker";
    case HudIconKind::hidingSpot: return "hidingSpot";
    }
    // The switch has no default, so a compiler can warn when a new kind is left out; a value that
    // matches no case ends here.
    return "?";
}

void frames(WindowlessRun& run, int count, float dt) {
    for (int i = 0; i < count; ++i) run.frame(dt);
}

}  // namespace radartest
}  // namespace

// The map supplies the order by name and starts a new name at zero. Icons sprint, carLot, sprint
// give "carLot 1, sprint 2"; an empty list gives an empty string.
std::string RadarTest::kindCounts(const std::vector<HudIcon>& icons) {
    std::map<std::string, int> counts;
    for (const HudIcon& icon : icons) ++counts[radartest::kindName(icon.kind)];
    std::string text;
    for (const auto& [name, count] : counts) text += (text.empty() ? "" : ", ") + name + " " + std::to_string(count);
    return text;
}

std::unique_ptr<WindowlessRun> RadarTest::start(const Options& options) {
    // The scaffold says which of the GPU, the data and the engine is missing, in the prologue test's words.
    std::unique_ptr<WindowlessRun> run = WindowlessRun::start(
        options, WindowlessRun::Needs::engine, {.noData = "No encuentro datos:", .engine = "motor", .reasons = false});
    if (run) run->scale = 1;  // the minimap is judged at full resolution, whatever --scale asks of the game
    return run;
}

int runRadarTest(const Options& options) {
    using namespace radartest;
    // Line buffering sends out each finished line even when the output is a pipe or a file.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const std::unique_ptr<WindowlessRun> run = RadarTest::start(options);
    if (!run) return 1;
    Engine& engine = *run->engine;
    if (const auto ui = engine.enableUI(run->target->pixelFormat())) ui->startGame();
    if (!GarageSystem::of(&engine)) engine.attachGarage();
    Career& career = Career::shared();
    // Cleared before newGame, so the setting already holds while the test career is created.
    career.persist = false;
    career.newGame(true);
    if (engine.ai) engine.ai->models.waitForBuilds(kModelWait);

    const std::string base = WindowlessRun::captureBase(options).value_or(kDefaultBase);
    frames(*run, kSettleFrames, 0);
    frames(*run, kFreeRoamFrames, kRadarStep);

    const HudInput roaming = engine.ui_hudInput();
    report("Radar en el bin " + std::to_string(career.save.currentBin) + ": " + std::to_string(roaming.icons.size()) +
           " lugares · " + RadarTest::kindCounts(roaming.icons));
    report("Policía en el radar fuera de persecución: " + std::to_string(roaming.cops.size()) + " (el original: 0)");
    run->capture(base + "-libre.png");

    // Without AI or police nothing is forced, yet the frames, counts and captures below still run.
    if (engine.ai && engine.ai->police) engine.ai->police->forcePursuit();
    frames(*run, kPursuitFrames, kRadarStep);
    const HudInput chase = engine.ui_hudInput();
    const auto traps = std::count_if(chase.icons.begin(), chase.icons.end(),
                                     [](const HudIcon& icon) { return icon.kind == HudIconKind::pursuitBreaker; });
    report("En persecución: " + std::to_string(chase.cops.size()) + " policías en el radar · " +
           std::to_string(traps) + " trampas");

    // The three captures fall 241, 244 and 247 frames after the pursuit is forced, so consecutive
    // ones lie 0.05 s apart.
    frames(*run, 1, kRadarStep);
    run->capture(base + "-persecucion.png");
    frames(*run, kBetweenShots, kRadarStep);
    run->capture(base + "-persecucion2.png");
    frames(*run, kBetweenShots, kRadarStep);
    run->capture(base + "-persecucion3.png");
    return 0;
}

}  // namespace sorvanne

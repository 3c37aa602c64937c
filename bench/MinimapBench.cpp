/*
 * Measures the two halves of the minimap's work separately: the HUD's drawing step from a ready
 * input, and the gathering of world icons from game data. Both build their synthetic world once
 * before the loop. The first changes only the player's position and heading between frames, while
 * the second repeats the same query on unchanged sources.
 */
#include "ai/AITables.h"
#include "core/GameData.h"
#include "crash/CrashData.h"
#include "crash/PursuitBreakers.h"
#include "crash/Smackables.h"
#include "frontend/MapIcons.h"
#include "race/RaceData.h"

#include "HudFixture.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>

namespace {

using namespace sorvanne;

using bench::kSampleCity;

// One minimap frame of the standard HUD in a race: 8 pursuing cops, 8 racers and 60 world icons of
// every kind around a player who drives along and turns.
void BM_MinimapFrame(benchmark::State& state) {
    bench::StandardHud standard(state);
    auto& hud = standard.hud;
    // The fixture has already marked the run as failed, so returning is enough.
    if (!hud) return;
    RaceHUDSetup setup;
    setup.eventID = "1.1.1";
    FEHud::RaceState race(setup);
    for (int i = 0; i < 8; ++i) race.blips.push_back({400.0f + 20 * float(i), 150.0f, 0});
    race.nextCheckpoint = glm::vec3(400, 300, 0);
    hud->setRace(race);
    HudInput in;
    for (int i = 0; i < 8; ++i) in.cops.push_back({{380.0f + 10 * float(i), 100}, {0, 1}, true, false});
    // The multipliers scatter the icons over an 800 by 800 area while the kinds repeat in turn;
    // icon 20 lands at (740, 260).
    for (int i = 0; i < 60; ++i)
        in.icons.push_back({HudIconKind(i % kHudIconKinds), {float(i * 37 % 800), float(i * 53 % 800)}});
    int64_t frame = 0;
    for (auto _ : state) {
        // The player moves one unit per frame from y 120 to 719 and then jumps back, passing the
        // checkpoint's y of 300 at frame 180.
        in.playerPos = glm::vec2(400, 120 + float(frame % 600));
        // One degree per frame, so a full turn takes 360 frames.
        const float yaw = float(frame % 360) * 0.0174533f;
        in.playerDir = {std::cos(yaw), std::sin(yaw)};
        hud->minimap(in);
        ++frame;
    }
}
BENCHMARK(BM_MinimapFrame)->Unit(benchmark::kMicrosecond)->Iterations(5000)->Repetitions(3);

// The world icons of a frame over 40 zones, 30 race events and 20 pursuit breakers, with the sample
// database's speed cameras: in free roam (0) and in a pursuit's cool-down (1).
void BM_MapIconsGather(benchmark::State& state) {
    const RaceDatabase db(kSampleCity / "races.json");
    std::vector<Zone> zones(40);
    const char* const types[] = {"safehouse", "carlot", "customshop", "garage"};
    for (size_t i = 0; i < zones.size(); ++i) {
        zones[i].zoneType = types[i % 4];
        zones[i].position = {float(i) * 20, 100, 0};
        // Every third zone keeps its default bin; zone 17, for example, gets bin 1.
        if (i % 3) zones[i].binIndex = int(i % 16);
    }
    std::vector<RaceEvent> events;
    for (int i = 0; i < 30; ++i) {
        // The sample events repeat until there are 30, so the database must hold at least one.
        RaceEvent e = db.events[size_t(i) % db.events.size()];
        e.engage = RaceEngage{"E", {float(i) * 25, 300, 0}, 10};
        events.push_back(std::move(e));
    }
    const CrashData crash(kSampleCity / "missing");
    SmackableField field(crash);
    PursuitBreakers breakers(crash, field);
    for (int i = 0; i < 20; ++i) {
        PursuitBreakers::Breaker b;
        b.pos = {float(i) * 30, 500, 0};
        b.triggered = i % 5 == 0;
        breakers.list.push_back(b);
    }
    std::vector<AIZone> hiding(4);
    for (AIZone& z : hiding) {
        z.type = "hidden";
        z.points = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    }
    MapIcons::Career career;
    career.bin = 15;
    career.canChallengeRival = true;
    // This points into the vector, so events must not grow from here on.
    career.nextBossRace = &events.front();
    MapIcons::Sources sources;
    sources.career = &career;
    sources.zones = &zones;
    sources.races = &db;
    sources.worldEvents = &events;
    sources.breakers = &breakers;
    sources.aiZones = &hiding;
    sources.cooldown = state.range(0) == 1;
    for (auto _ : state) benchmark::DoNotOptimize(MapIcons::gather(sources));
}
BENCHMARK(BM_MapIconsGather)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->Iterations(20000)->Repetitions(3);

}  // namespace

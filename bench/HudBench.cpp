#include "ai/AIModel.h"
#include "ai/AIWorld.h"
#include "ai/PoliceManager.h"
#include "core/Collision.h"
#include "core/GameData.h"
#include "frontend/HudInput.h"

#include "HudFixture.h"

#include <benchmark/benchmark.h>

#include <filesystem>

namespace {

using namespace sorvanne;

using bench::kSampleCity;

// One frame of the standard HUD in a four-racer circuit: features, gauges, race information, the
// leaderboard and the message line, then the package's own step.
void BM_FEHudUpdate(benchmark::State& state) {
    bench::StandardHud standard(state);
    auto& hud = standard.hud;
    if (!hud) return;
    RaceHUDSetup setup;
    setup.kind = RaceKind::circuit;
    setup.laps = 3;
    for (int i = 0; i < 4; ++i) setup.racers.push_back({"R" + std::to_string(i), i == 1, false, 30.0f - 20.0f * float(i), i + 1, 0});
    hud->setRace(FEHud::RaceState(setup));
    HudInput in;
    int64_t frame = 0;
    for (auto _ : state) {
        // Speed, revs and race time change every frame as they do in a race.
        in.speed = 20 + float(frame % 300) * 0.1f;
        in.rpm = 3000 + float(frame % 400) * 10;
        in.gear = 3 + int(frame / 200 % 3);
        FEHud::RaceState race = *hud->race();
        race.raceTime = double(frame) / 60;
        race.lapTime = race.raceTime;
        hud->setRace(race);
        hud->update(16, in, true);
        ++frame;
    }
}
BENCHMARK(BM_FEHudUpdate)->Unit(benchmark::kMicrosecond)->Iterations(2000)->Repetitions(3);

// The HUD input of a pursuit: 20 traffic cars and 4 pursuing cops in the sample city's AI world.
void BM_HudInputBuild(benchmark::State& state) {
    GameData data(kSampleCity);
    CollisionWorld collision(data.root);
    auto world = AIWorld::create(nullptr, data, nullptr, collision);
    if (!world) {
        state.SkipWithError("no AI world");
        return;
    }
    auto model = std::make_shared<AIModel>();
    for (int i = 0; i < 24; ++i) {
        const bool cop = i >= 20;
        auto v = std::make_shared<AIVehicle>(++world->nextID, cop ? AIVehicle::Kind::cop : AIVehicle::Kind::traffic, model,
                                             cop ? "copmidsize" : "box");
        v->pos = glm::vec3(float(i) * 12, 0, 0);
        if (cop) v->copRole = AIVehicle::CopRole::pursuit;
        world->vehicles.push_back(v);
    }
    world->police->state = PoliceManager::State::chase;
    world->police->bustTimer = 1;
    HudInput::Sources sources;
    sources.ai = world.get();
    for (auto _ : state) benchmark::DoNotOptimize(HudInput::build(sources));
}
BENCHMARK(BM_HudInputBuild)->Unit(benchmark::kMicrosecond)->Iterations(20000)->Repetitions(3);

}  // namespace

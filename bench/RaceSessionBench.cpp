#include "ai/RoadNet.h"
#include "core/Collision.h"
#include "core/GameData.h"
#include "physics/PhysicsFile.h"
#include "race/RaceSystem.h"
#include "split/NullRaceHUD.h"
#include "vehicle/Car.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace sorvanne;

const fs::path kSessionCity = fs::path(SORVANNE_SAMPLE_DIR) / "map-data" / "SLUS-24680";

// Takes every call and shows nothing, so the feed's own work is measured.
class SilentHUD : public NullRaceHUD {
public:
    void setRacers(const std::vector<RaceHUDRacer>& racers) override { benchmark::DoNotOptimize(racers.data()); }
    void setRacerBlips(const std::vector<glm::vec3>& blips) override { benchmark::DoNotOptimize(blips.data()); }
};

// A script that hears everything and does nothing, so the race's side of scripting is measured.
class IdleScript : public RaceScript {
public:
    void enter(const std::string& next) override { state_ = next; }
    void send(const std::string&) override {}
    void update(float dt, std::optional<glm::vec3> playerPos) override {
        benchmark::DoNotOptimize(dt);
        benchmark::DoNotOptimize(playerPos);
    }
    std::string state() const override { return state_; }

private:
    std::string state_;
};

// One frame of a running sample sprint with seven opponents and the player: drivers, car physics
// on the city's collision, contacts, tracking, the rules, an idle script, the HUD feed and the
// cars handed over for drawing.
// The race starts over every 600 frames, outside the timing, so it never runs out.
void BM_RaceSessionFrameEight(benchmark::State& state) {
    const GameData data(kSessionCity);
    RoadNet net(kSessionCity / "roads.json");
    CollisionWorld collision(kSessionCity);
    const auto physics = PhysicsFile::load(kSessionCity);
    const std::optional<VehicleSpecs> specs = physics ? physics->specs("bmwm3gtre46") : std::nullopt;
    if (!specs) throw std::runtime_error("the sample data has no physics record for bmwm3gtre46");
    const auto makeCar = [&specs] {
        auto car = std::make_shared<Car>();
        car->specs = specs;
        car->bodyHalf = {2.25f, 0.9f, 0.65f};
        car->halfLength = 2.25f;
        car->halfWidth = 0.9f;
        return car;
    };

    PlugList<std::vector<SceneCar>> extraCars;
    PlugList<DriverFilter> driverFilters;
    const std::shared_ptr<Car> player = makeCar();
    RaceSystem::Host host;
    host.data = &data;
    host.roads = &net;
    host.ground = &collision;
    host.playerCar = [&player] { return player; };
    host.extraCars = &extraCars;
    host.driverFilters = &driverFilters;
    host.cars.preset = [](const std::string&) { return std::optional<CarPreset>(); };
    host.cars.hasModel = [](const std::string&) { return false; };
    host.cars.hasSpecs = [](const std::string&) { return true; };
    host.cars.build = [&makeCar](const std::string&, glm::vec3, const std::optional<CarPreset>&) { return makeCar(); };
    host.makeScript = [](const std::string&, RaceScriptActions) { return std::make_unique<IdleScript>(); };
    RaceSystem system(host, std::make_shared<const RaceDatabase>(kSessionCity / "races.json"));
    system.log = [](const std::string&) {};
    system.playerHUDs = std::vector<std::shared_ptr<RaceHUD>>{std::make_shared<SilentHUD>()};

    const RaceEvent* sample = system.db->event("SPRINT_AVENIDA");
    if (!sample) throw std::runtime_error("the sample data has no SPRINT_AVENIDA");
    RaceEvent event = *sample;
    event.barriers.clear();
    event.doCountdown = false;
    event.opponents.assign(7, RaceOpponent{"opponent", std::nullopt, std::nullopt, std::nullopt, 80.0f, 0.5f, false});

    std::shared_ptr<RaceSession> session;
    int frame = 0;
    for (auto _ : state) {
        if (frame++ % 600 == 0) {
            state.PauseTiming();
            if (session) session->abandon();
            session = system.start(event, RaceContext::test, std::nullopt, {}, nullptr);
            if (!session || session->racers.size() != 8 || !session->script)
                throw std::runtime_error("the race did not start with 8 racers and its script");
            state.ResumeTiming();
        }
        session->update(1.0f / 60);
    }
    state.counters["racers"] = double(session ? session->racers.size() : 0);
}
BENCHMARK(BM_RaceSessionFrameEight)->Unit(benchmark::kMicrosecond);

}  // namespace

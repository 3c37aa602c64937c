#pragma once

// A race system over a small AI world on flat ground: a straight two-lane road along +x, physics
// cars built without models, a recording HUD for the player and the engine's plug-in points kept
// here. The event is a sprint from x = 10 to x = 990 with three opponents.

#include "ai/AITesting.h"
#include "ai/PoliceManager.h"
#include "physics/TestSpecs.h"
#include "race/RaceSystem.h"
#include "race/RecordingRaceHUD.h"
#include "vehicle/Car.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sorvanne::test {

// A physics car with a body and no model.
inline std::shared_ptr<Car> raceTestCar() {
    auto car = std::make_shared<Car>();
    car->specs = testSpecs();
    car->bodyHalf = {2.25f, 0.9f, 0.65f};
    car->halfLength = 2.25f;
    car->halfWidth = 0.9f;
    return car;
}

inline RaceMarker raceMarkerAt(float x, float y = 0) {
    RaceMarker m;
    m.pos = {x, y, 0};
    return m;
}

struct RaceSessionRig {
    AIConfigScope config;
    SmallAIWorld ai{straightRoad(-100, 1100)};
    std::shared_ptr<Car> playerCar = raceTestCar();
    PlugList<DriverFilter> driverFilters;
    PlugList<std::vector<SceneCar>> extraCars;
    std::vector<float> fades;
    std::vector<std::string> log;
    std::vector<std::string> built;  // car keys the opponents asked for
    std::shared_ptr<RecordingRaceHUD> hud = std::make_shared<RecordingRaceHUD>();
    RaceSystem system{host(), std::make_shared<const RaceDatabase>(RaceDatabase::decode(
                                  R"({"events":[],"bins":[],"milestones":[],
            "barrierGroups":{"G":{"hash":"00","driveThrough":false,"lines":[[0,20,5,20],[5,20,5,25]]}}})"))};
    RaceEvent event;
    std::vector<RaceOutcome> outcomes;

    RaceSessionRig() {
        system.playerHUDs = std::vector<std::shared_ptr<RaceHUD>>{hud};
        system.log = [this](const std::string& line) { log.push_back(line); };
        event.id = "SPRINT_PRUEBA";
        event.eventId = "sprint_prueba";
        event.start = raceMarkerAt(10);
        event.finish = raceMarkerAt(990);
        for (const char* name : {"opponent01", "opponent02", "opponent03"}) {
            RaceOpponent opponent;
            opponent.name = name;
            event.opponents.push_back(opponent);
        }
    }

    RaceSystem::Host host() {
        RaceSystem::Host h;
        h.scene.collision = &ai.flat.world;
        h.roads = &ai.world->net;
        h.ai = [this] { return ai.world.get(); };
        h.ground = &ai.flat.world;
        h.playerCar = [this] { return playerCar; };
        h.driverFilters = &driverFilters;
        h.extraCars = &extraCars;
        h.fadeTo = [this](float target) { fades.push_back(target); };
        h.cars.preset = [](const std::string&) { return std::optional<CarPreset>(); };
        h.cars.hasModel = [](const std::string&) { return false; };
        h.cars.hasSpecs = [](const std::string&) { return true; };
        h.cars.build = [this](const std::string& key, glm::vec3, const std::optional<CarPreset>&) {
            built.push_back(key);
            return raceTestCar();
        };
        return h;
    }

    std::shared_ptr<RaceSession> start(std::optional<int> opponents = std::nullopt, QuickRaceOptions options = {},
                                       RaceContext context = RaceContext::test) {
        return system.start(event, context, opponents, std::move(options),
                            [this](const RaceOutcome& outcome) { outcomes.push_back(outcome); });
    }
    PoliceManager& police() { return *ai.world->police; }
};

}  // namespace sorvanne::test

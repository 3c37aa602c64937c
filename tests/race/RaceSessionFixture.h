#pragma once

// A race session over a small AI world on flat ground: a straight two-lane road along +x from
// x = 0 to 2000, its racers put on the racing line by hand, its log lines and every human's HUD
// messages recorded.

#include "ai/AITesting.h"
#include "physics/TestSpecs.h"
#include "race/RaceSession.h"
#include "race/RaceSystem.h"
#include "race/RecordingRaceHUD.h"
#include "vehicle/Car.h"

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace sorvanne::test {

inline RaceMarker raceMarker(float x, float y = 0, float yaw = 0) {
    RaceMarker m;
    m.pos = {x, y, 0};
    m.yaw = yaw;
    return m;
}

// A sprint from x = 10 through checkpoints at the given x to the finish at `finishX`.
inline RaceEvent straightSprint(std::vector<float> checkpoints = {400, 800}, float finishX = 1200) {
    RaceEvent event;
    event.id = event.eventId = "PRUEBA";
    event.kind = RaceEvent::Kind::sprint;
    event.start = raceMarker(10);
    for (const float x : checkpoints) event.checkpoints.push_back(raceMarker(x));
    event.finish = raceMarker(finishX);
    return event;
}

struct RaceTrackRig {
    explicit RaceTrackRig(const RaceEvent& event) {
        system.log = [this](const std::string& line) { lines.push_back(line); };
        system.playerHUDs = std::vector<std::shared_ptr<RaceHUD>>{huds[0], huds[1]};
        session = std::make_shared<RaceSession>(system, event, RaceContext::test, QuickRaceOptions{}, ai.world->net,
                                                *event.start);
        session->racers.reserve(8);  // racers are handed out by reference
    }

    RaceSystem::Host host() {
        RaceSystem::Host h;
        h.scene.collision = &ai.flat.world;
        h.roads = &ai.world->net;
        h.ai = [this] { return ai.world.get(); };
        h.ground = &ai.flat.world;
        return h;
    }

    // A racer whose car stands on the racing line at route distance `progress`, with a physics
    // record or without; `human` 0 is the main player, 1 … an extra human, none an opponent.
    RaceRacer& add(float progress, std::optional<int> human = 0, bool physics = false) {
        const RaceRoute::Point at = session->route.sample(progress);
        auto car = std::make_shared<Car>();
        if (physics) car->specs = testSpecs();
        car->bodyHalf = {2.25f, 0.9f, 0.65f};
        car->halfLength = 2.25f;
        car->halfWidth = 0.9f;
        car->place(at.p, std::atan2(at.tangent.y, at.tangent.x), ai.flat.world, 1);
        RaceRacer& racer = session->racers.emplace_back(human ? "H" + std::to_string(*human) : "R", human == 0, car,
                                                        std::nullopt);
        racer.humanIndex = human;
        racer.progress = progress;
        racer.lastPos = car->position;
        session->orderHumans();
        return racer;
    }
    // Moves a car without physics; `speed` along its heading.
    static void moveTo(RaceRacer& racer, glm::vec3 at, float speed = 0, float yaw = 0) {
        racer.car->position = at;
        racer.car->speed = speed;
        racer.car->yaw = yaw;
    }
    // The log lines since the last call.
    std::vector<std::string> takeLines() { return std::exchange(lines, {}); }

    AIConfigScope config;
    SmallAIWorld ai{straightRoad(0, 2000)};
    RaceSystem system{host(), std::make_shared<const RaceDatabase>(RaceDatabase::decode(
                                  R"({"events":[],"bins":[],"milestones":[],"barrierGroups":{}})"))};
    std::shared_ptr<RecordingRaceHUD> huds[2] = {std::make_shared<RecordingRaceHUD>(),
                                                 std::make_shared<RecordingRaceHUD>()};
    std::shared_ptr<RaceSession> session;
    std::vector<std::string> lines;
};

}  // namespace sorvanne::test

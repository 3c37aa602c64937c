// The car the arrest leaves in front of the sample's car lot, driven on with the throttle held as
// a player who never let go would: it rolls into the lot's room and stays in it, on the floor; a
// car that rolled past the parking spot backs onto it and parks; and a car that leaves the lot and
// turns the corner before its door is down still finds the safehouse's door opening for it.
#include "career/Prologue.h"
#include "engine/EngineTesting.h"
#include "garage/GarageSystem.h"
#include "garage/RollerDoor.h"
#include "garage/WorldGarages.h"
#include "vehicle/Car.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <glm/geometric.hpp>
#include <gtest/gtest.h>

namespace sorvanne::test {
namespace lotarrival {

class LotArrival : public EngineTest {
protected:
    void TearDown() override {
        filter.reset();
        EngineTest::TearDown();
    }
    // A new engine on the sample city with its garages and the player's car, driving.
    void begin() {
        filter.reset();
        engine.reset();
        start();
        garage = engine->attachGarage();
        engine->loadCar();
        if (engine->mode != Engine::Mode::drive) engine->toggleMode();
    }
    // Puts the car where the arrest does: 18 m out from the lot's door and 1.5 m up, facing it.
    const GarageInfo* placeAsTheArrest() {
        if (!garage || !garage->world || !engine->car) return nullptr;
        const auto& infos = garage->world->infos;
        const auto lot = std::find_if(infos.begin(), infos.end(), [](const GarageInfo& g) { return g.zoneType == "carlot"; });
        if (lot == infos.end()) return nullptr;
        const glm::vec3 door(lot->door[0], lot->door[1], lot->door[2]);
        const glm::vec3 n = glm::normalize(glm::vec3(lot->out[0] + 1e-6f, lot->out[1] + 1e-6f, 1e-6f));
        engine->car->place(door + Prologue::kLotCarOut * n + glm::vec3(0, 0, Prologue::kLotCarUp),
                           std::atan2(-lot->out[1], -lot->out[0]), *engine->collision, Prologue::kLotProbe);
        engine->chasePos = door + Prologue::kLotCameraOut * n + glm::vec3(0, 0, Prologue::kLotCameraUp);
        return &*lot;
    }
    void holdThrottle() {
        filter = engine->driverFilters.add([](DriverInput& input, bool&, float) {
            input = {};
            input.gas = 1;
        });
    }

    GarageSystem* garage = nullptr;
    PlugList<DriverFilter>::Slot filter;
};

// On a busy machine the game runs at ten frames a second: the car then covers metres between two
// looks of the garage, and still ends in the room, on its floor.
TEST_F(LotArrival, WithTheThrottleHeldTheCarRollsIntoTheLotAndStaysOnItsFloor) {
    for (const float dt : {1.0f / 30, 0.1f}) {
        SCOPED_TRACE(dt);
        begin();
        const GarageInfo* lot = placeAsTheArrest();
        ASSERT_TRUE(lot);
        const float street = lot->door[2];
        EXPECT_NEAR(engine->car->position.z, street, 0.5f) << "the car lands on the street";
        holdThrottle();
        const glm::vec3 door(lot->door[0], lot->door[1], street);
        const glm::vec3 in = -glm::normalize(glm::vec3(lot->out[0], lot->out[1], 0));
        float highest = -1e9f, deepest = -1e9f;
        for (int i = 0; i < int(15 / dt); ++i) {
            frame(dt, i * dt);
            highest = std::max(highest, engine->car->position.z);
            deepest = std::max(deepest, glm::dot(engine->car->position - door, in));
        }
        const WorldGarages& world = *garage->world;
        EXPECT_LT(highest, street + 1.0f) << "never on anything above the street";
        EXPECT_NEAR(engine->car->position.z, street, 0.3f);
        ASSERT_TRUE(world.current);
        EXPECT_EQ(world.current->info.key(), "CARLOT_01");
        EXPECT_EQ(world.phase, WorldGarages::Phase::inside);
        EXPECT_GT(deepest, 5.0f) << "it went in";
        EXPECT_LT(deepest, world.current->depth) << "and not through the back of the room";
    }
}

// A player who rolls past the lot's parking spot backs onto it and stops there: the garage parks
// the car, the spot's trigger being as ready on the way back as on the way in.
TEST_F(LotArrival, ACarThatRollsPastTheSpotBacksOntoItAndParks) {
    for (const float dt : {1.0f / 30, 0.1f}) {
        SCOPED_TRACE(dt);
        begin();
        const GarageInfo* lot = placeAsTheArrest();
        ASSERT_TRUE(lot);
        DriverInput command;
        filter = engine->driverFilters.add([&command](DriverInput& input, bool&, float) { input = command; });
        const WorldGarages& world = *garage->world;
        const glm::vec3 in = -glm::normalize(glm::vec3(lot->out[0], lot->out[1], 0));
        // How far the car stands beyond the spot, into the room; negative short of it.
        const auto past = [&] { return glm::dot(engine->car->position - world.current->spot, in); };
        const auto fromSpot = [&] {
            return glm::length(glm::vec2(engine->car->position) - glm::vec2(world.current->spot));
        };
        float t = 0;
        const auto run = [&](const std::function<bool()>& until, float seconds) {
            for (const float end = t + seconds; t < end; t += dt) {
                if (until()) return true;
                frame(dt, t);
            }
            return until();
        };

        command.gas = 1;
        ASSERT_TRUE(run([&] { return world.current && world.phase == WorldGarages::Phase::inside && past() > 4.5f; }, 20));
        EXPECT_GT(fromSpot(), 4.0f) << "too far past the spot to park";
        // The brake stops the car and then backs it up at a walking pace, as a player taps it, to
        // a metre short of the spot's middle seen from the back; the handbrake stops it there.
        ASSERT_TRUE(run(
            [&] {
                command = {};
                command.brake = engine->car->speed > -1.5f ? 1.0f : 0.0f;
                return past() < 1.0f;
            },
            15))
            << past();
        command = {};
        command.handBrake = 1;
        EXPECT_TRUE(run([&] { return world.phase == WorldGarages::Phase::parked; }, 5)) << WorldGarages::rawValue(world.phase);
        EXPECT_LT(fromSpot(), 4.0f);
        EXPECT_LT(std::abs(engine->car->speed) * 3.6f, 2.0f);
        filter.reset();
    }
}

// Out of the lot as its menus let the car go, then at once down the road and round the corner to
// the east, behind the lot's door plane, while the door still rises: the lot's cycle ends, and
// across the city the safehouse's garage is placed, armed and opens for the car that comes up to
// its door.
TEST_F(LotArrival, ACarThatTurnsTheCornerFromTheLotFindsTheSafehouseOpen) {
    begin();
    ASSERT_TRUE(placeAsTheArrest());
    WorldGarages& world = *garage->world;
    frame(1.0f / 60, 0);
    ASSERT_TRUE(world.current);
    ASSERT_EQ(world.current->info.key(), "CARLOT_01");
    world.setCutout(true);
    if (world.current->door) world.current->door->target = 1;
    world.setPhase(WorldGarages::Phase::leaving);

    // A metre a frame along the streets: south on x = 102, east on y = 600, south on x = 402 to the
    // safehouse's door line, then west to 10 m in front of its door.
    const std::vector<glm::vec2> route = {{102, 650}, {102, 600}, {402, 600}, {402, 425}, {390, 425}};
    float t = 0;
    for (size_t leg = 0; leg + 1 < route.size(); ++leg) {
        const glm::vec2 from = route[leg], to = route[leg + 1];
        const float yaw = std::atan2(to.y - from.y, to.x - from.x);
        for (float d = 0; d < glm::length(to - from); d += 1) {
            const glm::vec2 at = from + glm::normalize(to - from) * d;
            engine->car->place(glm::vec3(at, 1), yaw, *engine->collision, 5);
            frame(1.0f / 60, t += 1.0f / 60);
        }
    }
    ASSERT_TRUE(world.current);
    EXPECT_EQ(world.current->info.key(), "SAFEHOUSE_01");
    EXPECT_EQ(world.phase, WorldGarages::Phase::opening) << WorldGarages::rawValue(world.phase);
}

}  // namespace lotarrival
}  // namespace sorvanne::test

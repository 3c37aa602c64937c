// The car the arrest leaves in front of the sample's car lot, driven on with the throttle held as
// a player who never let go would: it rolls into the lot's room and stays in it, on the floor.
#include "career/Prologue.h"
#include "engine/EngineTesting.h"
#include "garage/GarageSystem.h"
#include "garage/WorldGarages.h"
#include "vehicle/Car.h"

#include <algorithm>
#include <cmath>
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

}  // namespace lotarrival
}  // namespace sorvanne::test

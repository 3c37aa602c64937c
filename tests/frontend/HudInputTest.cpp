// The HUD's per-frame values from a test driver's car and a small AI world's police.
#include "frontend/HudInput.h"

#include "ai/AITestDriver.h"
#include "ai/AITesting.h"
#include "ai/PoliceHeli.h"
#include "ai/PoliceManager.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace sorvanne::test {
namespace hudinput {

using State = PoliceManager::State;

// Tables with one heat level, "h1", whose only entry is the cooldown length in seconds. The inner
// braces around "h1" make a list, so the heat table is an array of level names that index
// pursuitLevels.
std::string levelTables(float evadeTimeout) {
    return nlohmann::json{{"heatTable", {"h1"}}, {"pursuitLevels", {{"h1", {{"evadetimeout", evadeTimeout}}}}}}.dump();
}

TEST(HudInput, ATestDriversGaugesFollowItsSpeedInFiveBands) {
    const struct {
        float kmh, rpm;
        // The last case works out at 6900 rpm in gear 2, just under the 7000 redline that the same
        // slope would reach at 45 km/h.
        int gear;
    } cases[] = {{0, 1000, 1}, {100, 3500, 4}, {300, 10000, 7}, {44, 2500 + 44.0f / 45 * 4500, 2}};
    SmallAIWorld w(straightRoad(-500, 500));
    for (const auto& c : cases) {
        AIVehicle& car = w.car(0, 100);
        // Cars hold metres per second: 100 km/h goes in as 27.8, and the gauges must come back in
        // the table's km/h terms.
        car.speed = c.kmh / 3.6f;
        car.yaw = 1.5707963f;
        // The world is shared by all the cases, so each pass adds a car and the driver takes the
        // newest one from the back of the list.
        AITestDriver driver(w.world->vehicles.back(), 10);
        const HudInput in = HudInput::build({false, &driver, nullptr, nullptr});
        EXPECT_NEAR(in.rpm, c.rpm, 0.5f) << c.kmh;
        EXPECT_EQ(in.gear, c.gear) << c.kmh;
        EXPECT_EQ(in.maxRpm, 8000);
        EXPECT_EQ(in.redline, 7000);
        EXPECT_EQ(in.nos, 1);
        ASSERT_TRUE(in.playerPos);
        // The quarter turn of yaw points the car along +y, so a direction with its axes swapped or
        // its angle ignored would fail here.
        EXPECT_NEAR(in.playerDir.y, 1, 1e-5f);
    }
}

TEST(HudInput, WithoutSourcesTheDefaultsHold) {
    const HudInput in = HudInput::build({true, nullptr, nullptr, nullptr});
    EXPECT_FALSE(in.kmh) << "English shows mph";
    EXPECT_FALSE(in.playerPos);
    EXPECT_EQ(in.gear, 1);
    EXPECT_EQ(in.heat, 1);
    EXPECT_EQ(in.timeUntilBusted, 0);
    EXPECT_EQ(in.cooldownRemaining, 60);
    EXPECT_EQ(in.speedBreaker, 1);
}

TEST(HudInput, TheBustMeterAndTheCooldown) {
    const struct {
        const char* what;
        State state;
        float bustTimer, meter, evade, evadeTimeout;
        // A busted value of -1 marks the cooldown. In a chase the meter is doubled, so 0.2 gives
        // 0.4, while -0.6 would give -1.2 and stops at -0.99.
        float busted, remaining, required;
    } cases[] = {
        {"cooldown", State::cooldown, 0, 0, 0.25f, 20, -1, 15, 20},
        {"bust timer 2 s", State::chase, 2, 0, 0, 20, 0.7f, 60, 60},
        {"meter clamped", State::chase, 0, -0.6f, 0, 20, -0.99f, 60, 60},
        {"meter", State::chase, 0, 0.2f, 0, 20, 0.4f, 60, 60},
    };
    for (const auto& c : cases) {
        SmallAIWorld w(straightRoad(-500, 500), levelTables(c.evadeTimeout));
        PoliceManager& police = *w.world->police;
        police.state = c.state;
        police.bustTimer = c.bustTimer;
        police.meter = c.meter;
        police.evade = c.evade;
        const HudInput in = HudInput::build({false, nullptr, nullptr, w.world.get()});
        EXPECT_TRUE(in.inPursuit) << c.what;
        EXPECT_EQ(in.cooldown, c.state == State::cooldown) << c.what;
        EXPECT_NEAR(in.timeUntilBusted, c.busted, 1e-5f) << c.what;
        // Evade is the share of the timeout already served: 0.25 of 20 s leaves 15 s. Outside the
        // cooldown both times stay at the default 60, whatever the level's table says.
        EXPECT_NEAR(in.cooldownRemaining, c.remaining, 1e-4f) << c.what;
        EXPECT_NEAR(in.cooldownRequired, c.required, 1e-4f) << c.what;
    }
}

TEST(HudInput, PursuingCopsAndTheHelicopterGiveBlips) {
    SmallAIWorld w(straightRoad(-500, 500));
    AIWorld& world = *w.world;
    world.police->state = State::chase;
    world.police->copsDestroyed = 2;
    world.police->infractions = {"speeding", "ramming"};
    world.stats.busted = 3;
    AIVehicle& chasing = w.car(0, 50, true, CarKind::cop);
    // The role, not the car kind, makes a cop count as engaged: the patrol car below is a cop too,
    // yet adds nothing.
    chasing.copRole = AIVehicle::CopRole::pursuit;
    AIVehicle& wrecked = w.car(0, 80, true, CarKind::cop);
    wrecked.copRole = AIVehicle::CopRole::pursuit;
    wrecked.damage.total = 1;
    w.car(0, 120, true, CarKind::cop);  // on patrol
    w.car(0, 150);                      // traffic

    HudInput in = HudInput::build({false, nullptr, nullptr, &world});
    EXPECT_EQ(in.copsEngaged, 2) << "the wrecked cop still counts";
    ASSERT_EQ(in.cops.size(), 1u) << "but gets no blip";
    EXPECT_EQ(in.cops[0].pos, glm::vec2(chasing.pos));
    EXPECT_TRUE(in.cops[0].inPursuit);
    EXPECT_FALSE(in.heliInvolved);
    EXPECT_EQ(in.copsDestroyed, 2);
    EXPECT_EQ(in.infractions, 2);
    EXPECT_EQ(in.bustedCount, 3);

    ASSERT_TRUE(world.heli);
    // Raising nextID first gives the body an id that no earlier vehicle in this world has taken.
    auto body = std::make_shared<AIVehicle>(++world.nextID, CarKind::cop, boxModel(), "copheli");
    world.heli->heli.emplace(body, glm::vec3(10, 20, 60), 0.0f, 100.0f);
    in = HudInput::build({false, nullptr, nullptr, &world});
    // Two pursuing cars, one of them wrecked, plus the helicopter. Its blip follows those of the
    // cars and drops the height of 60.
    EXPECT_EQ(in.copsEngaged, 3);
    ASSERT_EQ(in.cops.size(), 2u);
    EXPECT_TRUE(in.cops[1].heli && in.cops[1].inPursuit);
    EXPECT_EQ(in.cops[1].pos, glm::vec2(10, 20));
    EXPECT_TRUE(in.heliInvolved);

    // The cars keep their pursuit roles and the helicopter stays up, so only the manager's state
    // can empty the list.
    world.police->state = State::none;
    in = HudInput::build({false, nullptr, nullptr, &world});
    EXPECT_TRUE(in.cops.empty()) << "blips only in a pursuit";
}

}  // namespace hudinput
}  // namespace sorvanne::test

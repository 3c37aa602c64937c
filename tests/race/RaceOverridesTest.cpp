/*
 * Checks the settings a race borrows from the world and gives back. Opening stores the current
 * traffic, police and heat values, applies the event's own and raises its barriers; closing
 * restores them once. AIConfig is static and the police object belongs to the AI world, so the rig
 * first writes recognisable values into both. A pursuit is the exception, as it carries on after
 * the close.
 */
#include "race/RaceOverrides.h"

#include "ai/AITesting.h"
#include "ai/PoliceManager.h"
#include "race/RaceWorld.h"

#include <gtest/gtest.h>
#include <memory>

namespace sorvanne {
namespace race_overrides_test {

// An AI world with its police, a barrier group of one line and the race world over them.
struct Rig {
    test::AIConfigScope config;
    // Must stay above the race world, which is given a pointer to this world's physics and so has
    // to be built later and destroyed earlier.
    test::SmallAIWorld ai{test::straightRoad(-500, 500)};
    std::shared_ptr<const RaceDatabase> db = std::make_shared<const RaceDatabase>(RaceDatabase::decode(
        R"({"events":[],"bins":[],"milestones":[],
            "barrierGroups":{"G":{"hash":"00","driveThrough":false,"lines":[[0,0,5,0],[5,0,5,5]]}}})"));
    RaceWorld world{{{}, nullptr, nullptr, nullptr, &ai.flat.world}, db};
    RaceEvent event;

    Rig() {
        AIConfig::maxTraffic = 17;
        AIConfig::density = 0.9f;
        AIConfig::police = false;
        police().heat = 2.5f;
        event.barriers = {{"G", false}};
    }
    PoliceManager& police() { return *ai.world->police; }
};

TEST(RaceOverrides, OpenSetsTheRaceAndCloseRestoresItOnce) {
    Rig rig;
    RaceOverrides overrides;
    rig.event.trafficLevel = 35;
    rig.event.copsInRace = true;
    rig.event.forceHeat = 4.2f;
    rig.event.maxHeat = 3;
    overrides.open(rig.event, {}, rig.world, &rig.police());
    EXPECT_FLOAT_EQ(AIConfig::density, 0.35f);
    EXPECT_TRUE(AIConfig::police);
    // The forced heat of 4.2 is capped by the event's maximum of 3.
    EXPECT_FLOAT_EQ(rig.police().heat, 3);
    // The barrier group has two segments, and each becomes one wall.
    EXPECT_EQ(rig.ai.flat.world.dynamicWalls.size(), 2u);

    // The race's script raises the heat and bars pursuits; the end puts back what the race found.
    rig.police().heat = 5;
    rig.police().lockout = 2'000'000;
    overrides.close();
    EXPECT_EQ(AIConfig::maxTraffic, 17);
    EXPECT_FLOAT_EQ(AIConfig::density, 0.9f);
    EXPECT_FALSE(AIConfig::police);
    EXPECT_FLOAT_EQ(rig.police().heat, 2.5f);
    EXPECT_EQ(rig.police().lockout, 0);
    EXPECT_TRUE(rig.ai.flat.world.dynamicWalls.empty());

    // A second close changes nothing the world has done since.
    AIConfig::density = 0.2f;
    rig.police().heat = 4;
    overrides.close();
    EXPECT_FLOAT_EQ(AIConfig::density, 0.2f);
    EXPECT_FLOAT_EQ(rig.police().heat, 4);
}

TEST(RaceOverrides, StarterOptionsWinAndHeatIsLeftAloneWithoutPolice) {
    Rig rig;
    RaceOverrides overrides;
    rig.event.kind = RaceEvent::Kind::challenge;
    rig.event.trafficLevel = -10;
    rig.event.forceHeat = 4;
    // The starter's options give a density of 0 and no police, and they win even over a challenge,
    // which would otherwise switch the police on. With police off, the forced heat of 4 is not
    // applied.
    overrides.open(rig.event, {0.0f, false}, rig.world, &rig.police());
    EXPECT_FLOAT_EQ(AIConfig::density, 0);
    EXPECT_FALSE(AIConfig::police);
    EXPECT_FLOAT_EQ(rig.police().heat, 2.5f);
    overrides.close();

    RaceOverrides challenge;
    challenge.open(rig.event, {}, rig.world, nullptr);  // no AI world: only the switches
    EXPECT_FLOAT_EQ(AIConfig::density, 0);              // a negative level is no traffic
    EXPECT_TRUE(AIConfig::police);                      // a challenge always has police
    challenge.close();
    EXPECT_FLOAT_EQ(AIConfig::density, 0.9f);
}

TEST(RaceOverrides, APursuitOutlivesTheRaceForcedOrNot) {
    Rig rig;
    rig.event.kind = RaceEvent::Kind::challenge;
    RaceOverrides overrides;
    overrides.open(rig.event, {}, rig.world, &rig.police());
    overrides.forcePursuit();
    // Set by hand in place of a real chase. Closing must restore the heat but leave this state
    // alone.
    rig.police().state = PoliceManager::State::chase;  // the chase the race asked for is on
    overrides.close();
    EXPECT_TRUE(rig.police().pursuing());
    EXPECT_FLOAT_EQ(rig.police().heat, 2.5f);

    RaceOverrides plain;
    plain.open(rig.event, {}, rig.world, &rig.police());
    rig.police().state = PoliceManager::State::chase;
    plain.close();
    EXPECT_TRUE(rig.police().pursuing());
}

TEST(RaceOverrides, RaceHeat) {
    struct Case {
        float force, maxHeat;
        bool useWorld;
        float world, heat;
    };
    // A forced heat above zero comes first, then the world's heat if the event uses it, otherwise
    // 1. The result is capped by the maximum and then raised to at least 1: a forced 2 with a
    // maximum of 0 gives 1, and a world heat of 4.2 with a maximum of 3 gives 3. NaN in either
    // place also ends at 1.
    for (const Case c : {Case{0, 3, true, 4.2f, 3}, Case{0, 5, false, 4.2f, 1}, Case{2, 0, false, 4, 1},
                         Case{0.5f, 5, true, 0.2f, 1}, Case{7, 9, true, 2, 7}, Case{0, 5, true, std::nanf(""), 1},
                         Case{3, std::nanf(""), false, 1, 1}}) {
        RaceEvent event;
        event.forceHeat = c.force;
        event.maxHeat = c.maxHeat;
        event.useWorldHeat = c.useWorld;
        EXPECT_FLOAT_EQ(RaceOverrides::raceHeat(event, c.world), c.heat) << c.force << " " << c.maxHeat;
    }
}

}  // namespace race_overrides_test
}  // namespace sorvanne

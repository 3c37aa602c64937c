/*
 * Checks parts of the police manager directly, without playing out a chase: formation slots and
 * chase positions, the weighted pick of a cop type, the placing of pursuit cops, and the return of
 * a free-driving cop to a lane. Each test builds a small world from JSON tables with a single heat
 * level, which the tests then reach as heatLevels[0]. Two of them also compare the state of the
 * world's random generator, to pin down how many draws a call makes.
 */
#include "AITesting.h"
#include "ai/PoliceManager.h"

#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>

namespace sorvanne::test {
namespace {

using Json = nlohmann::json;
using Role = AIVehicle::CopRole;

Json copEntry(const std::string& type, const std::string& model, int count, int chance) {
    return {{"copType", type}, {"model", model}, {"count", count}, {"chance", chance}};
}

// Sets "cops" last, replacing such a key in level, so tuning values and cop entries can be passed
// separately.
std::string tablesWith(Json cops, Json level = Json::object()) {
    level["cops"] = std::move(cops);
    return Json{{"heatTable", {"h1"}}, {"pursuitLevels", {{"h1", level}}}}.dump();
}

RoadGraph oneRoad() { return straightRoad(-1000, 1000); }

TEST(PoliceUnits, FormationSlotsAndChasePositions) {
    SmallAIWorld w(oneRoad(), tablesWith(Json::array(), {{"BoxinTightness", 0.5}}));
    PoliceManager& police = *w.world->police;
    const PursuitLevel& lv = *w.world->tables.heatLevels[0];
    // Slots are compared exactly and in order, so reordering them fails too. Formations 0 and 9
    // must both give rows of three at −13 and −17.
    const std::map<int, std::vector<glm::vec2>> want = {
        {1, {{4, -2.7f}, {-4, -2.7f}}},
        {2, {{0, 14}, {-3.5f, 0}, {3.5f, 0}, {0, -7.5f}}},  // k = 1.15 − 0.3·0.5 = 1
        {3, {{0, 14}, {-2.5f, 14}, {2.5f, 10}, {-5, 14}, {5, 14}}},
        {6, {{-3, 0}, {-3, 5}, {-3, -5}}},
        {7, {{0, -13}, {0, 13}, {3.5f, -13}, {-3.5f, 13}, {-3.5f, -13}, {3.5f, 13}}},
        {0, {{0, -13}, {-3.5f, -13}, {3.5f, -13}, {0, -17}, {-3.5f, -17}, {3.5f, -17}}},
        {9, {{0, -13}, {-3.5f, -13}, {3.5f, -13}, {0, -17}, {-3.5f, -17}, {3.5f, -17}}},
    };
    for (const auto& [type, slots] : want) {
        police.formation = type;
        EXPECT_EQ(police.slots(lv), slots) << "formation " << type;
    }

    // Rows of three, 3.5 m apart, from 25 m behind a player heading +y at 8 m/s (2 m of lead).
    AIPlayer player;
    player.exists = true;
    player.pos = {100, 200, 0};
    player.yaw = kPi / 2;
    player.speed = 8;
    int counter = 0;
    const glm::vec3 rows[] = {{96.5f, 177, 0}, {100, 177, 0}, {103.5f, 177, 0}, {96.5f, 172, 0}};
    // The first row lies at y = 200 − 25 + 2 = 177 and fills from x = 96.5 upward, the player's
    // left to right; the fourth call opens a row 5 m further back, at 172.
    for (const glm::vec3 want : rows) {
        const glm::vec3 got = police.chaseSlot(counter, player);
        EXPECT_NEAR(got.x, want.x, 1e-4f);
        EXPECT_NEAR(got.y, want.y, 1e-4f);
    }
    // chaseSlot advances the counter itself, once per call; the loop never touches it.
    EXPECT_EQ(counter, 4);
}

TEST(PoliceUnits, PickCopDrawsByChanceWithEveryEntryWeighingAtLeastOne) {
    // The chances 3 and 0 weigh 3 and 1, hence shares of 3/4 and 1/4. The two entries with chance
    // 50 would swamp both if they took part.
    const Json cops = {copEntry("heavy", "COPMIDSIZE", 1, 3), copEntry("light", "COPMIDSIZE", 1, 0),
                       copEntry("air", "COPHELI", 1, 50), copEntry("none", "", 1, 50)};
    SmallAIWorld w(oneRoad(), tablesWith(cops), {"COPMIDSIZE"});
    PoliceManager& police = *w.world->police;
    std::map<std::string, int> picks;
    for (int i = 0; i < 4000; ++i) ++picks[police.pickCop(*w.world->tables.heatLevels[0])->first];
    // Checked before the lookups below, because operator[] adds a missing key to the map.
    EXPECT_EQ(picks.size(), 2u);
    // Over 4000 draws the standard deviation of a share is about 0.007, so the tolerance spans
    // more than four of them.
    EXPECT_NEAR(picks["heavy"] / 4000.0, 0.75, 0.03);
    EXPECT_NEAR(picks["light"] / 4000.0, 0.25, 0.03);

    // Only the helicopter: nothing, and the generator is left alone.
    SmallAIWorld air(oneRoad(), tablesWith(Json::array({copEntry("air", "COPHELI", 1, 100)})));
    const uint64_t before = air.world->rng.state;
    EXPECT_FALSE(air.world->police->pickCop(*air.world->tables.heatLevels[0]));
    EXPECT_EQ(air.world->rng.state, before);
}

// Parallel roads along +x every 50 m, starting 100 m ahead of a player at the origin heading +x.
RoadGraph roadsAhead() {
    RoadGraph g;
    // Seventeen roads, from y = −400 to y = 400.
    for (int row = -8; row <= 8; ++row) {
        const int from = g.node({100, 50.0f * float(row), 0}), to = g.node({1000, 50.0f * float(row), 0});
        g.seg(from, to);
    }
    return g;
}

// A wide reverse-depth view from just behind the player, looking along ±x.
glm::mat4 wideView(float direction) {
    // Clip w is the distance in front of the eye and clip z stays 0.1, so depth falls from 1 at
    // 0.1 m toward 0 far away. The scale of 0.2 shows points up to five times their distance to
    // the side: looking ahead, a road start at (100, 400) lands at 0.2 · 400 / 106, about 0.75.
    glm::mat4 projection(0.0f);
    projection[0][0] = 0.2f;
    projection[1][1] = 0.2f;
    projection[2][3] = -1;
    projection[3][2] = 0.1f;
    return projection * lookAt({-6 * direction, 0, 2}, {10 * direction, 0, 2}, {0, 0, 1});
}

TEST(PoliceUnits, PursuitCopsAppearOffScreenForTheFirstSixTries) {
    struct Case {
        const char* name;
        float viewDirection;
        uint64_t draws;  // the pick, two per try, the lane
    };
    // Every road is ahead, so only the odd tries can find one; looking ahead it is on screen
    // until the last try, looking back the second try takes it.
    const Case cases[] = {{"roads in view", 1, 1 + 2 * 8 + 1}, {"roads out of view", -1, 1 + 2 * 2 + 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SmallAIWorld w(roadsAhead(), tablesWith(Json::array({copEntry("cop", "COPMIDSIZE", 3, 1)})), {"COPMIDSIZE"});
        AIPlayer player;
        player.exists = true;
        // This frame hands the manager the player and the view before the spawn. The generator is
        // copied after it, so its own draws are not counted.
        w.world->update(1 / 60.0f, player, {}, {1, 0, 0}, wideView(c.viewDirection));
        SplitMix replay = w.world->rng;
        ASSERT_TRUE(w.world->police->spawnPursuitCop(*w.world->tables.heatLevels[0]));
        // Steps the copy until it catches up with the world's generator; the limit of 100 ends the
        // loop if the two states never meet.
        uint64_t draws = 0;
        while (replay.state != w.world->rng.state && draws < 100) replay.next(), ++draws;
        EXPECT_EQ(draws, c.draws);
        const AIVehicle& cop = *w.world->vehicles.back();
        EXPECT_EQ(cop.copRole, Role::pursuit);
        EXPECT_TRUE(cop.lights);
        EXPECT_FLOAT_EQ(cop.speed, 26.8224f);
        // The player stands at the origin, so the length of the position is the distance to the
        // player.
        EXPECT_GE(glm::length(cop.pos), 120);
        EXPECT_LE(glm::length(cop.pos), 320 + 60);
        EXPECT_EQ(w.world->onScreen(cop.pos, 3), c.viewDirection > 0);
        EXPECT_EQ(w.world->stats.copsSpawned, 1);
    }
}

TEST(PoliceUnits, RelaneKeepsThePlaceAndLeavesACopFarFromRoadsDrivingFree) {
    SmallAIWorld w(oneRoad(), tablesWith(Json::array({copEntry("cop", "COPMIDSIZE", 1, 1)})), {"COPMIDSIZE"});
    PoliceManager& police = *w.world->police;
    AIVehicle& near = w.car(0, 1000, true, CarKind::cop, w.world->models.model("COPMIDSIZE"));
    near.mode = AIVehicle::Mode::free;
    // The road runs along y = 0. Toward −x the right-hand side is +y, so y = 10 gives a lateral
    // offset of +10.
    near.pos = {3, 10, 0};
    near.yaw = kPi;  // heading −x: the road is taken backward
    police.relane(near);
    EXPECT_EQ(near.mode, AIVehicle::Mode::lane);
    EXPECT_FALSE(near.forward);
    EXPECT_EQ(near.pos, glm::vec3(3, 10, 0));
    EXPECT_NEAR(near.lat, 10, 1e-4f) << "right of travel toward −x";

    AIVehicle& lost = w.car(0, 1000, true, CarKind::cop, w.world->models.model("COPMIDSIZE"));
    lost.copRole = Role::flee;
    lost.mode = AIVehicle::Mode::free;
    // 100 m from the road, too far for relane to take the lane.
    lost.pos = {0, 100, 0};
    lost.yaw = kPi / 2;
    lost.speed = 5;
    lost.target = {0, 300, 0};
    police.relane(lost);
    EXPECT_EQ(lost.mode, AIVehicle::Mode::free);
    const int seg = lost.seg;
    // 0.1 s at 5 m/s toward the target adds 0.5 m to y. Mode and segment are checked again
    // afterwards, since the frame must not put the cop on a lane either.
    w.world->update(0.1f, {}, {0, 0, 0}, {1, 0, 0}, std::nullopt);
    EXPECT_EQ(lost.mode, AIVehicle::Mode::free);
    EXPECT_EQ(lost.seg, seg);
    EXPECT_NEAR(lost.pos.y, 100.5f, 1e-3f) << "drives on where it was going, not snapped to a lane";
}

}  // namespace
}  // namespace sorvanne::test

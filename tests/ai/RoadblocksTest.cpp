#include "AITesting.h"
#include "ai/PoliceManager.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace sorvanne::test::roadblocks {

using Json = nlohmann::json;
using Role = AIVehicle::CopRole;
using State = PoliceManager::State;

std::string blockTables(Json level = Json::object()) {
    level["cops"] = {{{"copType", "copmidsize"}, {"model", "COPMIDSIZE"}, {"count", 2}, {"chance", 1}}};
    return Json{{"heatTable", {"h1"}}, {"pursuitLevels", {{"h1", level}}}}.dump();
}

// A 2 km four-lane road along +x (14.4 m wide), and off its far end a chain that turns:
// 100 m to a junction, then 300 m marked noRoadblock and 300 m open, or a 200 m dead end.
// With `strays`, the junction's and the next node's lists also name segments that do not exist.
RoadGraph blockRoads(bool strays = false) {
    RoadGraph g;
    const int from = g.node({-1000, 0, 0}, kFourLanes), to = g.node({1000, 0, 0}, kFourLanes);
    g.seg(from, to);
    const int a = g.node({0, 2000, 0}), b = g.node({100, 2000, 0}), c = g.node({400, 2000, 0});
    g.seg(a, b);
    g.seg(b, c, RoadNet::noRoadblock);
    g.seg(b, g.node({100, 2200, 0}));
    g.seg(c, g.node({700, 2000, 0}));
    if (strays)
        for (const int node : {b, c})
            for (const int index : {-1, 40}) g.nodes[size_t(node)]["segments"].insert(g.nodes[size_t(node)]["segments"].begin(), index);
    return g;
}

struct BlockWorld : SmallAIWorld {
    explicit BlockWorld(const std::string& tables = blockTables(), bool strays = false)
        : SmallAIWorld(blockRoads(strays), tables, {"COPMIDSIZE"}) {}

    PoliceManager& police() { return *world->police; }
    const PursuitLevel& level() { return *world->tables.level(1); }
    void place(glm::vec3 pos, float yaw, float speed = 0) {
        world->player.exists = true;
        world->player.pos = pos;
        world->player.yaw = yaw;
        world->player.speed = speed;
    }
    int roadblockCops() const {
        return int(std::count_if(world->vehicles.begin(), world->vehicles.end(),
                                 [](const auto& v) { return v->copRole == Role::roadblock; }));
    }
};

TEST(Roadblocks, TheSetupFollowsTheRoadWidthAndTheCarsToSpare) {
    EXPECT_EQ(PoliceManager::normalSetups().size(), 15u);
    EXPECT_EQ(PoliceManager::spikeSetups().size(), 9u);
    for (const auto* table : {&PoliceManager::normalSetups(), &PoliceManager::spikeSetups()})
        for (const PoliceManager::Setup& row : *table)
            EXPECT_EQ(row.cars, std::count_if(row.items.begin(), row.items.end(), [](const auto& i) { return i.kind == 'C'; }))
                << row.minWidth;

    struct Case {
        float width;
        int free;
        bool spikes;
        int row;  // into the table; −1: none
    };
    const Case cases[] = {
        {9, 14, false, 4},    // 8.5 m, the widest under 10
        {30, 14, false, 14},  // 28 m
        {4, 14, false, 2},    // nothing under 5: 5.5 m is the closest
        {11.05f, 14, false, 1},  // two rows of 12 m: the first
        {30, 2, false, 4},    // two cars to spare: 8.5 m
        {30, 4, false, 12},   // four: 22 m
        {30, 1, false, -1},
        {30, 0, true, -1},
        {30, 14, true, 8},
        {9, 14, true, 0},
        {30, 1, true, 0},
    };
    for (const Case& c : cases) {
        const auto& table = c.spikes ? PoliceManager::spikeSetups() : PoliceManager::normalSetups();
        const PoliceManager::Setup* chosen = PoliceManager::chooseSetup(c.width, c.free, c.spikes);
        EXPECT_EQ(chosen ? int(chosen - table.data()) : -1, c.row) << c.width << " m, " << c.free << " free";
    }
}

TEST(Roadblocks, ItStandsAcrossTheRoad250MetresAheadFacingThePlayer) {
    BlockWorld w;
    w.place({0, -1.8f, 0}, 0);
    w.police().buildRoadblock(w.level(), false);
    ASSERT_TRUE(w.police().roadblock);
    const PoliceManager::Roadblock& block = *w.police().roadblock;
    EXPECT_NEAR(block.center.x, 250, 1e-3);
    EXPECT_NEAR(block.center.y, 0, 1e-3);
    EXPECT_NEAR(block.travel.x, 1, 1e-5);
    // 14.4 m: the first 15 m row, four cars and two barriers, not stretched.
    ASSERT_EQ(block.cops.size(), 4u);
    ASSERT_EQ(block.props.size(), 2u);
    EXPECT_NEAR(block.cops[0]->pos.x, 250, 1e-3);
    EXPECT_NEAR(block.cops[0]->pos.y, -5, 1e-3);
    EXPECT_NEAR(std::remainder(block.cops[0]->yaw - kPi - 2 * kPi * 0.71f, 2 * kPi), 0, 1e-4);
    EXPECT_NEAR(block.cops[2]->pos.x, 244, 1e-3) << "positive z is toward the player";
    EXPECT_NEAR(block.props[0].pos.y, 4.1f, 1e-3);
    EXPECT_FALSE(block.props[0].spike);
    for (const auto& cop : block.cops) {
        EXPECT_EQ(cop->mode, CarMode::parked);
        EXPECT_EQ(cop->copRole, Role::roadblock);
        EXPECT_TRUE(cop->lights);
    }
    EXPECT_EQ(block.cops[3]->id, w.world->nextID);
    EXPECT_EQ(w.world->stats.roadblocks, 1);
    EXPECT_EQ(w.world->stats.copsSpawned, 4);

    // Heading the other way it stands behind, facing +x.
    BlockWorld back;
    back.place({0, 1.8f, 0}, kPi);
    back.police().buildRoadblock(back.level(), false);
    ASSERT_TRUE(back.police().roadblock);
    EXPECT_NEAR(back.police().roadblock->center.x, -250, 1e-3);
    EXPECT_NEAR(back.police().roadblock->travel.x, -1, 1e-5);
}

TEST(Roadblocks, TheWalkSkipsForbiddenSegmentsAndKeepsClearOfTheirEnds) {
    // 50 m to the junction, then straight on over the noRoadblock stretch: the open one is 350 m
    // away at its start, so the spot is its first 15 m. Entries naming no segment change nothing.
    for (const bool strays : {false, true}) {
        BlockWorld w(blockTables(), strays);
        w.place({50, 2000, 0}, 0);
        w.police().buildRoadblock(w.level(), false);
        ASSERT_TRUE(w.police().roadblock) << strays;
        EXPECT_NEAR(w.police().roadblock->center.x, 415, 1e-2) << strays;
        EXPECT_NEAR(w.police().roadblock->center.y, 2000, 1e-2) << strays;
    }

    // Turning off into the dead end: no spot at all.
    BlockWorld dead;
    dead.world->debug = true;
    dead.place({100, 2010, 0}, kPi / 2);
    testing::internal::CaptureStdout();
    dead.police().buildRoadblock(dead.level(), false);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(dead.police().roadblock);
    EXPECT_EQ(out.find("  control: sin salida en nodo 5 (1 tramos) tras "), 0u) << out;
    EXPECT_NE(out.find(" m, tramo 3 flags 0 blocked false\n  control: sin tramo apto a 250 m\n"), std::string::npos) << out;
    EXPECT_EQ(dead.world->stats.roadblocks, 0);
}

TEST(Roadblocks, PassingLingeringAndSpikesReleaseItsCars) {
    {  // Passing it by more than 5 m sends every car after the player; 300 m on it is gone.
        BlockWorld w;
        w.place({0, -1.8f, 0}, 0);
        w.police().state = State::chase;
        w.police().buildRoadblock(w.level(), false);
        w.place({254, -1.8f, 0}, 0);
        w.police().updateRoadblock(0.1f, w.level());
        EXPECT_FALSE(w.police().roadblock->dodged);
        w.place({256, -1.8f, 0}, 0);
        w.police().updateRoadblock(0.1f, w.level());
        EXPECT_TRUE(w.police().roadblock->dodged);
        EXPECT_EQ(w.world->stats.roadblocksDodged, 1);
        EXPECT_EQ(w.roadblockCops(), 0);
        EXPECT_EQ(w.police().costToState, 4 * 250);
        w.place({551, -1.8f, 0}, 0);
        w.police().updateRoadblock(0.1f, w.level());
        EXPECT_FALSE(w.police().roadblock);
        EXPECT_EQ(w.world->count(CarKind::cop), 4) << "released cars stay in the chase";
    }
    {  // Waiting within 300 m frees one car per 20 s; in cooldown one per frame.
        BlockWorld w;
        w.place({0, -1.8f, 0}, 0);
        w.police().state = State::chase;
        w.police().buildRoadblock(w.level(), false);
        for (int i = 0; i < 160; ++i) w.police().updateRoadblock(0.125f, w.level());
        EXPECT_EQ(w.roadblockCops(), 4);
        w.police().updateRoadblock(0.125f, w.level());
        EXPECT_EQ(w.roadblockCops(), 3);
        EXPECT_NEAR(w.police().roadblock->nearTime, 0, 1e-6);
        w.police().state = State::cooldown;
        w.police().updateRoadblock(0.1f, w.level());
        w.police().updateRoadblock(0.1f, w.level());
        EXPECT_EQ(w.roadblockCops(), 1);
        // The pursuit over: what is still parked leaves the world with the roadblock.
        w.police().state = State::none;
        w.police().updateRoadblock(0.1f, w.level());
        EXPECT_FALSE(w.police().roadblock);
        EXPECT_EQ(w.world->count(CarKind::cop), 3);
    }
    {  // Over a strip: the player slows to 35 % and the first three cars give chase.
        BlockWorld w;
        w.place({0, -1.8f, 0}, 0);
        w.police().state = State::chase;
        w.police().buildRoadblock(w.level(), true);
        ASSERT_TRUE(w.police().roadblock);
        const auto props = w.police().roadblock->props;
        const auto strip = std::find_if(props.begin(), props.end(), [](const auto& p) { return p.spike; });
        ASSERT_NE(strip, props.end());
        w.place(strip->pos + glm::vec3(0, 2.5f, 0), 0);
        w.police().updateRoadblock(0.1f, w.level());
        EXPECT_FALSE(w.police().roadblock->spikesHit) << "beyond the strip's 2.2 m half length";
        w.place(strip->pos + glm::vec3(0, 2, 0), 0);
        w.police().updateRoadblock(0.1f, w.level());
        EXPECT_TRUE(w.police().roadblock->spikesHit);
        EXPECT_FLOAT_EQ(w.world->playerSpeedFactor, 0.35f);
        EXPECT_EQ(w.world->stats.spikesHit, 1);
        const auto& cops = w.police().roadblock->cops;
        for (size_t i = 0; i < cops.size(); ++i)
            EXPECT_EQ(cops[i]->copRole, i < 3 ? Role::pursuit : Role::roadblock) << i;
        w.police().updateRoadblock(0.1f, w.level());
        EXPECT_FLOAT_EQ(w.world->playerSpeedFactor, 0.35f) << "once per roadblock";
    }
}

TEST(Roadblocks, TheRollComesDuringAPursuitAndEndingItPutsTheCarsBackOnTheRoad) {
    AIConfigScope config;
    auto chaseFor = [](BlockWorld& w, float seconds) {
        AIPlayer player;
        player.exists = true;
        player.pos = {-950, -1.8f, 0};
        player.speed = 30;
        w.place(player.pos, 0, 30);
        w.car(0, 20, true, CarKind::cop, w.world->models.model("COPMIDSIZE")).typeName = "copmidsize";
        w.police().forcePursuit();
        EXPECT_EQ(w.police().state, State::chase);
        for (int i = 0; i < int(seconds * 60) && !w.police().roadblock; ++i) {
            w.world->update(1 / 60.0f, player, player.pos, {1, 0, 0}, std::nullopt);
            player.pos += player.vel() / 60.0f;
        }
    };
    BlockWorld never;
    chaseFor(never, 30);
    EXPECT_EQ(never.world->stats.roadblocks, 0) << "the probability's default is 0";

    BlockWorld certain(blockTables({{"roadblockprobability", 100}}));
    certain.world->debug = true;
    testing::internal::CaptureStdout();
    chaseFor(certain, 30);
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(certain.police().roadblock);
    EXPECT_NE(out.find("  control: tirada 100 %, visto sí\n  control: ¡sale!\n"), std::string::npos) << out;
    EXPECT_GT(certain.police().pursuitTime, 10) << "not before the support delay";
    EXPECT_LT(certain.police().pursuitTime, 24);

    certain.police().endPursuit(false);
    EXPECT_FALSE(certain.police().roadblock);
    for (const auto& v : certain.world->vehicles) {
        EXPECT_EQ(v->copRole, Role::flee);
        EXPECT_NE(v->mode, CarMode::parked);
    }
}

}  // namespace sorvanne::test::roadblocks

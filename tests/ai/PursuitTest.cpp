#include "AITesting.h"
#include "ai/PoliceManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <nlohmann/json.hpp>

namespace sorvanne::test {
namespace {

using Json = nlohmann::json;
using Role = AIVehicle::CopRole;
using State = PoliceManager::State;

// One heat level with the given tuning on top of a single cop entry.
std::string policeTables(Json level = Json::object(), int copCount = 1) {
    level["cops"] = {{{"copType", "copmidsize"}, {"model", "COPMIDSIZE"}, {"count", copCount}, {"chance", 1}}};
    return Json{{"heatTable", {"h1"}}, {"pursuitLevels", {{"h1", level}}}}.dump();
}

// A long four-lane road along +x and, 1 km away, a short road of its own.
RoadGraph pursuitRoads() {
    RoadGraph g;
    const int from = g.node({-1000, 0, 0}, kFourLanes), to = g.node({1000, 0, 0}, kFourLanes);
    g.seg(from, to);
    const int from2 = g.node({0, 1000, 0}), to2 = g.node({100, 1000, 0});
    g.seg(from2, to2);
    return g;
}

struct PoliceWorld : SmallAIWorld {
    explicit PoliceWorld(const std::string& tables = policeTables(), const RoadGraph& roads = pursuitRoads())
        : SmallAIWorld(roads, tables, {"COPMIDSIZE"}) {}

    PoliceManager& police() { return *world->police; }
    AIVehicle& cop(int seg, float along, Role role) {
        AIVehicle& v = car(seg, along, true, CarKind::cop, world->models.model("COPMIDSIZE"));
        v.typeName = "copmidsize";
        v.copRole = role;
        return v;
    }
    // Frames of 1/60 s with the player where `player` says; returns the frames run.
    int run(float seconds, AIPlayer& player, const std::function<bool()>& until = {}) {
        const int frames = int(std::lround(seconds * 60));
        for (int i = 0; i < frames; ++i) {
            world->update(1 / 60.0f, player, player.pos, {1, 0, 0}, std::nullopt);
            player.pos += player.vel() / 60.0f;
            if (until && until()) return i + 1;
        }
        return frames;
    }
};

TEST(Pursuit, AFastPlayerSeenByAPatrolIsChasedWithinOneSightingTick) {
    AIConfigScope config;
    PoliceWorld w;
    AIVehicle& patrol = w.cop(0, 1500, Role::patrol);  // at x = 500, heading +x
    patrol.cruise = 0;
    AIPlayer player = humanAt({600, -1.8f, 0}, 32);
    const int frames = w.run(1, player, [&] { return w.police().state == State::chase; });
    EXPECT_LE(frames, 15) << "the first tick comes at 0.25 s";
    EXPECT_EQ(w.police().state, State::chase);
    EXPECT_EQ(patrol.copRole, Role::pursuit);
    EXPECT_TRUE(patrol.lights);
    EXPECT_EQ(w.world->stats.pursuitsStarted, 1);
    EXPECT_EQ(w.police().infractions, std::set<std::string>{"speeding"});
    EXPECT_EQ(w.police().costToState, 250);

    // A slow player is left alone by the same patrol.
    PoliceWorld calm;
    calm.cop(0, 1500, Role::patrol).cruise = 0;
    AIPlayer slow = humanAt({600, -1.8f, 0}, 20);
    calm.run(1, slow);
    EXPECT_EQ(calm.police().state, State::none);
}

TEST(Pursuit, AStoppedPlayerBesideAPursuingCopIsBustedAfterFiveSeconds) {
    AIConfigScope config;
    PoliceWorld w;
    w.cop(0, 1000, Role::patrol);
    AIPlayer player = humanAt({10, -1.8f, 0}, 0);
    w.world->update(1 / 60.0f, player, player.pos, {1, 0, 0}, std::nullopt);
    w.police().heat = 2.5f;
    int busted = 0;
    w.police().onBusted = [&] { ++busted; };
    w.police().forcePursuit();
    ASSERT_EQ(w.police().state, State::chase);

    w.run(4.9f, player);
    EXPECT_EQ(w.police().state, State::chase);
    EXPECT_GT(w.police().bustTimer, 4.5f);
    EXPECT_FLOAT_EQ(w.police().meter, 0.5f) << "a stopped player beside a cop";
    w.run(0.4f, player);
    EXPECT_EQ(w.police().state, State::busted);
    EXPECT_EQ(busted, 1);
    EXPECT_EQ(w.world->stats.busted, 1);

    w.run(3.1f, player);
    EXPECT_EQ(w.police().state, State::none);
    EXPECT_EQ(w.police().heat, 1);
    EXPECT_GT(w.police().lockout, 19.5f);
    EXPECT_LE(w.police().lockout, 20);
    EXPECT_EQ(w.world->vehicles[0]->copRole, Role::flee);
}

TEST(Pursuit, APlayerOutOfSightCoolsDownThenEvades) {
    struct Case {
        const char* name;
        bool hidden;
        float evadedAt;  // seconds after the player was last seen
    };
    // 7 s to lose the player; evade then starts at 7/60 and fills at 1/60 a second, 4/60 when hidden.
    const Case cases[] = {{"in the open", false, 60}, {"in a hidden zone", true, 7 + 53 / 4.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AIConfigScope config;
        Json tables = Json::parse(policeTables());
        if (c.hidden)
            tables["zones"] = {{{"type", "hidden"},
                                {"bbox", {900, 900, 1100, 1100}},
                                {"points", {{900, 900}, {1100, 900}, {1100, 1100}, {900, 1100}}}}};
        PoliceWorld w(tables.dump());
        // The only cop is on its own road, out of reach of the player's hideout.
        w.cop(1, 50, Role::patrol);
        AIPlayer player = humanAt({60, 1000, 0}, 0);
        w.world->update(1 / 60.0f, player, player.pos, {1, 0, 0}, std::nullopt);
        w.police().heat = 2;
        w.police().forcePursuit();
        w.run(0.3f, player);
        ASSERT_EQ(w.police().state, State::chase);
        player.pos = {1000, 1000, 0};
        float unseen = 0;
        w.run(8, player, [&] {
            unseen += 1 / 60.0f;
            return w.police().state == State::cooldown;
        });
        EXPECT_EQ(w.police().state, State::cooldown);
        EXPECT_NEAR(unseen, 7.25f, 0.3f);
        EXPECT_TRUE(w.police().infractions.count("resisting_arrest"));
        const float heatAtCooldown = w.police().heat;
        EXPECT_NEAR(heatAtCooldown, 2 + 7.25f / 60, 0.02f) << "one heat level a minute while chased";
        w.run(70, player, [&] {
            unseen += 1 / 60.0f;
            return w.police().state == State::evaded;
        });
        EXPECT_EQ(w.police().state, State::evaded);
        EXPECT_NEAR(unseen, c.evadedAt + 0.25f, 0.4f);
        EXPECT_NEAR(w.police().heat, heatAtCooldown * 0.95f, 1e-4f);
        EXPECT_NEAR(w.police().lockout, 60, 0.1f);
        EXPECT_EQ(w.world->stats.evaded, 1);
    }
}

// Cop counts as large as an int, and counts a float holds but an int does not, still call cops
// into the chase: the sum and the integer parts keep their size.
TEST(Pursuit, CountsBeyondAnyCityStillCallCopsIntoTheChase) {
    struct Case {
        const char* name;
        int count;
        double fullEngagement;
    };
    const Case cases[] = {{"ordinary", 2, 5}, {"as large as an int", std::numeric_limits<int>::max(), 1e30}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AIConfigScope config;
        Json tables = Json::parse(policeTables({{"FullEngagementCopCount", c.fullEngagement}, {"TimeBetweenCopSpawn", 0.25}}, c.count));
        tables["pursuitLevels"]["h1"]["cops"].push_back(tables["pursuitLevels"]["h1"]["cops"][0]);
        PoliceWorld w(tables.dump());
        AIVehicle& patrol = w.cop(0, 1500, Role::patrol);
        patrol.cruise = 0;
        AIPlayer player = humanAt({600, -1.8f, 0}, 32);
        w.run(4, player);
        ASSERT_EQ(w.police().state, State::chase);
        EXPECT_EQ(patrol.copRole, Role::pursuit) << "kept in the chase";
        const auto pursuers = std::count_if(w.world->vehicles.begin(), w.world->vehicles.end(),
                                            [](const auto& v) { return v->copRole == Role::pursuit; });
        EXPECT_GE(pursuers, 2);
    }
}

TEST(Pursuit, RamsCostByClosingSpeedAndQuickKillsRaiseTheMultiplier) {
    AIConfigScope config;
    PoliceWorld w(Json::parse(policeTables({{"DestroyCopBonusTime", 10}})).dump());
    AIVehicle& a = w.cop(0, 1000, Role::patrol);
    AIPlayer player = humanAt({5, -1.8f, 0}, 0);
    w.world->update(1 / 60.0f, player, player.pos, {1, 0, 0}, std::nullopt);

    // A ram outside a pursuit starts one: its cost gives way to the fee of the cops that joined.
    w.police().reportCopHit(a, 30);
    EXPECT_EQ(w.police().state, State::chase);
    EXPECT_EQ(w.police().costToState, 250);
    EXPECT_TRUE(w.police().infractions.count("assault"));

    const struct {
        float closing;
        int64_t cost;
    } rams[] = {{3, 50}, {4, 50}, {17, 1000}, {30, 2000}, {90, 2000}};
    for (const auto& r : rams) {
        const int64_t before = w.police().costToState;
        w.police().reportCopHit(a, r.closing);
        EXPECT_EQ(w.police().costToState - before, r.cost) << r.closing;
    }

    w.world->tables.aiVehicle["copmidsize"].repPointsForDestroying = {100, 150};
    w.police().heat = 2;
    const int64_t want[] = {1, 2, 3, 3};
    for (const int64_t multiplier : want) {
        w.police().notifyCopDestroyed(a);
        EXPECT_EQ(w.police().copDestroyedMultiplier, multiplier);
        EXPECT_EQ(w.police().lastCopDestroyedRep, 150 * multiplier);
        w.police().copDestroyedBonusTimer -= 9;  // the next kill comes 9 s later, inside the bonus time
    }
    w.police().copDestroyedBonusTimer = -0.1f;
    w.police().notifyCopDestroyed(a);
    EXPECT_EQ(w.police().copDestroyedMultiplier, 1);
    EXPECT_EQ(w.police().copsDestroyed, 5);
    EXPECT_EQ(w.world->stats.copsDestroyed, 5);
    EXPECT_EQ(a.copRole, Role::flee);
    EXPECT_FALSE(a.lights);

    // Outside a pursuit a kill is counted but costs nothing.
    w.police().endPursuit(false);
    const int64_t cost = w.police().costToState;
    w.police().notifyCopDestroyed(a);
    EXPECT_EQ(w.police().costToState, cost);
    EXPECT_EQ(w.world->stats.copsDestroyed, 6);

    // A ram during an arrest breaks out of it into a new chase, unless new pursuits are barred.
    for (const float lockout : {5.0f, 0.0f}) {
        w.police().state = State::busted;
        w.police().lockout = lockout;
        w.police().reportCopHit(a, 10);
        EXPECT_EQ(w.police().state, lockout > 0 ? State::busted : State::chase) << lockout;
    }
}

}  // namespace
}  // namespace sorvanne::test

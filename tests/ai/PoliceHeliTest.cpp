/*
 * Tests the police helicopter from the ground up: the sheet of triangles that gives the height of
 * ground and roofs, then sight, flight and search on a helicopter stepped by hand, and last the
 * manager that brings it into a pursuit and takes it away. Sheets are written as JSON and decoded,
 * so units and grid are covered too. In the manager tests HeliWorld holds the world, and the tests
 * set the police state and pursuit time themselves before running manager frames; the manager
 * reports back through the police fields, the world's air vehicles and its own log.
 */
#include "AITesting.h"
#include "ai/PoliceHeli.h"
#include "ai/PoliceManager.h"
#include "core/Collision.h"
#include "core/Error.h"

#include <gtest/gtest.h>

#include <limits>
#include <nlohmann/json.hpp>

namespace sorvanne::test::heli {

using Json = nlohmann::json;
using Mode = PoliceHeli::Mode;
using State = PoliceManager::State;

// One triangle in the file's units (x, y in quarter metres, z in sixteenths) from metres.
Json tri(glm::vec3 a, glm::vec3 b, glm::vec3 c) {
    // Nine numbers a triangle, grouped by axis and not by corner: three x, three y, three z. A
    // corner at x = 40 m, z = 1 m is written as 160 and 16.
    return {a.x * 4, b.x * 4, c.x * 4, a.y * 4, b.y * 4, c.y * 4, a.z * 16, b.z * 16, c.z * 16};
}
// Puts the numbers of all parts in one flat array, since a section is a plain run of numbers;
// pushing the parts whole would nest them.
Json joined(std::initializer_list<Json> parts) {
    Json out = Json::array();
    for (const Json& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Open ground at 0 around the origin, and a roof at 30 m over x 100 … 140, y −20 … 20.
HeliSheet roofSheet() {
    const Json ground = joined({tri({-300, -300, 0}, {300, -300, 0}, {300, 300, 0}), tri({-300, -300, 0}, {300, 300, 0}, {-300, 300, 0})});
    const Json roof = joined({tri({100, -20, 30}, {140, -20, 30}, {140, 20, 30}), tri({100, -20, 30}, {140, 20, 30}, {100, 20, 30})});
    return HeliSheet::decode(Json{{"sections", {{"ground", ground}, {"roof", roof}}}}.dump());
}

TEST(HeliSheet, CellsTrianglesAndSharedEdges) {
    const float inf = std::numeric_limits<float>::infinity();
    const int32_t lo = std::numeric_limits<int32_t>::min(), hi = std::numeric_limits<int32_t>::max();
    // Cells are 32 m wide and round down, not towards zero, so −0.5 falls in cell −1 and cells −1
    // and 0 stay the same size. Values too large for an int32 stop at its ends, infinity included.
    const std::pair<float, int32_t> cells[] = {{0, 0},        {31.99f, 0}, {32, 1},   {-0.5f, -1}, {-32, -1},
                                               {-32.01f, -2}, {1e12f, hi}, {-1e12f, lo}, {inf, hi}, {-inf, lo}};
    for (const auto& [v, c] : cells) EXPECT_EQ(HeliSheet::cell(v), c) << v;

    // 20 numbers: two triangles sharing the edge x = y, the second higher; 2 more ignored.
    Json numbers = joined({tri({0, 0, 1}, {40, 0, 1}, {40, 40, 1}), tri({0, 0, 3}, {40, 40, 3}, {0, 40, 3})});
    numbers.push_back(1);
    numbers.push_back(2);
    const HeliSheet sheet =
        HeliSheet::decode(Json{{"sections", {{"a", numbers}, {"short", {1, 2, 3, 4, 5, 6, 7, 8}}}}}.dump());
    EXPECT_EQ(sheet.count, 2);
    // Nine numbers for each of the two triangles: the two left over, and the section with only
    // eight, make no triangle.
    EXPECT_EQ(sheet.tris.size(), 18u);
    // Cell (1, 1) runs from 32 to 64 m both ways, and both triangles reach 40 m, so both are
    // listed, by index.
    EXPECT_EQ(sheet.grid.at({1, 1}), (std::vector<int32_t>{0, 1}));
    const struct {
        float x, y;
        std::optional<float> z;
    } heights[] = {{30, 10, 1}, {10, 30, 3}, {20, 20, 3}, {20.0005f, 20, 3}, {50, 10, std::nullopt}, {-1, 10, std::nullopt}};
    for (const auto& h : heights) EXPECT_EQ(sheet.elevation(h.x, h.y), h.z) << h.x << ", " << h.y;

    // Far outside the sheet, however far, there is nothing, and a triangle 65 cells across lies in none.
    const HeliSheet wide = HeliSheet::decode(
        Json{{"sections", {{"s", joined({tri({0, 0, 5}, {2080, 0, 5}, {0, 10, 5}), tri({-1e30f, -1e30f, 5}, {1e30f, -1e30f, 5}, {0, 1e30f, 5})})}}}}.dump());
    // Both triangles are counted although neither has a cell, so count says nothing about what the
    // grid holds.
    EXPECT_EQ(wide.count, 2);
    EXPECT_TRUE(wide.grid.empty());
    for (const float far : {1e12f, -1e12f, 3e38f, inf}) EXPECT_FALSE(roofSheet().elevation(far, far)) << far;
}

TEST(HeliSheet, UnreadableSheetsAreRefusedNamingTheFile) {
    for (const char* text : {"{", "[]", "{}", R"({"sections": []})", R"({"sections": {"a": [1, "x"]}})", R"({"sections": {"a": 3}})"}) {
        try {
            HeliSheet::decode(text, "effects/heli-sheet.json");
            // Reached only when decode() accepts the text; every one of these must throw.
            ADD_FAILURE() << text;
        } catch (const Error& e) {
            EXPECT_NE(std::string(e.what()).find("heli-sheet.json"), std::string::npos) << e.what();
        }
    }

    FlatWorld flat;
    // A missing sheet is no error: load() returns nothing, whereas an unreadable one throws.
    EXPECT_FALSE(HeliSheet::load(flat.folder.path())) << "no sheet, no terrain";
    const auto sample = HeliSheet::load(sampleData());
    ASSERT_TRUE(sample);
    EXPECT_EQ(sample->elevation(400, 400), 0.0f);
    EXPECT_GT(*sample->elevation(300, 560), 12) << "the roof over the road x = 300";
}

// Counts a triangle once for every cell that lists it, the same measure as the grid's bound.
size_t cellEntries(const HeliSheet& sheet) {
    size_t n = 0;
    for (const auto& [cell, list] : sheet.grid) n += list.size();
    return n;
}

// The grid's memory is bounded, by the triangles' own number when they are many: a sheet of many
// wide triangles keeps every one in its list but leaves those past the bound out of the grid, told
// once; many triangles of a few cells each are all kept in it.
TEST(HeliSheet, TheGridHoldsWhatItsTrianglesCanPayFor) {
    Json many = Json::array();
    const Json wide = tri({0, 0, 0}, {2000, 0, 0}, {0, 2000, 0});  // 63 × 63 cells
    // 2000 / 32 = 62.5, so cells 0 to 62 each way and 63 × 63 = 3969 entries a triangle. 528 of
    // them make 2,095,632; one more would pass 2^21 = 2,097,152.
    for (int i = 0; i < 600; ++i) many.insert(many.end(), wide.begin(), wide.end());
    // From 5000 to 5030 m is cells 156 and 157 both ways, so 4 entries, which still fit in the
    // room left under the bound.
    const Json roof = tri({5000, 5000, 40}, {5030, 5000, 40}, {5000, 5030, 40});
    testing::internal::CaptureStderr();
    const HeliSheet capped = HeliSheet::decode(Json{{"sections", {{"s", many}, {"t", roof}}}}.dump());
    const std::string told = testing::internal::GetCapturedStderr();
    EXPECT_EQ(capped.count, 601);
    EXPECT_EQ(cellEntries(capped), 528u * 63 * 63 + 4) << "the wide triangles that fit in 2^21 entries, and the roof";
    // The index counts numbers, not triangles: the first one left out is triangle 528, and 528 × 9
    // = 4752. Of the 600 wide ones 72 stay out, the one named and 71 more.
    EXPECT_EQ(told, "effects/heli-sheet.json: sections.s[4752]: la rejilla de la hoja de vuelo llega a 2097152 entradas; el "
                    "triángulo queda fuera de ella (y 71 más)\n");
    EXPECT_EQ(capped.elevation(5005, 5005), 40.0f) << "a small triangle after the cap still has its cells";
    EXPECT_EQ(capped.elevation(100, 100), 0.0f);

    // 40,000 triangles of 6 × 10 cells: 2.4 million entries, every one kept.
    Json city = Json::array();
    const Json block = tri({0, 0, 9}, {190, 0, 9}, {0, 310, 9});
    for (int i = 0; i < 40000; ++i) city.insert(city.end(), block.begin(), block.end());
    testing::internal::CaptureStderr();
    const HeliSheet full = HeliSheet::decode(Json{{"sections", {{"s", city}}}}.dump());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // Every cell of the rectangle around the triangle counts, also those beyond its slanted side:
    // 190 m reaches cell 5 and 310 m reaches cell 9, so 6 × 10. The total is past 2^21, which
    // shows the bound growing with the number of triangles.
    EXPECT_EQ(cellEntries(full), 40000u * 6 * 10);
    EXPECT_EQ(full.grid.at({5, 0}).size(), 40000u);
}

TEST(PoliceHeli, SightUnderRoofsBehindWallsAndOutOfRange) {
    FlatWorld flat;
    flat.world.dynamicWalls.push_back({{50, 40}, {50, 80}, 0, 100});
    const HeliSheet sheet = roofSheet();
    struct Case {
        glm::vec3 target;
        bool hidden;
        bool sees;
        const char* what;
    };
    // A roof hides only what is beneath it. The line to (200, 0, 0) is 24 m up at x = 120, below
    // the 30 m roof, and the target is still seen. The reach behind is measured in space: 40 m
    // back and 60 m down is 72 m, within 75, while 100 m back is 117 m.
    const Case cases[] = {
        {{200, 0, 0}, false, true, "in the open ahead"},
        {{120, 0, 0}, false, false, "under the roof"},
        {{120, 0, 25}, false, true, "on the roof"},
        {{-100, 0, 0}, false, false, "behind, beyond 75 m"},
        {{-40, 0, 0}, false, true, "behind, within 75 m"},
        {{260, 0, 0}, false, false, "beyond the 250 m range"},
        {{100, 100, 0}, false, false, "behind a wall"},
    };
    for (const Case& c : cases) {
        PoliceHeli h(nullptr, {0, 0, 60}, 0, 60);
        // Far from every target, so that the allowance for a target near its last seen place
        // cannot turn a miss into a sighting.
        h.lastSaw = {1000, 1000, 0};
        EXPECT_EQ(h.canSee(c.target, 250, flat.world, &sheet, c.hidden), c.sees) << c.what;
    }

    // Just lost in the open, a target near where it was last seen still counts as seen.
    PoliceHeli h(nullptr, {0, 0, 60}, 0, 60);
    // Seen in the open beside the roof, which makes (110, 30) the last seen place for the calls
    // that follow.
    EXPECT_TRUE(h.canSee({110, 30, 0}, 250, flat.world, &sheet, false));
    EXPECT_TRUE(h.canSee({115, 15, 0}, 250, flat.world, &sheet, false)) << "under the roof, 16 m on";
    // Still measured from (110, 30), about 32 m away. The sighting under the roof did not move the
    // last seen place; from (115, 15) this point would be only 16 m off, as near as the one just
    // accepted.
    EXPECT_FALSE(h.canSee({120, 0, 0}, 250, flat.world, &sheet, false)) << "under the roof, 30 m on";
    // Lost while hidden: blind to it until it leaves the hidden zone.
    EXPECT_FALSE(h.canSee({120, 0, 0}, 250, flat.world, &sheet, true));
    // Set by losing the target inside a hidden zone. While it holds, even a target in the open
    // goes unseen; the first call with hidden false clears it.
    EXPECT_TRUE(h.perpHidden);
    EXPECT_FALSE(h.canSee({200, 0, 0}, 250, flat.world, &sheet, true));
    EXPECT_TRUE(h.canSee({200, 0, 0}, 250, flat.world, &sheet, false));
}

TEST(PoliceHeli, FlightLimits) {
    struct Case {
        glm::vec3 vel, desired;
        bool maxDecel;
        float after;  // vel.x after one 0.1 s step
    };
    // The last value is the start speed plus a tenth of a second of the acceleration in the note.
    // For 50 m/s down to 0: 0.6 × 50 + 30 = 60, halved to 30, times 0.1 s is 3, so 47.
    const Case cases[] = {
        {{0, 0, 0}, {1000, 0, 0}, false, 1.5f},   // capped at 100 m/s, then half of 30 m/s² a step
        {{0, 0, 0}, {0.4f, 0, 0}, false, 0.08f},  // a small gap closes at twice its size a second
        {{50, 0, 0}, {0, 0, 0}, false, 47},       // 0.6·50 + 30 = 60, halved
        {{50, 0, 0}, {0, 0, 0}, true, 46},        // braking hard: 80, halved
        {{200, 0, 0}, {0, 0, 0}, false, 196},     // never above 80
    };
    for (const Case& c : cases) {
        PoliceHeli h(nullptr, {0, 0, 0}, 0, 60);
        // Both are set so that the helicopter starts in steady flight, with no change of speed
        // just behind it.
        h.vel = h.prevVel = c.vel;
        h.fly(0.1f, c.desired, {0, 0, 0}, c.maxDecel);
        EXPECT_NEAR(h.vel.x, c.after, 1e-4) << c.vel.x << " → " << c.desired.x;
        // The move uses the speed after the step, not the one before it.
        EXPECT_NEAR(h.pos.x, c.after * 0.1f, 1e-5);
    }

    // Held at full forward acceleration and turned hard: the attitude and turn stay in their limits.
    PoliceHeli h(nullptr, {0, 0, 0}, 0, 60);
    float prevPitch = 0, prevYaw = 0, lowest = 0;
    for (int i = 0; i < 600; ++i) {
        // The third argument works as a direction: (−1, 1) is a yaw of 0.75π, and stays so
        // although the helicopter flies hundreds of metres along +x meanwhile.
        h.fly(1 / 60.0f, {1000, 0, 0}, {-1, 1, 0}, false);
        EXPECT_LE(std::abs(h.pitch - prevPitch), 1 / 60.0f + 1e-6f);
        // At 1.3 rad/s the turn of 0.75π takes at least 1.8 s, so the ten seconds of this loop
        // leave time to finish it.
        EXPECT_LE(std::abs(h.yaw - prevYaw), 1.3f / 60 + 1e-6f);
        prevPitch = h.pitch, prevYaw = h.yaw;
        lowest = std::min(lowest, h.pitch);
        EXPECT_GE(h.pitch, -0.2f * kPi - 1e-5f);
        EXPECT_LE(glm::length(h.vel), 100 + 1e-3f);
    }
    EXPECT_LT(lowest, -0.1f) << "accelerating forward puts the nose down";
    EXPECT_NEAR(h.yaw, 0.75f * kPi, 0.05f) << "turned to face the facing point";
    EXPECT_GT(glm::length(h.vel), 99);
}

TEST(PoliceHeli, SearchCirclesByEighthsAndAnEmptyTankSendsItHome) {
    const HeliSheet sheet = roofSheet();
    PoliceHeli h(nullptr, {0, 0, 100}, 0, 60);
    const glm::vec3 center(120, 0, 0);
    // Nine steps for eight places: the eighth brings the angle back to 0 and the ninth starts the
    // second round at 1/8.
    for (int i = 1; i <= 9; ++i) {
        h.nextSearchDest(center, 200, &sheet);
        const glm::vec3 d = h.searchDest - center;
        const float r = glm::length(glm::vec2(d));
        EXPECT_GE(r, 40 - 1e-3f);
        EXPECT_LE(r, 180 + 1e-3f);
        EXPECT_NEAR(h.searchAngle, float(i % 8) / 8, 1e-6);
        // The remainder folds the difference into −π … π. Without it the fifth place would fail,
        // since atan2 gives −135° where the search angle says 225°.
        EXPECT_NEAR(std::remainder(std::atan2(d.y, d.x) - 2 * kPi * h.searchAngle, 2 * kPi), 0, 1e-3);
        const float ground = sheet.elevation(h.searchDest.x, h.searchDest.y).value_or(0);
        // The point lies 5 m above whatever is there: 35 m over the roof, 5 m over open ground or
        // where the sheet has no triangle.
        EXPECT_FLOAT_EQ(h.searchDest.z, std::max(ground, 0.0f) + 5);
    }

    FlatWorld flat;
    auto body = std::make_shared<AIVehicle>(2, AIVehicle::Kind::cop, boxModel("COPHELI"), "copheli");
    PoliceHeli heli(body, {0, 0, 60}, 0, 0.5f);
    AIPlayer player;
    player.exists = true;
    player.pos = {30, 0, 0};
    player.speed = 20;
    // One second of flight on half a second of fuel, so the tank runs dry halfway through.
    for (int i = 0; i < 60; ++i) heli.update(1 / 60.0f, player, true, player.pos, 400, nullptr);
    EXPECT_EQ(heli.mode, Mode::exit) << "and stays so, though the player is in sight";
    const glm::vec3 before = heli.pos;
    for (int i = 0; i < 300; ++i) heli.update(1 / 60.0f, player, true, player.pos, 400, nullptr);
    EXPECT_EQ(heli.mode, Mode::exit);
    EXPECT_GT(heli.pos.z - before.z, 30) << "climbing away";
    EXPECT_GT(heli.pos.x - before.x, 30) << "ahead along its heading";
    // boxModel() is 1.4 m high, hence 0.7.
    EXPECT_NEAR(body->pos.z, heli.pos.z - 0.7f, 1e-4) << "the body hangs half its height below";
    EXPECT_TRUE(body->lights);
}

struct HeliWorld : SmallAIWorld {
    explicit HeliWorld(bool listed, float delay = 35)
        : SmallAIWorld(road(), tables(listed, delay), {"COPMIDSIZE", "COPHELI"}) {
        world->player.exists = true;
        world->player.pos = {0, -1.8f, 0};
        police().state = State::chase;
    }
    static RoadGraph road() {
        RoadGraph g;
        const int from = g.node({-1000, 0, 0}, kFourLanes), to = g.node({1000, 0, 0}, kFourLanes);
        g.seg(from, to);
        return g;
    }
    // One heat level with one row in each table. `listed` decides whether the level names the
    // helicopter at all, `delay` feeds the wait before it comes, and the 50 is the cooldown that
    // starts when it has gone.
    static std::string tables(bool listed, float delay) {
        Json cops = {{{"copType", "copmidsize"}, {"model", "COPMIDSIZE"}, {"count", 2}, {"chance", 1}}};
        if (listed) cops.push_back({{"copType", "copheli"}, {"model", "COPHELI"}, {"count", 1}, {"chance", 100}});
        return Json{{"heatTable", {"h1"}},
                    {"pursuitLevels", {{"h1", {{"cops", cops}, {"TimeBetweenHeliActive", 50}}}}},
                    {"supportTable", {"s1"}},
                    {"pursuitSupport", {{"s1", {{"minimumSupportDelay", delay}}}}}}
            .dump();
    }
    PoliceManager& police() { return *world->police; }
    HeliManager& manager() { return *world->heli; }
    // Pursuit time t, one manager frame.
    void frameAt(float t) {
        // Sets the time and does not advance it, so repeated calls hold the pursuit at t. The
        // police manager itself is not updated here, and its state stays as the test left it.
        police().pursuitTime = t;
        manager().update(1 / 60.0f);
    }
};

TEST(HeliManager, ComesAfterTheSupportDelayOnlyWhenTheLevelListsIt) {
    HeliWorld unlisted(false);
    unlisted.frameAt(100);
    EXPECT_FALSE(unlisted.manager().heli);
    // Forcing skips both the level's list and the wait: the helicopter comes at pursuit time 0.
    unlisted.manager().forceSpawn = true;
    unlisted.frameAt(0);
    EXPECT_TRUE(unlisted.manager().heli) << "forced";

    HeliWorld w(true, 35);
    ASSERT_TRUE(w.manager().sheet == std::nullopt);
    w.frameAt(19.9f);
    EXPECT_FALSE(w.manager().heli) << "a 35 s delay waits 20 s";
    EXPECT_FALSE(w.police().heliSpotting);
    testing::internal::CaptureStdout();
    w.frameAt(20.1f);
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(w.manager().heli);
    EXPECT_EQ(out, "Helicóptero: aparece (calor 1.0, combustible 60 s)\n");
    EXPECT_EQ(w.police().costToState, 2000);
    EXPECT_EQ(w.world->stats.heliSpawned, 1);
    EXPECT_EQ(w.manager().spawnedCount, 1);
    ASSERT_EQ(w.world->airVehicles.size(), 1u);
    EXPECT_EQ(w.world->airVehicles[0]->typeName, "copheli");
    EXPECT_EQ(w.world->airVehicles[0]->id, w.world->nextID);
    EXPECT_EQ(w.manager().log.front(), "0.0 s: helicóptero (combustible 60 s) en (-250, -2, 60)");
    // 250 m behind the player and 60 m up is 257 m, just past the sight range.
    EXPECT_FALSE(w.manager().heli->seesPlayer) << "257 m off at first";
    // Two seconds of frames, enough for it to close in and see the player.
    for (int i = 0; i < 120; ++i) w.frameAt(21);
    EXPECT_TRUE(w.manager().heli->seesPlayer);
    EXPECT_TRUE(w.police().heliSpotting);

    // The pursuit over: it leaves, and once far it is gone for the level's cooldown.
    w.police().state = State::none;
    // Stops after a simulated minute, so a helicopter that never leaves fails the check below and
    // does not hang the test.
    for (int i = 0; i < 60 * 60 && w.manager().heli; ++i) w.manager().update(1 / 60.0f);
    EXPECT_FALSE(w.manager().heli);
    EXPECT_TRUE(w.world->airVehicles.empty());
    EXPECT_FLOAT_EQ(w.manager().cooldown, 50);
    // Only the text after the time is compared, because the moment of leaving depends on the
    // flight.
    EXPECT_EQ(w.manager().log.back().substr(w.manager().log.back().find(':')), ": helicóptero se retira");
    w.police().state = State::chase;
    // The pursuit time is well past the 20 s wait, so only the cooldown can hold it back.
    w.frameAt(100);
    EXPECT_FALSE(w.manager().heli) << "cooling down";
}

TEST(HeliManager, TheRotorSoundsEveryFrameUpToTheOneItLeaves) {
    HeliWorld w(true);
    std::vector<glm::vec3> heard;
    w.world->heliSound = [&](float, const PoliceHeli& heli, float&, int64_t&) { heard.push_back(heli.pos); };
    w.manager().forceSpawn = true;
    w.frameAt(0);
    ASSERT_TRUE(w.manager().heli);
    w.police().state = State::none;
    // Starts at 1 for the frame already run by frameAt(0); each pass adds one after its update, so
    // the total includes the update in which the helicopter goes.
    int frames = 1;
    for (; frames < 60 * 60 && w.manager().heli; ++frames) w.manager().update(1 / 60.0f);
    ASSERT_FALSE(w.manager().heli);
    EXPECT_EQ(int(heard.size()), frames) << "the frame of the leaving included";
    EXPECT_GT(glm::length(heard.back() - w.world->center), 250) << "heard where it left";
    w.manager().update(1 / 60.0f);
    EXPECT_EQ(int(heard.size()), frames) << "gone: silent";
}

TEST(HeliManager, LeftOutWithNoHeliOnTheCommandLine) {
    FlatWorld flat;
    const GameData data = flat.folder.data();
    RoadGraph g = HeliWorld::road();
    // The last argument is the command line, program name first. The world below differs only in
    // lacking the flag, and it gets its manager even though the tables are empty.
    AIWorld without(nullptr, data, nullptr, flat.world, g.build(), AITables::decode("{}"), {"sorvanne", "--no-heli"});
    EXPECT_FALSE(without.heli);
    AIWorld with(nullptr, data, nullptr, flat.world, g.build(), AITables::decode("{}"), {"sorvanne"});
    EXPECT_TRUE(with.heli);
}

}  // namespace sorvanne::test::heli

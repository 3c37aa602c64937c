// The minimap's world icons from the world's zones, the sample races, the police and the career.
#include "ai/AITables.h"
#include "core/GameData.h"
#include "crash/CrashData.h"
#include "crash/PursuitBreakers.h"
#include "crash/Smackables.h"
#include "frontend/MapIcons.h"
#include "race/RaceData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace sorvanne::test {
namespace mapicons {

namespace fs = std::filesystem;
const fs::path kSampleCity = fs::path(SORVANNE_SAMPLE_DIR) / "map-data" / "SLUS-24680";
using K = HudIconKind;

Zone zone(const std::string& type, float x, std::optional<int> bin = std::nullopt) {
    Zone z;
    z.zoneType = type;
    z.position = {x, 0, 0};
    z.binIndex = bin;
    return z;
}

std::vector<HudIcon> ofKind(const std::vector<HudIcon>& icons, K kind) {
    std::vector<HudIcon> out;
    std::copy_if(icons.begin(), icons.end(), std::back_inserter(out), [&](const HudIcon& i) { return i.kind == kind; });
    return out;
}

// The world's places, two pursuit breakers (one down) and a hiding spot, round a career.
struct World {
    World() : crash(kSampleCity / "missing"), field(crash), breakers(crash, field) {
        zones = {zone("safehouse", 1, 16), zone("safehouse", 2, 15), zone("carlot", 3),       zone("carlot", 4, 9),
                 zone("customshop", 5, 3), zone("customshop", 6),     zone("garage", 7),      zone("carlot", 8, 15)};
        zones.back().position.resize(1);  // too few coordinates to place
        PursuitBreakers::Breaker standing, down;
        standing.pos = {100, 200, 5};
        down.pos = {300, 400, 5};
        down.triggered = true;
        breakers.list = {standing, down};
        AIZone hidden;
        hidden.type = "hidden";
        hidden.points = {{0, 0}, {10, 0}, {10, 20}, {0, 20}};
        AIZone other = hidden;
        other.type = "noCopSpawn";
        AIZone empty;
        empty.type = "hidden";
        aiZones = {hidden, other, empty};
        sources.career = &career;
        sources.zones = &zones;
        sources.breakers = &breakers;
        sources.aiZones = &aiZones;
    }
    std::vector<HudIcon> gather() const { return MapIcons::gather(sources); }

    CrashData crash;
    SmackableField field;
    PursuitBreakers breakers;
    std::vector<Zone> zones;
    std::vector<AIZone> aiZones;
    MapIcons::Career career;
    MapIcons::Sources sources;
};

TEST(MapIcons, ZonesShowByTheCareersBinAndInThePrologue) {
    const struct {
        int bin;
        bool waitsForCar, drives;
        std::vector<HudIcon> icons;
    } cases[] = {
        {3, false, false, {{K::safehouse, {1, 0}}, {K::safehouse, {2, 0}}, {K::carLot, {3, 0}}, {K::carLot, {4, 0}},
                           {K::shop, {5, 0}}, {K::shop, {6, 0}}}},
        {10, false, false, {{K::safehouse, {1, 0}}, {K::safehouse, {2, 0}}, {K::carLot, {3, 0}}, {K::shop, {6, 0}}}},
        // The prologue's places are where its story sends the player: guides, kept on the rim.
        {16, false, false, {}},
        {16, true, false, {{K::carLot, {3, 0}, true}}},
        {16, true, true, {{K::safehouse, {1, 0}, true}, {K::carLot, {3, 0}, true}}},
    };
    for (const auto& c : cases) {
        World w;
        w.career.bin = c.bin;
        w.career.prologueWaitsForCar = c.waitsForCar;
        w.career.prologueDrives = c.drives;
        EXPECT_EQ(w.gather(), c.icons) << c.bin << " " << c.waitsForCar << c.drives;
    }
}

TEST(MapIcons, NothingWithoutACareerOrDuringARace) {
    World w;
    w.sources.career = nullptr;
    EXPECT_TRUE(w.gather().empty());
    w.sources.career = &w.career;
    w.sources.raceRunning = true;
    EXPECT_TRUE(w.gather().empty());
}

TEST(MapIcons, APursuitShowsItsBreakersAndInCooldownItsHidingSpots) {
    World w;
    w.career.bin = 20;  // the prologue: no zone of its own shows
    const struct {
        bool chase, cooldown;
        std::vector<HudIcon> icons;
    } cases[] = {
        {false, false, {}},
        {true, false, {{K::pursuitBreaker, {100, 200}}}},
        {false, true, {{K::pursuitBreaker, {100, 200}}, {K::hidingSpot, {5, 10}}}},
    };
    for (const auto& c : cases) {
        w.sources.chase = c.chase;
        w.sources.cooldown = c.cooldown;
        EXPECT_EQ(w.gather(), c.icons) << c.chase << c.cooldown;
    }
}

TEST(MapIcons, RacesTheRivalAndSpeedCamerasOutsideAPursuit) {
    const RaceDatabase db(kSampleCity / "races.json");
    std::vector<RaceEvent> world;
    for (const RaceEvent& e : db.events)
        if (e.engage) world.push_back(e);
    World w;
    w.career.bin = 15;
    w.sources.races = &db;
    w.sources.worldEvents = &world;
    auto icons = w.gather();
    // One icon per race with an engage marker, challenges left out.
    const auto challenges = std::count_if(world.begin(), world.end(),
                                          [](const RaceEvent& e) { return e.kind == RaceEvent::Kind::challenge; });
    ASSERT_GT(challenges, 0);
    size_t races = 0;
    for (const K kind : {K::sprint, K::circuit, K::drag, K::knockout, K::tollbooth, K::speedtrapRace})
        races += ofKind(icons, kind).size();
    EXPECT_EQ(races, world.size() - size_t(challenges));
    EXPECT_EQ(ofKind(icons, K::sprint).front().pos, glm::vec2(150, 100));
    // Bin 15's speed-trap milestone, until it is done.
    EXPECT_EQ(ofKind(icons, K::speedCam), (std::vector<HudIcon>{{K::speedCam, {700, 250}}}));
    w.career.milestonesDone = {"HITO_15"};
    EXPECT_TRUE(ofKind(w.gather(), K::speedCam).empty());
    // The rival's race at its engage marker, else at its start, only while it can be challenged.
    EXPECT_TRUE(ofKind(icons, K::rival).empty());
    RaceEvent boss = world.front();
    w.career.nextBossRace = &boss;
    EXPECT_TRUE(ofKind(w.gather(), K::rival).empty());
    w.career.canChallengeRival = true;
    EXPECT_EQ(ofKind(w.gather(), K::rival), (std::vector<HudIcon>{{K::rival, {150, 100}}}));
    boss.engage.reset();
    boss.start = RaceMarker{};
    boss.start->pos = {10, 20};
    EXPECT_EQ(ofKind(w.gather(), K::rival), (std::vector<HudIcon>{{K::rival, {10, 20}}}));
    boss.start.reset();
    EXPECT_TRUE(ofKind(w.gather(), K::rival).empty());
    // In a chase only the zones and the pursuit's own icons.
    w.sources.chase = true;
    icons = w.gather();
    EXPECT_TRUE(ofKind(icons, K::sprint).empty());
    EXPECT_EQ(ofKind(icons, K::pursuitBreaker).size(), 1u);
    // Without a race system bound, none of the races' icons: gathering does not load races.json.
    w.sources.chase = false;
    w.sources.races = nullptr;
    w.sources.worldEvents = nullptr;
    icons = w.gather();
    EXPECT_TRUE(ofKind(icons, K::sprint).empty());
    EXPECT_TRUE(ofKind(icons, K::speedCam).empty());
}

}  // namespace mapicons
}  // namespace sorvanne::test

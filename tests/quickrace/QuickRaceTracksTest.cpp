// The quick race's track lists by kind, area and save, and the reverse twin of an event.
#include "career/CareerSave.h"
#include "quickrace/QuickRaceData.h"

#include "RaceEventJson.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace sorvanne {
namespace quickrace_tracks_test {

using Json = nlohmann::json;
using Kind = RaceEvent::Kind;

// Leaves `region` out of the JSON unless one is passed, which gives the tests events that belong
// to no area. An empty `eventId` falls back to `id`, so the events that pass none have one key for
// both.
Json event(const std::string& id, const std::string& kind, std::optional<std::string> region = std::nullopt,
           bool open = true, bool series = false, const std::string& eventId = "") {
    Json e = test::raceEventJson(id, kind, eventId.empty() ? id : eventId);
    if (region) e["region"] = *region;
    e["availableQuickRace"] = open;
    e["challengeSeries"] = series;
    return e;
}

Json bin(int index, const std::vector<std::string>& world, const std::vector<std::string>& boss = {}) {
    return test::raceBinJson(index, world, boss);
}

RaceDatabase database(const Json& events, const Json& bins) { return test::raceDatabaseOf(events, bins); }

// Bins out of order in the file, an event in two bins, a bin listed twice, bins never visited, an
// id no event has, and a circuit of the challenge series.
const RaceDatabase& db() {
    // Built on the first call and shared by the tests, which only read it. The events from FWD to
    // LOWER_R sit in no bin, so they can't turn up in the track lists and serve the reverse-twin
    // test alone.
    static const RaceDatabase db = database(
        {event("C3", "circuit", "city"), event("C15", "circuit", "college", false), event("TWICE", "circuit"),
         event("BOSS15", "circuit", "coastal", false), event("C21", "circuit", "coastal"), event("C16", "circuit"),
         event("C22", "circuit"), event("SERIES", "circuit", "city", true, true), event("S_COAST", "sprint", "coastal"),
         event("S_NONE", "sprint"), event("S_CITY", "sprint", "city"), event("CH", "challenge"),
         event("FWD", "sprint", std::nullopt, true, false, "15.1.1"), event("REV", "sprint", std::nullopt, true, false, "15.1.1.R"),
         event("ONEWAY", "sprint", std::nullopt, true, false, "15.2.1"), event("NEAR", "sprint", std::nullopt, true, false, "15.2.1r"),
         event("LOWER", "sprint", std::nullopt, true, false, "Tt.1"), event("LOWER_R", "sprint", std::nullopt, true, false, "tT.1.r")},
        {bin(3, {"C3", "TWICE"}), bin(16, {"C16"}), bin(22, {"C22"}),
         bin(15, {"C15", "TWICE", "NOSUCH", "S_COAST", "S_NONE", "CH"}, {"BOSS15"}), bin(14, {"SERIES", "S_CITY"}),
         bin(21, {"C21"}), bin(3, {"S_NONE"})});
    return db;
}

// Pairs the id with the bin it was listed under, so one comparison checks order, repeats and the
// bin chosen.
std::vector<std::pair<std::string, int>> listed(const std::vector<QRTrack>& tracks) {
    std::vector<std::pair<std::string, int>> out;
    for (const QRTrack& t : tracks) out.emplace_back(t.event.id, t.bin);
    return out;
}

TEST(QuickRaceTracks, BinTwentyOneFirstThenFifteenDownToOneEachEventOnce) {
    using L = std::vector<std::pair<std::string, int>>;
    // TWICE is in bins 15 and 3 and keeps the first one visited, 15. C16 and C22 drop out with
    // bins 16 and 22, NOSUCH is skipped without an error, and SERIES is left out though bin 14 is
    // visited. BOSS15 follows the world races of its bin.
    EXPECT_EQ(listed(QuickRaceData::tracks(db(), Kind::circuit, 3, nullptr)),
              (L{{"C21", 21}, {"C15", 15}, {"TWICE", 15}, {"BOSS15", 15}, {"C3", 3}}));
}

TEST(QuickRaceTracks, AreasKeepOnlyTheirEventsAndTheLastTakesEveryOne) {
    // Regions 0, 1 and 2 select college, coastal and city. S_NONE has no region, so it shows only
    // under 3 and the out-of-range 7 and -1, which list everything as 3 does. The challenge list
    // stays empty although bin 15 holds CH.
    const struct {
        Kind mode;
        int region;
        std::vector<std::string> ids;
    } cases[] = {
        {Kind::sprint, 1, {"S_COAST"}},
        {Kind::sprint, 2, {"S_CITY"}},
        {Kind::sprint, 0, {}},
        {Kind::sprint, 3, {"S_COAST", "S_NONE", "S_CITY"}},
        {Kind::sprint, 7, {"S_COAST", "S_NONE", "S_CITY"}},
        {Kind::sprint, -1, {"S_COAST", "S_NONE", "S_CITY"}},
        {Kind::circuit, 0, {"C15"}},
        {Kind::circuit, 1, {"C21", "BOSS15"}},
        {Kind::drag, 3, {}},
        {Kind::challenge, 3, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(RaceEvent::kindName(c.mode)) + " " + std::to_string(c.region));
        std::vector<std::string> ids;
        for (const QRTrack& t : QuickRaceData::tracks(db(), c.mode, c.region, nullptr)) ids.push_back(t.event.id);
        EXPECT_EQ(ids, c.ids);
    }
}

TEST(QuickRaceTracks, ClosedEventsOpenByTheirRivalOrAWin) {
    // Beating rival 15 opens both closed circuits of bin 15, while winning BOSS15 opens that race
    // alone and leaves C15 locked. Locked tracks stay in the list with their flag set.
    CareerSave beaten15, wonBoss;
    beaten15.rivalsDefeated = {15};
    wonBoss.racesWon = {"BOSS15"};
    const struct {
        const char* what;
        const CareerSave* save;
        std::vector<std::string> locked;
    } cases[] = {
        {"no save", nullptr, {"C15", "BOSS15"}},
        {"rival 15 beaten", &beaten15, {}},
        {"the boss race won", &wonBoss, {"C15"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> locked;
        for (const QRTrack& t : QuickRaceData::tracks(db(), Kind::circuit, 3, c.save))
            if (t.locked) locked.push_back(t.event.id);
        EXPECT_EQ(locked, c.locked);
    }
}

TEST(QuickRaceTracks, TheReverseTwinIsTheIdWithDotRInAnyCase) {
    // FWD has event id 15.1.1 and pairs with 15.1.1.R; Tt.1 pairs with tT.1.r because case is
    // ignored. ONEWAY gets nothing, since NEAR's 15.2.1r lacks the dot, and REV would need a
    // 15.1.1.R.R.
    const struct {
        std::string id;
        std::optional<std::string> twin;
    } cases[] = {{"FWD", "REV"}, {"LOWER", "LOWER_R"}, {"ONEWAY", std::nullopt}, {"REV", std::nullopt}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        // The dereference needs an id that the shared database holds, so a new case must name one
        // of its events.
        const RaceEvent* twin = QuickRaceData::reversed(*db().event(c.id), db());
        EXPECT_EQ(twin ? std::optional(twin->id) : std::nullopt, c.twin);
    }
}

}  // namespace quickrace_tracks_test
}  // namespace sorvanne

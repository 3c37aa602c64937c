/*
 * Checks how AITables turns the text of ai.json into traffic patterns, heat levels, zones and
 * smaller tables, and how lookups by heat or by map point answer from them. The tests mainly build
 * a small Json value, send it through the decoder as text, and compare the decoded fields and the
 * list of warnings with what is expected. The rule behind them is that JSON which parses still
 * gives a usable object, with badly typed parts read as a default, zero or empty, while unparsable
 * text or an absent file throws Error. The tests share no state; one writes to a temporary folder
 * and one reads a sample file from disk.
 */
#include "ai/AITables.h"
#include "core/Error.h"
#include "support/TempFolder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <nlohmann/json.hpp>

namespace sorvanne {
namespace {

using Json = nlohmann::json;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Dumping to text first makes the tests cover the parser as well. Json sorts object members by
// key, so the decoder meets them in alphabetical order and not as written in a test, which matters
// where warnings are compared in order; lists keep their order.
AITables tables(const Json& json) { return AITables::decode(json.dump()); }

// Builds a zone whose polygon fills its box exactly. The box is listed as minimum x, minimum y,
// maximum x, maximum y, and the four corners go round the outline, so that consecutive points form
// its edges. Callers must pass the smaller coordinates first.
Json square(const std::string& type, Json data, float x0, float y0, float x1, float y1) {
    return {{"type", type}, {"data", std::move(data)}, {"bbox", {x0, y0, x1, y1}}, {"points", {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}}};
}

TEST(AITables, ThinFilesGiveEmptyTablesAndOnlyUnreadableOnesFail) {
    // All four are valid JSON without a single known table, including a list, a null and a bare
    // text at the root. Lookups on such tables must answer with a null pointer or false instead of
    // failing.
    for (const char* text : {"{}", "[1, 2]", "null", "\"texto\""}) {
        const AITables t = AITables::decode(text);
        EXPECT_TRUE(t.trafficPatterns.empty() && t.heatLevels.empty() && t.zones.empty() && t.supportDelay.empty()) << text;
        EXPECT_EQ(t.level(1), nullptr) << text;
        EXPECT_EQ(t.pattern({0, 0}), nullptr) << text;
        EXPECT_FALSE(t.inZone("hidden", {0, 0})) << text;
    }
    // The first text is cut off in the middle of a list. The second is well formed, but 1e400 is
    // too large for a double, so the parser rejects the number and the whole file counts as
    // unreadable.
    for (const char* text : {"{\"zones\": [", "{\"zones\": [1e400]}"}) {
        try {
            AITables::decode(text);
            // Reached only if decode did not throw. ADD_FAILURE records the failure without
            // leaving the test, so the second text is still tried.
            ADD_FAILURE() << "decoded: " << text;
        } catch (const Error& e) {
            EXPECT_THAT(e.what(), HasSubstr("ai.json no es JSON válido"));
        }
    }
    // The path constructor is checked in two steps that depend on their order: the folder has no
    // ai.json for the first call, and the second call creates it and reads it back.
    test::TempFolder folder;
    EXPECT_THROW(AITables(folder / "ai.json"), Error);
    EXPECT_EQ(AITables(folder.write("ai.json", R"({"infractions": {"speeding": 100}})")).infractions.at("speeding"), 100);
}

// One good pattern and two damaged ones. In the good one, the sedan has a text where percent needs
// a number, the ghost has no model, and the van has a model but no vehicle name.
TEST(AITables, PatternsConvertMilesPerHourAndDropVehiclesWithoutModel) {
    const AITables t = tables({{"trafficPatterns",
                                {{"default",
                                  {{"vehicles",
                                    {{{"vehicle", "sedan"}, {"model", "SEDAN"}, {"rate", 2.5}, {"maxInstances", 2.9}, {"percent", "x"}},
                                     {{"vehicle", "ghost"}, {"rate", 1}},
                                     {{"model", "VAN"}, {"maxInstances", -3.7}, {"percent", true}}}},
                                   {"spawnTime", 4},
                                   {"speedStreetMph", 35},
                                   {"speedHighwayMph", 55}}},
                                 {"mixed", {{"vehicles", {{{"model", "SEDAN"}}, "VAN"}}, {"spawnTime", "4"}}},
                                 {"odd", 7}}}});
    // All three patterns keep their entry, even the one that is just the number 7, so a lookup by
    // name still finds it with no vehicles.
    ASSERT_EQ(t.trafficPatterns.size(), 3u);
    const TrafficPattern& d = t.trafficPatterns.at("default");
    EXPECT_EQ(d.name, "default");
    EXPECT_FLOAT_EQ(d.spawnTime, 4);
    // Speeds are stored in metres per second: 35 * 0.44704 = 15.6464, and 55 * 0.44704 = 24.5872
    // for the highway.
    EXPECT_FLOAT_EQ(d.speedStreet, 15.6464f);
    EXPECT_FLOAT_EQ(d.speedHighway, 24.5872f);
    // Three vehicles go in and two come out. The ghost is dropped for want of a model, so the van
    // moves to index 1; a missing name alone does not drop a vehicle.
    ASSERT_EQ(d.vehicles.size(), 2u);
    EXPECT_EQ(d.vehicles[0].name, "sedan");
    EXPECT_EQ(d.vehicles[0].model, "SEDAN");
    EXPECT_FLOAT_EQ(d.vehicles[0].rate, 2.5f);
    // Fractions are cut towards zero, not rounded: 2.9 gives 2, and the van's -3.7 gives -3 where
    // rounding down would give -4.
    EXPECT_EQ(d.vehicles[0].maxInstances, 2);
    EXPECT_EQ(d.vehicles[0].percent, 0);
    EXPECT_EQ(d.vehicles[1].name, "");
    EXPECT_EQ(d.vehicles[1].maxInstances, -3);
    // A boolean is taken as a number, so true reads as 1, whereas the text in the sedan's percent
    // reads as 0.
    EXPECT_EQ(d.vehicles[1].percent, 1);
    EXPECT_TRUE(t.trafficPatterns.at("mixed").vehicles.empty()) << "an element that is no object voids the list";
    EXPECT_FLOAT_EQ(t.trafficPatterns.at("mixed").spawnTime, 0);
    EXPECT_TRUE(t.trafficPatterns.at("odd").vehicles.empty());
}

// Heat 1 stands for the first usable name in heatTable, heat 2 for the second, and so on. The
// level z exists but heatTable does not name it, so it gets no heat and causes no warning.
TEST(AITables, HeatTableOrdersTheLevelsAndHeatPicksOne) {
    const AITables t = tables({{"heatTable", {"a", "b", "c"}},
                               {"pursuitLevels",
                                {{"a", {{"cops", {{{"copType", "copmidsize"}, {"model", "COPMIDSIZE"}, {"count", 2.7}, {"chance", 80}}}},
                                        {"formations", {{{"formationId", 3}, {"duration", 6.5}, {"frequency", 0.5}}}}}},
                                 {"c", {{"cops", {{{"copType", "copgto"}}, 4}}, {"formations", "none"}}},
                                 {"z", Json::object()}}}});
    // "b" has no level: it is skipped, and "c" moves down to heat 2.
    ASSERT_EQ(t.heatLevels.size(), 2u);
    EXPECT_EQ(t.heatLevels[0]->name, "a");
    EXPECT_EQ(t.heatLevels[1]->name, "c");
    // Compared as an exact list, so wording and order both count. The faults inside pursuitLevels
    // come before the heatTable one, although heatTable sorts first in the text: the order follows
    // the decoder's steps, not the file.
    EXPECT_EQ(t.warnings, (std::vector<std::string>{
                              "ai.json: pursuitLevels.c.cops[1] debe ser un objeto; la lista entera se lee vacía",
                              "ai.json: pursuitLevels.c.formations debe ser una lista; se lee vacía",
                              "ai.json: heatTable[1]: «b» no está en pursuitLevels; se omite y los niveles siguientes bajan un "
                              "puesto"}));
    ASSERT_EQ(t.heatLevels[0]->cops.size(), 1u);
    EXPECT_EQ(t.heatLevels[0]->cops[0].type, "copmidsize");
    EXPECT_EQ(t.heatLevels[0]->cops[0].model, "COPMIDSIZE");
    // The count 2.7 is cut to 2, the same conversion as for traffic vehicles.
    EXPECT_EQ(t.heatLevels[0]->cops[0].count, 2);
    EXPECT_EQ(t.heatLevels[0]->cops[0].chance, 80);
    ASSERT_EQ(t.heatLevels[0]->formations.size(), 1u);
    EXPECT_EQ(t.heatLevels[0]->formations[0].type, 3);
    EXPECT_FLOAT_EQ(t.heatLevels[0]->formations[0].duration, 6.5f);
    EXPECT_FLOAT_EQ(t.heatLevels[0]->formations[0].frequency, 0.5f);
    EXPECT_TRUE(t.heatLevels[1]->cops.empty()) << "the cop that is no object voids the list";
    EXPECT_TRUE(t.heatLevels[1]->formations.empty());

    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float heat;
        const char* level;
    };
    // With two levels the heat is cut to a whole number and held between 1 and 2. So 1.99 still
    // gives a, 2.5 gives c, 7 and infinity stay at the last level, and 0.3, -4 and minus infinity
    // at the first. NaN, which compares false with everything, must also end at the first level.
    for (const Case& c : {Case{0.3f, "a"}, Case{1.99f, "a"}, Case{-4, "a"}, Case{2, "c"}, Case{2.5f, "c"}, Case{3, "c"}, Case{7, "c"},
                          Case{inf, "c"}, Case{-inf, "a"}, Case{std::numeric_limits<float>::quiet_NaN(), "a"}}) {
        ASSERT_NE(t.level(c.heat), nullptr);
        EXPECT_EQ(t.level(c.heat)->name, c.level) << c.heat;
    }
    // A wrongly typed entry is treated more harshly than an unknown name: the 2 empties the whole
    // table, even though a is valid, while an unknown name costs only its own place.
    const AITables mistyped = tables({{"heatTable", {"a", 2}}, {"pursuitLevels", {{"a", Json::object()}}}});
    EXPECT_TRUE(mistyped.heatLevels.empty()) << "a mistyped name voids the table";
    EXPECT_THAT(mistyped.warnings, ElementsAre("ai.json: heatTable[1] debe ser un texto; se lee como tabla vacía"));
}

TEST(AITables, ANameWithoutALevelIsSkippedAndTheLevelsAfterItMoveDown) {
    const std::string skipped = " no está en pursuitLevels; se omite y los niveles siguientes bajan un puesto";
    struct Case {
        const char* what;
        std::vector<std::string> names;
        // Index 0 holds heat 1. A level may appear more than once, as its position in heatTable
        // decides the heat, not its name.
        std::vector<std::string> byHeat;  // the level's name at heat 1, 2, …
        std::vector<std::string> warnings;
    };
    // In the second case a, x, b, a becomes a, b, a, so the last name drops from heat 4 to heat 3.
    // A level whose value is null counts as missing. When no name at all has a level, a single
    // warning replaces the one per name.
    const Case cases[] = {
        {"the lowest heats", {"x", "y", "b"}, {"b"}, {"ai.json: heatTable[0]: «x»" + skipped, "ai.json: heatTable[1]: «y»" + skipped}},
        {"between two levels", {"a", "x", "b", "a"}, {"a", "b", "a"}, {"ai.json: heatTable[1]: «x»" + skipped}},
        {"the highest heats", {"a", "x"}, {"a"}, {"ai.json: heatTable[1]: «x»" + skipped}},
        {"a level that is null", {"n", "a"}, {"a"}, {"ai.json: heatTable[0]: «n»" + skipped}},
        {"no name has a level", {"x", "y"}, {}, {"ai.json: ningún nombre de heatTable está en pursuitLevels; la policía no vendrá"}},
        {"an empty table is no fault", {}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const AITables t =
            tables({{"heatTable", c.names}, {"pursuitLevels", {{"a", Json::object()}, {"b", Json::object()}, {"n", nullptr}}}});
        std::vector<std::string> byHeat;
        for (const auto& level : t.heatLevels) byHeat.push_back(level->name);
        EXPECT_EQ(byHeat, c.byHeat);
        EXPECT_EQ(t.warnings, c.warnings);
    }
    // Leaving pursuitLevels out altogether gives the same single warning as having it without a
    // matching name.
    EXPECT_EQ(tables({{"heatTable", {"a"}}}).warnings,
              std::vector<std::string>{"ai.json: ningún nombre de heatTable está en pursuitLevels; la policía no vendrá"})
        << "without pursuitLevels";
}

TEST(AITables, AHeatTableSharesItsLevelsAndKeepsEveryName) {
    // The same level is named 64 and then 100000 times. The table must keep its full length
    // without holding a separate copy of the level for each name.
    for (const size_t names : {size_t(64), size_t(100000)}) {
        const Json level = {{"evadetimeout", 30}, {"cops", {{{"copType", "copmidsize"}, {"model", "COPMIDSIZE"}}}}};
        const AITables t = tables({{"heatTable", std::vector<std::string>(names, "a")}, {"pursuitLevels", {{"a", level}}}});
        ASSERT_EQ(t.heatLevels.size(), names);
        // The elements are pointers, so equality means the very same object and not merely equal
        // contents.
        for (const auto& shared : t.heatLevels) EXPECT_EQ(shared, t.heatLevels[0]) << "one level, read once";
        // A heat of 1e9 lies far above even the longer table, so this also checks that the lookup
        // stops at the last entry.
        EXPECT_FLOAT_EQ(t.level(1e9f)->evadeTimeout(), 30);
        EXPECT_TRUE(t.warnings.empty()) << names;
    }
}

TEST(AITables, TablesOfAnotherTypeAreSaidAndReadEmpty) {
    // Gives each of the nine top-level tables a text, which is the wrong type for every one of
    // them, so exactly one warning per table is expected.
    Json strings = Json::object();
    for (const char* key : {"trafficPatterns", "pursuitLevels", "heatTable", "pursuitSupport", "supportTable", "aiVehicle",
                            "vehicles", "infractions", "zones"})
        strings[key] = "texto";
    const AITables all = tables(strings);
    EXPECT_TRUE(all.trafficPatterns.empty() && all.heatLevels.empty() && all.zones.empty() && all.aiVehicle.empty());
    ASSERT_EQ(all.warnings.size(), 9u);
    // In the dumped text aiVehicle comes first, yet trafficPatterns is reported first and
    // heatTable third: the decoder visits the tables in its own fixed order.
    EXPECT_EQ(all.warnings[0], "ai.json: trafficPatterns debe ser un objeto; se lee como tabla vacía");
    EXPECT_EQ(all.warnings[2], "ai.json: heatTable debe ser una lista; se lee como tabla vacía");

    struct Case {
        const char* text;
        std::vector<std::string> warnings;
    };
    // A null table counts as absent and gives no warning, and an empty table of the right kind is
    // fine. An empty list where an object belongs, or the reverse, is still reported. If the root
    // is no object there is one warning for the whole file and none for each table.
    const Case cases[] = {
        {"{}", {}},
        {R"({"zones": null, "heatTable": [], "vehicles": {}})", {}},
        {R"({"zones": {}, "vehicles": []})",
         {"ai.json: vehicles debe ser un objeto; se lee como tabla vacía", "ai.json: zones debe ser una lista; se lee como tabla vacía"}},
        {"[1, 2]", {"ai.json debe ser un objeto; sin tablas"}},
        {"\"texto\"", {"ai.json debe ser un objeto; sin tablas"}},
    };
    for (const Case& c : cases) EXPECT_EQ(AITables::decode(c.text).warnings, c.warnings) << c.text;
}

TEST(AITables, GettersReadTheirOwnKeysOrTheirDefaults) {
    // Pairs a PursuitLevel getter with the JSON key it must read and the value it must return when
    // that key gives no number. A new getter is covered by adding a row.
    struct Getter {
        float (PursuitLevel::*get)() const;
        const char* key;
        float fallback;
    };
    const Getter getters[] = {
        {&PursuitLevel::evadeTimeout, "evadetimeout", 60},
        {&PursuitLevel::frontLOS, "frontLOSdistance", 150},
        {&PursuitLevel::rearLOS, "rearLOSdistance", 50},
        {&PursuitLevel::evadeSuccessHeatAdjust, "EvadeSuccessHeatAdjust", 0.95f},
        {&PursuitLevel::timePerHeatLevel, "TimePerHeatLevel", 60},
        {&PursuitLevel::bustSpeedKmh, "BustSpeed", 5},
        {&PursuitLevel::meterDeadZoneEvade, "MeterDeadZoneEvadeDist", 50},
        {&PursuitLevel::meterDeadZoneBusted, "MeterDeadZoneBustedDistance", 35},
        {&PursuitLevel::hiddenZoneTimeMultiplier, "HiddenZoneTimeMultiplier", 3},
        {&PursuitLevel::timeBetweenCopSpawn, "TimeBetweenCopSpawn", 10},
        {&PursuitLevel::roadblockProbability, "roadblockprobability", 0},
        {&PursuitLevel::roadblockSpikeChance, "roadblockspikechance", 0},
        {&PursuitLevel::collapseSpeedKmh, "CollapseSpeed", 50},
        {&PursuitLevel::boxinTightness, "BoxinTightness", 0.5f},
        {&PursuitLevel::searchModeCityMph, "SearchModeCityMPH", 50},
    };
    Json each = Json::object();
    // Each key gets its own number, 1000 for the first row, 1001 for the second and so on. A
    // getter that reads a neighbour's key therefore returns a wrong number and fails.
    for (size_t i = 0; i < std::size(getters); ++i) each[getters[i].key] = 1000 + int(i);
    // Three levels for the three situations: every key present, no key present, and a level that
    // is the number 12 instead of an object. The last one is kept, unlike a null level, so the
    // indices 0, 1 and 2 below hold.
    const AITables t = tables({{"heatTable", {"set", "empty", "mistyped"}},
                               {"pursuitLevels", {{"set", each}, {"empty", Json::object()}, {"mistyped", 12}}}});
    ASSERT_EQ(t.heatLevels.size(), 3u) << "a level of the wrong type keeps its place, empty";
    for (size_t i = 0; i < std::size(getters); ++i) {
        const Getter& g = getters[i];
        // Calls the getter through its member pointer on the level at that index.
        EXPECT_FLOAT_EQ(((*t.heatLevels[0]).*g.get)(), 1000 + int(i)) << g.key;
        EXPECT_FLOAT_EQ(((*t.heatLevels[1]).*g.get)(), g.fallback) << g.key;
        EXPECT_FLOAT_EQ(((*t.heatLevels[2]).*g.get)(), g.fallback) << g.key;
    }

    // Near misses for single values: a number written as text, a boolean, a key with different
    // capitals and a number inside a list. Only the boolean is accepted, as 1; the others leave
    // the getter at its default.
    const AITables odd = tables({{"heatTable", {"x"}},
                                 {"pursuitLevels",
                                  {{"x", {{"evadetimeout", "30"}, {"BustSpeed", true}, {"EvadeTimeout", 20}, {"rearLOSdistance", {40}},
                                          {"SearchModeHwyMPH", 80}}}}}});
    const PursuitLevel& x = *odd.heatLevels.at(0);
    EXPECT_FLOAT_EQ(x.evadeTimeout(), 60) << "a string is no number, and keys are case-sensitive";
    EXPECT_FLOAT_EQ(x.bustSpeedKmh(), 1) << "true counts as 1";
    EXPECT_FLOAT_EQ(x.rearLOS(), 50) << "a list is no number";
    // num takes the fallback from the caller and suits keys without a getter of their own. number
    // has no fallback and returns an empty optional, which lets a caller tell an absent value from
    // a default.
    EXPECT_FLOAT_EQ(x.num("SearchModeHwyMPH", 71), 80);
    EXPECT_FLOAT_EQ(x.num("HeliFuelTime", 60), 60);
    EXPECT_EQ(x.number("CollapseInnerRadius"), std::nullopt);
}

TEST(AITables, ScaleEscalationClampsTheBucketIntoItsList) {
    struct Case {
        Json list;
        int bucket;
        float factor;
    };
    // With the list 1, 1.5, 2, bucket -1 takes the first factor, 1 takes 1.5 and 9 takes the last,
    // 2. The neutral factor 1 is returned for an empty list, for a list with a text in it, for a
    // plain number in place of the list and for a missing key.
    const Case cases[] = {{{1, 1.5, 2}, -1, 1},  {{1, 1.5, 2}, 1, 1.5f}, {{1, 1.5, 2}, 9, 2}, {Json::array(), 0, 1},
                          {{1, "1.5", 2}, 1, 1}, {2, 0, 1},              {nullptr, 0, 1}};
    for (const Case& c : cases) {
        Json level = Json::object();
        // A null list in a case means that the key is left out of the level, not that it is
        // written as null.
        if (!c.list.is_null()) level["ScaleEscalationPerBucket"] = c.list;
        const AITables t = tables({{"heatTable", {"x"}}, {"pursuitLevels", {{"x", level}}}});
        EXPECT_FLOAT_EQ(t.heatLevels.at(0)->scaleEscalation(c.bucket), c.factor) << c.list.dump() << " bucket " << c.bucket;
    }
}

TEST(AITables, SupportVehiclesAndInfractionsTakeWhatTheyCanRead) {
    // Each table mixes good entries with faulty ones, to show which faults cost one value, which
    // cost a whole list and which remove an entry.
    const AITables t = tables({{"supportTable", {"s1", "s2", "s3", "s4"}},
                               {"pursuitSupport", {{"s1", {{"minimumSupportDelay", 12}}}, {"s2", {{"minimumSupportDelay", "9"}}}, {"s4", 3}}},
                               {"aiVehicle",
                                {{"cops", {{"maxSpeedKmh", 200}, {"topSpeedMultiplier", 1.1}, {"accelerationMultiplier", "fast"},
                                           {"repPointsForDestroying", {100, 250.9}}}},
                                 {"copgto", {{"repPointsForDestroying", {100, "250"}}}}}},
                               {"vehicles", {{"copmidsize", {{"model", "COPMIDSIZE"}}}, {"copgto", {{"model", 5}}}, {"heli", "COPHELI"}, {"blank", {{"model", ""}}}}},
                               {"infractions", {{"speeding", 100}, {"reckless", "250"}, {"hit", true}}}});
    // The result runs parallel to supportTable, so an entry that cannot be read holds a 0 in its
    // place instead of shifting the later ones. The name s3, which pursuitSupport lacks, gives 0
    // without a warning, while s2 and s4 are reported.
    EXPECT_EQ(t.supportDelay, (std::vector<float>{12, 0, 0, 0})) << "every name gives one entry";
    const AIVehicleAttribs& cops = t.aiVehicle.at("cops");
    EXPECT_FLOAT_EQ(cops.maxSpeedKmh, 200);
    EXPECT_FLOAT_EQ(cops.topSpeedMultiplier, 1.1f);
    EXPECT_FLOAT_EQ(cops.accelerationMultiplier, 0);
    // 250.9 is cut to 250. For copgto a single text empties the list, so the valid 100 is lost
    // with it and no shortened list can appear.
    EXPECT_EQ(cops.repPointsForDestroying, (std::vector<int>{100, 250}));
    EXPECT_TRUE(t.aiVehicle.at("copgto").repPointsForDestroying.empty());
    // copgto, whose model is the number 5, and heli, which is no object, get no entry at all. An
    // empty text does get one, so finding a key does not mean that the model name has characters.
    EXPECT_EQ(t.vehicleModel, (std::unordered_map<std::string, std::string>{{"copmidsize", "COPMIDSIZE"}, {"blank", ""}}))
        << "any text is a model name";
    // Here a faulty value keeps its key with 0, unlike a vehicle without a readable model, which
    // gets no entry.
    EXPECT_EQ(t.infractions, (std::unordered_map<std::string, float>{{"speeding", 100}, {"reckless", 0}, {"hit", 1}}));
    // The order is exact: table by table as the decoder visits them, and by key inside each table.
    // That is why copgto comes before cops, although cops is written first above.
    EXPECT_EQ(t.warnings,
              (std::vector<std::string>{"ai.json: pursuitSupport.s2.minimumSupportDelay debe ser un número; se lee 0",
                                        "ai.json: pursuitSupport.s4 debe ser un objeto; se lee 0",
                                        "ai.json: aiVehicle.copgto.repPointsForDestroying debe ser una lista de números; se lee como ausente",
                                        "ai.json: aiVehicle.cops.accelerationMultiplier debe ser un número; se lee 0",
                                        "ai.json: vehicles.copgto.model debe ser un texto; se lee vacío",
                                        "ai.json: vehicles.heli debe ser un objeto; se lee como registro vacío",
                                        "ai.json: infractions.reckless debe ser un número; se lee 0"}));

    const AITables mistyped = tables({{"supportTable", "s1"}, {"aiVehicle", {1, 2}}, {"vehicles", "x"}, {"infractions", {5}}});
    EXPECT_TRUE(mistyped.supportDelay.empty() && mistyped.aiVehicle.empty() && mistyped.vehicleModel.empty() &&
                mistyped.infractions.empty());
}

TEST(AITables, AHeatValueOfAnotherTypeIsToldWithItsPlace) {
    // Puts texts where numbers belong at several depths, so that the warnings have to spell out
    // the full path, with list positions counted from 0.
    const AITables t = tables({{"heatTable", {"h1"}},
                               {"pursuitLevels",
                                {{"h1",
                                  {{"BustSpeed", "5"}, {"TimePerHeatLevel", 60}, {"ScaleEscalationPerBucket", {1, "x"}},
                                   {"cops", {{{"copType", "c"}, {"model", "M"}, {"count", "2"}, {"chance", 100}}}},
                                   {"formations", {{{"formationId", 1}, {"duration", "6"}}}}}}}},
                               {"trafficPatterns", {{"p", {{"spawnTime", "3"}, {"vehicles", {{{"model", "M"}, {"rate", "1"}}}}}}}}});
    ASSERT_EQ(t.heatLevels.size(), 1u);
    // In a level's own values a text counts as absent, so number returns nothing and getters fall
    // back to their defaults. Inside a cop or a formation the same fault reads as 0, and the entry
    // stays in its list.
    EXPECT_FALSE(t.heatLevels[0]->number("BustSpeed"));
    EXPECT_EQ(t.heatLevels[0]->number("TimePerHeatLevel"), 60);
    EXPECT_EQ(t.heatLevels[0]->cops.at(0).count, 0);
    // The matcher ignores order but needs exactly these six entries, so an additional or repeated
    // warning fails too.
    EXPECT_THAT(t.warnings, ::testing::UnorderedElementsAre(
                                "ai.json: trafficPatterns.p.vehicles[0].rate debe ser un número; se lee 0",
                                "ai.json: trafficPatterns.p.spawnTime debe ser un número; se lee 0",
                                "ai.json: pursuitLevels.h1.BustSpeed debe ser un número o una lista de números; se lee como ausente",
                                "ai.json: pursuitLevels.h1.ScaleEscalationPerBucket debe ser un número o una lista de números; se lee como ausente",
                                "ai.json: pursuitLevels.h1.cops[0].count debe ser un número; se lee 0",
                                "ai.json: pursuitLevels.h1.formations[0].duration debe ser un número; se lee 0"));
}

// A number beyond what a float holds, or a count beyond an int, is held at that end and told.
TEST(AITables, ANumberBeyondItsTypeIsToldAndHeldAtItsEnd) {
    // Mixes values just or far outside their types with large ones that still fit. 2147483648 is
    // one more than a 32-bit int holds, and 1e39 is above the float maximum of about 3.4e38. 1e6,
    // 2e6 and -1e7 are merely big and must pass without a warning.
    const AITables t = tables({{"heatTable", {"h1"}},
                               {"pursuitLevels",
                                {{"h1",
                                  {{"BustSpeed", 1e39}, {"TimePerHeatLevel", 1e6}, {"ScaleEscalationPerBucket", {1, -1e308}},
                                   {"cops", {{{"copType", "c"}, {"model", "M"}, {"count", 1e308}, {"chance", -3e9}}}},
                                   {"formations", {{{"formationId", 1}, {"duration", -1e39}}}}}}}},
                               {"infractions", {{"speeding", 1e39}}},
                               {"aiVehicle", {{"cops", {{"repPointsForDestroying", {5, 2147483648.0}}}}}},
                               {"zones", {{{"type", "hidden"}, {"bbox", {0, 0, 1e39, 10}}, {"points", {{0, 0}, {-1e39, 1}}}}}},
                               {"trafficPatterns", {{"p", {{"spawnTime", 2e6}, {"speedStreetMph", 1e39}, {"speedHighwayMph", -1e7}}}}}});
    constexpr float top = std::numeric_limits<float>::max();
    ASSERT_EQ(t.heatLevels.size(), 1u);
    const PursuitLevel& level = *t.heatLevels[0];
    EXPECT_EQ(level.number("BustSpeed"), top);
    EXPECT_EQ(level.number("TimePerHeatLevel"), 1e6f);
    // The range is applied to each list element on its own: bucket 1 is held at the lowest float
    // and the list survives, whereas a text in it would void the list.
    EXPECT_EQ(level.scaleEscalation(1), -top);
    EXPECT_EQ(level.cops.at(0).count, std::numeric_limits<int>::max());
    EXPECT_EQ(level.cops.at(0).chance, std::numeric_limits<int>::min());
    EXPECT_EQ(level.formations.at(0).duration, -top);
    EXPECT_EQ(t.infractions.at("speeding"), top);
    EXPECT_EQ(t.aiVehicle.at("cops").repPointsForDestroying, (std::vector<int>{5, std::numeric_limits<int>::max()}));
    // A coordinate out of range does not drop the zone or its polygon; just that coordinate is
    // replaced.
    ASSERT_EQ(t.zones.size(), 1u);
    EXPECT_EQ(t.zones[0].bboxMax.x, top);
    EXPECT_EQ(t.zones[0].points.at(1).x, -top);
    EXPECT_EQ(t.trafficPatterns.at("p").spawnTime, 2e6f);
    // The result is the float maximum itself, not that maximum times 0.44704. Even after
    // conversion the value is about 4.5e38 and still too large.
    EXPECT_EQ(t.trafficPatterns.at("p").speedStreet, top);
    // An ordinary conversion with a large input: -1e7 * 0.44704 = -4470400.
    EXPECT_EQ(t.trafficPatterns.at("p").speedHighway, -4470400.0f);
    const std::string single = " pasa del rango de un float; se usa ", integer = " pasa del rango de un entero de 32 bits; se usa ";
    // Ten warnings, one for each value that was held, naming the limit used in its place. The
    // values that fitted must not appear.
    EXPECT_THAT(t.warnings, ::testing::UnorderedElementsAre(
                                "ai.json: pursuitLevels.h1.BustSpeed" + single + "3.4028235e38",
                                "ai.json: pursuitLevels.h1.ScaleEscalationPerBucket[1]" + single + "-3.4028235e38",
                                "ai.json: pursuitLevels.h1.cops[0].count" + integer + "2147483647",
                                "ai.json: pursuitLevels.h1.cops[0].chance" + integer + "-2147483648",
                                "ai.json: pursuitLevels.h1.formations[0].duration" + single + "-3.4028235e38",
                                "ai.json: infractions.speeding" + single + "3.4028235e38",
                                "ai.json: aiVehicle.cops.repPointsForDestroying[1]" + integer + "2147483647",
                                "ai.json: zones[0].bbox[2]" + single + "3.4028235e38",
                                "ai.json: zones[0].points[1][0]" + single + "-3.4028235e38",
                                "ai.json: trafficPatterns.p.speedStreetMph" + single + "3.4028235e38"));
}

// Values at the ends of their types: each is read as written, untold.
TEST(AllowanceAITables, ExtremeValuesAreReadUnchanged) {
    // Kept as doubles because Json stores its floating numbers as double; every float converts to
    // double exactly, so the comparison below can ask for equality. The smallest positive float is
    // included to show that it does not collapse to 0.
    constexpr double top = std::numeric_limits<float>::max(), tiny = std::numeric_limits<float>::denorm_min();
    constexpr int intMin = std::numeric_limits<int>::min(), intMax = std::numeric_limits<int>::max();
    struct Case {
        const char* at;  // JSON pointer into the fixture below
        Json value;
        // Returns what was read as Json, so that ints, floats and lists can all be compared with
        // the value that was put in.
        std::function<Json(const AITables&)> read;
    };
    // The explicit reference return type keeps this from copying the level on each call. The cases
    // capture this lambda and the next by reference, which holds because all of them live until
    // the end of the test.
    auto level = [](const AITables& t) -> const PursuitLevel& { return *t.heatLevels.at(0); };
    auto pattern = [](const AITables& t) -> const TrafficPattern& { return t.trafficPatterns.at("p"); };
    // Values must be exact in the type they are read into, since they are compared for equality.
    // 0.5 works, but 0.1 would come back as the nearest float and differ.
    const Case cases[] = {
        {"/pursuitLevels/h1/BustSpeed", top, [&](const AITables& t) { return Json(level(t).bustSpeedKmh()); }},
        {"/pursuitLevels/h1/BustSpeed", -top, [&](const AITables& t) { return Json(level(t).bustSpeedKmh()); }},
        {"/pursuitLevels/h1/evadetimeout", 0x1p99, [&](const AITables& t) { return Json(level(t).evadeTimeout()); }},
        {"/pursuitLevels/h1/HeliFuelTime", tiny, [&](const AITables& t) { return Json(level(t).num("HeliFuelTime", 60)); }},
        {"/pursuitLevels/h1/NumPatrolCars", -1e7, [&](const AITables& t) { return Json(level(t).num("NumPatrolCars", 1)); }},
        {"/pursuitLevels/h1/ScaleEscalationPerBucket", {top, -top, 0.5},
         [&](const AITables& t) { return Json{level(t).scaleEscalation(0), level(t).scaleEscalation(1), level(t).scaleEscalation(2)}; }},
        {"/pursuitLevels/h1/cops/0/count", intMax, [&](const AITables& t) { return Json(level(t).cops.at(0).count); }},
        {"/pursuitLevels/h1/cops/0/chance", intMin, [&](const AITables& t) { return Json(level(t).cops.at(0).chance); }},
        {"/pursuitLevels/h1/formations/0/formationId", intMin, [&](const AITables& t) { return Json(level(t).formations.at(0).type); }},
        {"/pursuitLevels/h1/formations/0/frequency", -top, [&](const AITables& t) { return Json(level(t).formations.at(0).frequency); }},
        {"/trafficPatterns/p/spawnTime", top, [&](const AITables& t) { return Json(pattern(t).spawnTime); }},
        {"/trafficPatterns/p/vehicles/0/rate", -top, [&](const AITables& t) { return Json(pattern(t).vehicles.at(0).rate); }},
        {"/trafficPatterns/p/vehicles/0/maxInstances", intMax, [&](const AITables& t) { return Json(pattern(t).vehicles.at(0).maxInstances); }},
        {"/trafficPatterns/p/vehicles/0/percent", intMin, [&](const AITables& t) { return Json(pattern(t).vehicles.at(0).percent); }},
        {"/pursuitSupport/s1/minimumSupportDelay", top, [](const AITables& t) { return Json(t.supportDelay.at(0)); }},
        {"/aiVehicle/cops/maxSpeedKmh", -top, [](const AITables& t) { return Json(t.aiVehicle.at("cops").maxSpeedKmh); }},
        {"/aiVehicle/cops/repPointsForDestroying", {intMin, intMax},
         [](const AITables& t) { return Json(t.aiVehicle.at("cops").repPointsForDestroying); }},
        {"/infractions/speeding", -top, [](const AITables& t) { return Json(t.infractions.at("speeding")); }},
        {"/zones/0/bbox", {-top, -top, top, top}, [](const AITables& t) {
             const AIZone& z = t.zones.at(0);
             return Json{z.bboxMin.x, z.bboxMin.y, z.bboxMax.x, z.bboxMax.y};
         }},
        {"/zones/0/points/2", {top, -top}, [](const AITables& t) { return Json{t.zones.at(0).points.at(2).x, t.zones.at(0).points.at(2).y}; }},
    };
    // The smallest document in which each pointer above can be set. List entries such as the first
    // cop or zone must already be here, while plain members such as BustSpeed may be missing. The
    // cop and the vehicle have a model so that they are not dropped.
    const Json fixture = {
        {"heatTable", {"h1"}},
        {"pursuitLevels", {{"h1", {{"cops", {{{"copType", "c"}, {"model", "M"}}}}, {"formations", {{{"formationId", 1}}}}}}}},
        {"trafficPatterns", {{"p", {{"vehicles", {{{"model", "M"}}}}}}}},
        {"supportTable", {"s1"}},
        {"pursuitSupport", {{"s1", Json::object()}}},
        {"aiVehicle", {{"cops", Json::object()}}},
        {"infractions", {{"speeding", 1}}},
        {"zones", {square("hidden", {"x"}, 0, 0, 10, 10)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.at) + " = " + c.value.dump());
        Json json = fixture;
        // The non-const operator replaces the value at the pointer, or creates the member if the
        // fixture has none.
        json[Json::json_pointer(c.at)] = c.value;
        const AITables t = tables(json);
        EXPECT_EQ(c.read(t), c.value);
        EXPECT_THAT(t.warnings, ::testing::IsEmpty());
    }
}

// Every value of the sample's file, each in turn replaced by one of another type: the file still
// reads, and the change is told.
TEST(AITables, EveryValueOfTheSampleOfAnotherTypeIsTold) {
    const Json sample = Json::parse(std::ifstream(std::filesystem::path(SORVANNE_SAMPLE_DIR) / "map-data/SLUS-24680/ai.json"));
    // The sample may give warnings of its own, so the check below asks for more than this number
    // instead of for a fixed count.
    const size_t before = tables(sample).warnings.size();
    std::vector<Json::json_pointer> places;
    // Collects a pointer to each place in the sample, except the root. A std::function is used
    // because the lambda has to call itself by name.
    const std::function<void(const Json&, const Json::json_pointer&)> walk = [&](const Json& v, const Json::json_pointer& at) {
        if (!at.empty()) places.push_back(at);
        // Objects are entered member by member, but a list only if its first element is an object
        // or a list. A list of plain numbers or texts is therefore one place, replaced as a whole,
        // and its elements are not tried one by one.
        if (v.is_object())
            for (const auto& [key, child] : v.items()) walk(child, at / key);
        else if (v.is_array() && !v.empty() && v[0].is_structured())
            for (size_t i = 0; i < v.size(); ++i) walk(v[i], at / i);
    };
    walk(sample, Json::json_pointer());
    for (const Json::json_pointer& at : places) {
        const Json& original = sample[at];
        // A text, a number and an empty object, so each place meets at least two values of a
        // foreign type. The text NaN is an ordinary string here, not a floating-point NaN.
        for (const Json& value : {Json("NaN"), Json(1e39), Json::object()}) {
            // Replacements of the same kind prove nothing about types and are skipped. Json tells
            // integers from floating numbers, so comparing type alone would let 1e39 replace an
            // integer; the second condition excludes that.
            if (value.type() == original.type() || (value.is_number() && original.is_number())) continue;
            if (value.is_string() && original.is_string()) continue;
            SCOPED_TRACE(at.to_string() + " = " + value.dump());
            // Starts from a fresh copy each time, so just one place differs from the sample.
            Json changed = sample;
            changed[at] = value;
            // An optional declared outside the assertion keeps the decoded tables available for
            // the check that follows it.
            std::optional<AITables> t;
            ASSERT_NO_THROW(t.emplace(tables(changed)));
            EXPECT_GT(t->warnings.size(), before);
        }
    }
}

TEST(AITables, ZonesNeedFourBoxNumbersAndThreePolygonPoints) {
    // A right triangle with its long side from (100, 0) to (0, 100), so it fills half of its box.
    // The variants below each change one thing in it.
    const Json triangle = {{"type", "hidden"}, {"bbox", {0, 0, 100, 100}}, {"points", {{0, 0}, {100, 0}, {0, 100}}}};
    Json shortBox = triangle, longBox = triangle, textBox = triangle, twoPoints = triangle, thinPoint = triangle, noPoints = triangle;
    shortBox["bbox"] = {0, 0, 100};
    longBox["bbox"] = {0, 0, 100, 100, 5};
    textBox["bbox"] = {0, 0, "100", 100};
    twoPoints["points"] = {{0, 0}, {100, 0}};
    thinPoint["points"] = {{0, 0}, {100}, {0, 100}};
    noPoints.erase("points");
    const AITables t = tables({{"zones", {triangle, shortBox, longBox, textBox, twoPoints, thinPoint, noPoints}}});
    // Seven zones go in, and the three with a faulty box are dropped. Faulty points do not drop a
    // zone, so the indices now stand for triangle, twoPoints, thinPoint and noPoints.
    ASSERT_EQ(t.zones.size(), 4u) << "boxes of 3, 5 or a text dropped";
    EXPECT_EQ(t.zones[0].points.size(), 3u);
    EXPECT_EQ(t.zones[1].points.size(), 2u);
    EXPECT_TRUE(t.zones[2].points.empty()) << "a point of one number voids the polygon";
    EXPECT_TRUE(t.zones[3].points.empty());

    struct Case {
        glm::vec2 p;
        bool inside;
    };
    // (60, 60) is in the box but beyond the long side, as 60 + 60 is more than 100, so testing the
    // box alone would be wrong. (99, 0.5) is just inside with a sum of 99.5. (0, 50) lies on the
    // left edge and counts as inside.
    for (const Case& c : {Case{{10, 10}, true}, Case{{60, 60}, false}, Case{{0, 50}, true}, Case{{100, 100}, false},
                          Case{{99, 0.5f}, true}, Case{{-1, 10}, false}, Case{{50, 101}, false}}) {
        EXPECT_EQ(t.zones[0].contains(c.p), c.inside) << c.p.x << ", " << c.p.y;
        // inZone agrees with the triangle alone because the other three hidden zones have fewer
        // than three points and contain nothing.
        EXPECT_EQ(t.inZone("hidden", c.p), c.inside) << c.p.x << ", " << c.p.y;
        for (size_t z = 1; z < t.zones.size(); ++z) EXPECT_FALSE(t.zones[z].contains(c.p)) << "fewer than 3 points";
    }
    // Zone types are compared with their capitals.
    EXPECT_FALSE(t.inZone("Hidden", {10, 10}));
    // Unlike a faulty box, which costs one zone, an element that is no object takes the two valid
    // triangles with it.
    const AITables none = tables({{"zones", {triangle, 5, triangle}}});
    EXPECT_TRUE(none.zones.empty()) << "an element that is no object voids the list";
    EXPECT_THAT(none.warnings, ElementsAre("ai.json: zones[1] debe ser un objeto; la lista entera se lee vacía"));
}

TEST(AITables, ZoneDataIsTheTextOfItsFirstElement) {
    struct Case {
        Json data;
        const char* text;
    };
    // Numbers become text without needless decimals, so 3.0 gives 3 while 2.5 stays. An empty
    // list, a bare text instead of a list and an object as first element all give an empty text;
    // later elements are ignored.
    const Case cases[] = {{{"downtown", "x"}, "downtown"}, {{3}, "3"}, {{3.0}, "3"}, {{2.5}, "2.5"},
                          {Json::array(), ""},             {"downtown", ""}, {{{{"a", 1}}}, ""}};
    for (const Case& c : cases) {
        const AITables t = tables({{"zones", {square("trafficPattern", c.data, 0, 0, 10, 10)}}});
        ASSERT_EQ(t.zones.size(), 1u);
        EXPECT_EQ(t.zones[0].data, c.text) << c.data.dump();
        EXPECT_EQ(t.zones[0].type, "trafficPattern");
    }
}

TEST(AITables, PatternAtAPointTakesTheFirstMatchingZoneOnly) {
    const Json patterns = {{"default", Json::object()}, {"downtown", Json::object()}, {"harbour", Json::object()}};
    // The zones overlap on purpose, and their order in the list matters. The hidden one covers
    // every tested point but has another type, so it must not influence the pattern.
    const AITables t = tables({{"trafficPatterns", patterns},
                               {"zones",
                                {square("hidden", {"harbour"}, 0, 0, 1000, 1000),
                                 square("trafficPattern", {"downtown"}, 0, 0, 100, 100),
                                 square("trafficPattern", {"harbour"}, 50, 50, 200, 200),
                                 square("trafficPattern", {"closed"}, 300, 300, 400, 400),
                                 square("trafficPattern", {"harbour"}, 300, 300, 400, 400)}}});
    struct Case {
        glm::vec2 p;
        const char* pattern;
    };
    // (75, 75) is in both the downtown and the harbour zone, and the earlier one wins. At (350,
    // 350) the first zone names closed, which is no known pattern; the lookup then goes to default
    // and does not try the harbour zone behind it. (900, 900) is in no trafficPattern zone.
    for (const Case& c : {Case{{10, 10}, "downtown"}, Case{{75, 75}, "downtown"}, Case{{150, 150}, "harbour"},
                          Case{{350, 350}, "default"}, Case{{900, 900}, "default"}}) {
        const TrafficPattern* p = t.pattern(c.p);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->name, c.pattern) << c.p.x << ", " << c.p.y;
    }
    // Without a pattern called default the fallback is the first name in alphabetical order, so
    // pattern returns null only when there are no patterns, as the first test shows for empty
    // tables.
    const AITables noDefault = tables({{"trafficPatterns", {{"zeta", Json::object()}, {"alpha", Json::object()}}}});
    ASSERT_NE(noDefault.pattern({0, 0}), nullptr);
    EXPECT_EQ(noDefault.pattern({0, 0})->name, "alpha") << "the first by name, the same every run";
}

}  // namespace
}  // namespace sorvanne

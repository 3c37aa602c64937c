/*
 * Checks how races.json text becomes a RaceDatabase, and which lookups and warnings come out of
 * it. Most tests start from minimalFile, change a few values in the JSON tree, then go through
 * decoded or refusal, which serialise the tree so that the reader parses real text. A bad required
 * value makes decoding throw an Error, while clashing keys only add warnings and leave the
 * database usable. The last two tests read from disk instead, one with a temporary folder and the
 * other with the sample data.
 */
#include "race/RaceData.h"

#include "core/Error.h"
#include "core/GameData.h"
#include "support/TempFolder.h"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <set>

namespace sorvanne {
namespace race_data_test {

using Json = nlohmann::json;

// The build has to define SORVANNE_SAMPLE_DIR as a string; the tests that read from disk take
// their files from this folder.
const std::filesystem::path kSample = std::filesystem::path(SORVANNE_SAMPLE_DIR) / "map-data/SLUS-24680";

// Carries optional parts too, such as start, finish, engage and binIndex, so that tests can null
// them or break a key inside them. The id and eventId in the text are placeholders, replaced
// before returning.
Json minimalEvent(const std::string& id, const std::string& eventId) {
    Json e = Json::parse(R"({"id":"S1","eventId":"1.2.1","kind":"sprint","bin":"B15","binIndex":15,"bossRace":false,
        "laps":1,"length":1200,"cash":1000,"reputation":500,"looping":false,"knockoutsPerLap":1,"timeLimit":0,
        "copsInRace":false,"scriptedCops":false,"pursuitRace":false,"trafficLevel":0,"maxHeat":1,"forceHeat":0,
        "useWorldHeat":false,"doCountdown":true,"rollingStart":false,"initialSpeed":0,"rankByPoints":false,
        "rivalBestTime":0,"targets":{"gold":0,"silver":0,"bronze":0},
        "catchUp":{"enabled":false,"override":false,"skill":[],"spread":[],"integral":0,"derivative":0},
        "availableQuickRace":true,"initiallyUnlocked":true,"challengeSeries":false,"unlockRaces":[],
        "checkpointsVisible":true,"start":{"pos":[0,0,0],"yaw":0},"finish":{"pos":[1200,0,0],"yaw":0},
        "checkpoints":[{"pos":[600,0,0],"yaw":0,"dims":[1,20,8]}],"speedtraps":[],"shortcuts":[],"resets":[],
        "copSpawns":[],"opponents":[{"name":"A","preset":"P"}],"barriers":[{"group":"G","flipped":false}],
        "engage":{"name":"E","pos":[0,-20,0],"radius":10}})");
    e["id"] = id;
    e["eventId"] = eventId;
    return e;
}

// The records refer to one another: the bin lists event S1 and milestone M1, and the event names
// barrier group G. Braces around a single parsed element make a one-element array, while the pair
// that begins with "G" makes an object, which are the shapes the reader expects for these keys.
Json minimalFile() {
    return {{"events", {minimalEvent("S1", "1.2.1")}},
            {"bins", {Json::parse(R"({"id":"B15","binIndex":15,"boss":"rivals/ana_rey","worldRaces":["S1"],
                "bossRaces":[],"requiredBounty":0,"requiredRacesWon":1,"requiredChallenges":0,"barriers":[],
                "heat":{"base":1,"max":2,"scale":1},"rewards":[{"id":"R","cash":100}],"milestones":["M1"]})")}},
            {"milestones", {Json::parse(R"({"id":"M1","binIndex":15,"type":"speedtrap","goalEasy":150,"goalHard":200,
                "bounty":100,"pos":[1,2,3]})")}},
            {"barrierGroups", {{"G", Json::parse(R"({"hash":"00","number":3,"driveThrough":false,"lines":[[0,0,1,1]]})")}}}};
}

RaceDatabase decoded(const Json& file) { return RaceDatabase::decode(file.dump()); }

// What a refused text says, or "" when it reads.
std::string refusal(const std::string& text) {
    // The decoded database is dropped, since only the exception matters here. Another type of
    // exception would pass through and fail the test.
    try {
        RaceDatabase::decode(text);
        return "";
    } catch (const Error& e) {
        return e.what();
    }
}
// Raw text has to be passed as a std::string to reach the other overload: a string literal
// converts equally well to Json, and the call would be ambiguous.
std::string refusal(const Json& file) { return refusal(file.dump()); }

TEST(RaceDatabase, ReadsEveryRecordOfAMinimalFile) {
    const RaceDatabase db = decoded(minimalFile());
    // An ASSERT, because the next line indexes element 0 and would read past the end of an empty
    // list.
    ASSERT_EQ(db.events.size(), 1u);
    const RaceEvent& e = db.events[0];
    EXPECT_EQ(e.kind, RaceEvent::Kind::sprint);
    EXPECT_EQ(e.binIndex, 15);
    EXPECT_FALSE(e.isLapRace());
    ASSERT_EQ(e.checkpoints.size(), 1u);
    EXPECT_EQ(e.checkpoints[0].dims, (std::vector<float>{1, 20, 8}));
    // The checkpoint in the file has no name, and the opponent below no skill: absent optional
    // keys stay empty instead of taking a default.
    EXPECT_FALSE(e.checkpoints[0].name);
    ASSERT_TRUE(e.engage);
    EXPECT_EQ(e.engage->radius, 10);
    EXPECT_EQ(e.opponents[0].preset, "P");
    EXPECT_FALSE(e.opponents[0].skill);
    ASSERT_EQ(db.bins.size(), 1u);
    EXPECT_EQ(db.bins[0].rewards[0].cash, 100);
    EXPECT_FALSE(db.bins[0].rewards[0].type);
    EXPECT_EQ(db.milestones[0].pos, (std::vector<float>{1, 2, 3}));
    EXPECT_EQ(db.barrierGroups.at("G").number, 3);
    EXPECT_EQ(db.barrierGroups.at("G").lines, (std::vector<std::vector<float>>{{0, 0, 1, 1}}));
}

TEST(RaceDatabase, AnyMissingNullOrMistypedRequiredKeyMakesTheWholeFileUnreadable) {
    struct Case {
        const char* pointer;  // JSON pointer of the value changed
        Json value;           // null removes the key where `remove` is set
        bool remove;
        const char* message;
    };
    // A required key set to null gives the same message as a removed one. Types are strict: 1.0
    // isn't an integer, 0 isn't a boolean and kind names match by case. 9223372036854775808 is
    // 2^63, one more than an int64_t holds, and 1e39 is beyond the largest float, about 3.4e38.
    // The messages carry the path to the value, with list indices from 0.
    const Case cases[] = {
        {"/events/0/laps", nullptr, true, "falta «laps» en events[0]"},
        {"/events/0/laps", nullptr, false, "falta «laps» en events[0]"},
        {"/events/0/laps", 1.0, false, "events[0].laps debe ser un número entero"},
        {"/events/0/length", "1200", false, "events[0].length debe ser un número"},
        {"/events/0/kind", "Sprint", false, "events[0].kind «Sprint» no es una clase de prueba"},
        {"/events/0/bossRace", 0, false, "events[0].bossRace debe ser true o false"},
        {"/events/0/catchUp/skill", Json::array({"0.2"}), false, "events[0].catchUp.skill[0] debe ser un número"},
        {"/events/0/checkpoints/0/yaw", nullptr, true, "falta «yaw» en events[0].checkpoints[0]"},
        {"/events/0/engage/radius", nullptr, true, "falta «radius» en events[0].engage"},
        {"/events/0/barriers/0/flipped", "no", false, "events[0].barriers[0].flipped debe ser true o false"},
        {"/events/0/unlockRaces", Json::array({3}), false, "events[0].unlockRaces[0] debe ser un texto"},
        {"/bins/0/heat/base", nullptr, true, "falta «base» en bins[0].heat"},
        {"/bins/0/requiredBounty", 9223372036854775808u, false, "bins[0].requiredBounty es demasiado grande"},
        {"/milestones/0/pos", "1,2,3", false, "milestones[0].pos debe ser una lista"},
        {"/barrierGroups/G/lines/0", Json::array({0, "x"}), false, "barrierGroups.G.lines[0][1] debe ser un número"},
        {"/barrierGroups/G/driveThrough", nullptr, true, "falta «driveThrough» en barrierGroups.G"},
        {"/barrierGroups", nullptr, true, "falta «barrierGroups» en el archivo"},
        // Beyond what the types hold.
        {"/events/0/checkpoints/0/pos", Json::array({1e39, 0, 0}), false,
         "events[0].checkpoints[0].pos[0] debe ser un número finito"},
        {"/events/0/knockoutsPerLap", 9223372036854775808u, false, "events[0].knockoutsPerLap es demasiado grande"},
    };
    for (const Case& c : cases) {
        // A fresh file for each case, so that one broken value can't hide the next.
        Json file = minimalFile();
        const Json::json_pointer at(c.pointer);
        // Removal goes through the parent: /events/0/laps becomes the object /events/0 and the key
        // laps, and for /barrierGroups the parent is the whole file. The erase takes a key name,
        // so a case with `remove` set must point at an object member, not at a list element.
        if (c.remove)
            file[at.parent_pointer()].erase(at.back());
        else
            file[at] = c.value;
        EXPECT_EQ(refusal(file), std::string("races.json: ") + c.message) << c.pointer;
    }
    // Compares only the start of the message: rfind from position 0 gives 0 when the text begins
    // with the prefix. What follows is left open.
    EXPECT_EQ(refusal(std::string("{\"events\": [")).rfind("races.json no es JSON válido", 0), 0u);
}

TEST(RaceDatabase, ExtraKeysAndNullOptionalKeysReadAsAbsent) {
    Json file = minimalFile();
    // Unknown keys are ignored both at the top level and inside a nested object such as start.
    file["comment"] = "added by hand";
    // Null means absent for an optional key, where the same null in a required key refuses the
    // whole file.
    file["events"][0]["engage"] = nullptr;
    file["events"][0]["binIndex"] = nullptr;
    file["events"][0]["start"]["colour"] = "red";
    file["bins"][0]["boss"] = nullptr;
    file["barrierGroups"]["G"]["number"] = nullptr;
    const RaceDatabase db = decoded(file);
    EXPECT_FALSE(db.events[0].engage);
    EXPECT_FALSE(db.events[0].binIndex);
    EXPECT_FALSE(db.bins[0].boss);
    EXPECT_FALSE(db.barrierGroups.at("G").number);
}

TEST(RaceDatabase, AnIdBeatsAnEventIdAndTheLaterIdWins) {
    Json file = minimalFile();
    // B uses A's id as its eventId, D uses E's, and the last event repeats the id A. C has one
    // text for both keys, which is no clash and gives no warning. The bin still lists S1, which no
    // event has now, and that isn't warned about either.
    file["events"] = {minimalEvent("A", "X"), minimalEvent("B", "A"), minimalEvent("C", "C"),
                      minimalEvent("D", "E"), minimalEvent("E", "F"), minimalEvent("A", "G")};
    const RaceDatabase db = decoded(file);
    // Key A goes to event 5, the last one with that id, not to event 1, which only has it as
    // eventId. Key E goes to event 4 by id, although event 3 claimed it first as eventId. The
    // index -1 stands for not found, so lower-case a and x show that lookups mind the case.
    const std::pair<const char*, int> cases[] = {{"A", 5}, {"X", 0}, {"B", 1}, {"C", 2}, {"D", 3},
                                                 {"E", 4}, {"F", 4}, {"G", 5}, {"a", -1}, {"x", -1}};
    for (const auto& [key, index] : cases) {
        const RaceEvent* e = db.event(key);
        // The pointer returned lies inside db.events, so subtracting the start of the vector gives
        // the event's index.
        EXPECT_EQ(e ? int(e - db.events.data()) : -1, index) << key;
    }
    // Six events offer twelve keys, but only A, X, B, C, D, E, F and G are distinct.
    EXPECT_EQ(db.byId.size(), 8u);
    // Each key two events claim is told once, naming both.
    EXPECT_EQ(db.warnings, (std::vector<std::string>{
                               "races.json: events[1] «B».eventId «A» ya es clave de events[0] «A»: se queda con esa",
                               "races.json: events[4] «E» repite como id el eventId de events[3] «D»: la clave «E» "
                               "lleva a la última",
                               "races.json: events[5] «A» repite el id de events[0] «A»: la clave «A» lleva a la última"}));
    EXPECT_EQ(db.entryName(db.events[1]), "races.json: events[1] «B»");
}

// Every value of its type is read as written, in an event that shares its file with another: the
// floors and defaults belong to the operations that use them.
TEST(AllowanceRaces, EveryValueOfItsTypeIsReadAsWrittenAndTheOtherRacesStay) {
    // `write` changes the file before decoding and `kept` looks for the same value in the
    // database.
    struct Case {
        const char* what;
        std::function<void(Json& file)> write;
        std::function<bool(const RaceDatabase&)> kept;
    };
    // Returns a new list, so the element may belong to the very array that the caller then
    // replaces.
    const auto copies = [](const Json& element, size_t count) {
        Json list = Json::array();
        for (size_t k = 0; k < count; ++k) list.push_back(element);
        return list;
    };
    // The written return type matters: without it the lambda would return a copy of the event at
    // each call.
    const auto first = [](const RaceDatabase& db) -> const RaceEvent& { return db.events[0]; };
    // Integers cover both ends of int64_t, and coordinates come close to the largest float without
    // passing it: -3.4e38 is kept where 1e39 is refused. The expected values have the f suffix
    // because the fields hold floats; 3e38 as a double would not compare equal to the rounded
    // float. The start position has two numbers and stays a list of two, so the reader doesn't
    // fill in a missing height.
    const Case cases[] = {
        {"laps -5", [](Json& f) { f["events"][0]["laps"] = -5; }, [&](const auto& db) { return first(db).laps == -5; }},
        {"laps 0", [](Json& f) { f["events"][0]["laps"] = 0; }, [&](const auto& db) { return first(db).laps == 0; }},
        {"laps INT64_MAX", [](Json& f) { f["events"][0]["laps"] = INT64_MAX; },
         [&](const auto& db) { return first(db).laps == INT64_MAX; }},
        {"knockoutsPerLap -3", [](Json& f) { f["events"][0]["knockoutsPerLap"] = -3; },
         [&](const auto& db) { return first(db).knockoutsPerLap == -3; }},
        {"knockoutsPerLap INT64_MIN", [](Json& f) { f["events"][0]["knockoutsPerLap"] = INT64_MIN; },
         [&](const auto& db) { return first(db).knockoutsPerLap == INT64_MIN; }},
        {"a checkpoint at 3e38 m", [](Json& f) { f["events"][0]["checkpoints"][0]["pos"] = {3e38, -3.4e38, 0}; },
         [&](const auto& db) { return first(db).checkpoints[0].pos == std::vector<float>{3e38f, -3.4e38f, 0}; }},
        {"a finish a kilometre down", [](Json& f) { f["events"][0]["finish"]["pos"] = {0, 0, -1e6}; },
         [&](const auto& db) { return first(db).finish->pos[2] == -1e6f; }},
        {"a start 200 km out", [](Json& f) { f["events"][0]["start"]["pos"] = {2e5, 2e5}; },
         [&](const auto& db) { return first(db).start->pos == std::vector<float>{2e5f, 2e5f}; }},
        {"an engage point at 1e30 m", [](Json& f) { f["events"][0]["engage"]["pos"] = {1e30, 0, 0}; },
         [&](const auto& db) { return first(db).engage->pos[0] == 1e30f; }},
        {"a milestone camera at -1e30 m", [](Json& f) { f["milestones"][0]["pos"] = {-1e30, 0, 0}; },
         [](const auto& db) { return db.milestones[0].pos->at(0) == -1e30f; }},
        {"a barrier line across the float range",
         [](Json& f) { f["barrierGroups"]["G"]["lines"][0] = {0, -3e38, 1, 3e38}; },
         [](const auto& db) { return db.barrierGroups.at("G").lines[0] == std::vector<float>{0, -3e38f, 1, 3e38f}; }},
        {"1000 opponents",
         [&](Json& f) {
             // Emptied first because the minimal event already has one opponent; otherwise index
             // 999 would hold R998. These entries have only a name, so the other opponent fields
             // are optional.
             Json& opponents = f["events"][0]["opponents"];
             opponents = Json::array();
             for (int i = 0; i < 1000; ++i) opponents.push_back({{"name", "R" + std::to_string(i)}});
         },
         [&](const auto& db) { return first(db).opponents.size() == 1000 && first(db).opponents[999].name == "R999"; }},
        {"20000 checkpoints over 1000 laps",
         [&](Json& f) {
             // The laps and the checkpoints are big together on purpose: reading them must not
             // multiply or limit the two.
             Json& e = f["events"][0];
             e["checkpoints"] = copies(e["checkpoints"][0], 20000);
             e["laps"] = 1000;
         },
         [&](const auto& db) { return first(db).checkpoints.size() == 20000 && first(db).laps == 1000; }},
        {"3e38 mph", [](Json& f) { f["events"][0]["initialSpeed"] = 3e38; },
         [&](const auto& db) { return first(db).initialSpeed == 3e38f; }},
        {"-40 mph", [](Json& f) { f["events"][0]["initialSpeed"] = -40; },
         [&](const auto& db) { return first(db).initialSpeed == -40; }},
        {"a day on the clock", [](Json& f) { f["events"][0]["timeLimit"] = 86400; },
         [&](const auto& db) { return first(db).timeLimit == 86400; }},
        {"3e38 s on the clock", [](Json& f) { f["events"][0]["timeLimit"] = 3e38; },
         [&](const auto& db) { return first(db).timeLimit == 3e38f; }},
        {"a booth taking a year", [](Json& f) { f["events"][0]["checkpoints"][0]["timeBonus"] = -3.2e7; },
         [&](const auto& db) { return first(db).checkpoints[0].timeBonus == -3.2e7f; }},
        {"a finish giving 1e30 s", [](Json& f) { f["events"][0]["finish"]["timeBonus"] = 1e30; },
         [&](const auto& db) { return first(db).finish->timeBonus == 1e30f; }},
    };
    for (const Case& c : cases) {
        Json file = minimalFile();
        // A second, untouched event shows that an extreme value in the first doesn't cost the file
        // its other races.
        file["events"].push_back(minimalEvent("S2", "1.2.2"));
        c.write(file);
        std::string why;
        try {
            // Decoding happens inside the try so that a refusal is reported under the name of its
            // case and the loop goes on to the next one.
            const RaceDatabase db = decoded(file);
            EXPECT_TRUE(c.kept(db)) << c.what;
            // The streamed message is evaluated only when the check fails, and then the list has a
            // first element; front() isn't called on an empty one.
            EXPECT_TRUE(db.warnings.empty()) << c.what << ": " << db.warnings.front();
            ASSERT_EQ(db.events.size(), 2u) << c.what;
            EXPECT_EQ(db.event("S2")->laps, 1) << c.what;
        } catch (const Error& e) {
            ADD_FAILURE() << c.what << ": " << e.what();
        }
    }
}

TEST(RaceDatabase, BinsAndMilestonesAreFoundFirstInFileOrder) {
    Json file = minimalFile();
    // A copy with another id but the same binIndex, so the clash is on the index that bin()
    // searches by. The milestone copied below keeps the id M1 and differs in its bounty, which
    // tells the two apart.
    Json second = file["bins"][0];
    second["id"] = "B15bis";
    file["bins"].push_back(second);
    Json otherMilestone = file["milestones"][0];
    otherMilestone["bounty"] = 5;
    file["milestones"].push_back(otherMilestone);
    const RaceDatabase db = decoded(file);
    // Here the first record wins, unlike events, where a later id takes the key. The milestone
    // warning comes before the bin warning, and the list is compared in that order.
    ASSERT_TRUE(db.bin(15));
    EXPECT_EQ(db.bin(15)->id, "B15");
    EXPECT_FALSE(db.bin(14));
    ASSERT_TRUE(db.milestone("M1"));
    EXPECT_EQ(db.milestone("M1")->bounty, 100);
    EXPECT_FALSE(db.milestone("m1"));
    // The repeats are never reached: each is told.
    EXPECT_EQ(db.warnings, (std::vector<std::string>{
                               "races.json: milestones[1] repite el id «M1» de milestones[0]; vale el primero",
                               "races.json: bins[1] repite el binIndex 15 de bins[0]; vale el primero"}));
}

TEST(RaceBin, BossNameTakesTheLastFolderAndCapitalisesEachWord) {
    // Empty pieces between slashes or underscores are dropped: //x//bo__mcQueen_ leaves the folder
    // bo__mcQueen_ and then the words bo and mcQueen. Only a word's first letter changes, and it
    // may grow, as ß becomes SS. A missing, empty or all-slash path falls back to the bin's
    // number, but ___ is a folder without words and gives an empty name.
    const std::pair<std::optional<std::string>, std::string> cases[] = {
        {"rivals/ana_rey", "Ana Rey"},
        {"rivals/ana_rey/", "Ana Rey"},
        {"//x//bo__mcQueen_", "Bo McQueen"},
        {"élia_ñuñez", "Élia Ñuñez"},
        // Any first letter, not only Latin-1 ones; the rest of a word stays as it is.
        {"łukasz_ōta", "Łukasz Ōta"},
        {"ирина_çelik", "Ирина Çelik"},
        {"ωmega_ǆemal", "Ωmega Ǆemal"},
        {"ßimon", "SSimon"},
        {"ǳ", "Ǳ"},
        {"9lives", "9lives"},
        {std::nullopt, "Rival 7"},
        {"", "Rival 7"},
        {"///", "Rival 7"},
        {"___", ""},
    };
    for (const auto& [boss, name] : cases) {
        RaceBin bin;
        // The number that the fallback name Rival 7 is made from.
        bin.binIndex = 7;
        bin.boss = boss;
        EXPECT_EQ(bin.bossName(), name) << boss.value_or("(none)");
    }
}

TEST(RaceDatabase, LoadSaysWhyThereAreNoRaces) {
    test::TempFolder folder;
    // The folder gets a world.json but no races.json, so the first load fails on the missing file
    // alone.
    std::filesystem::copy_file(kSample / "world.json", folder / "world.json");
    const GameData data(folder.path());

    ::testing::internal::CaptureStderr();
    // load reports the failure on stderr and returns an empty result, where decode throws.
    EXPECT_FALSE(RaceDatabase::load(data));
    // Reading the captured text also ends the capture, which has to happen before the next one
    // starts, as the test library allows one at a time. Only the text up to the opening bracket is
    // compared.
    EXPECT_EQ(::testing::internal::GetCapturedStderr().rfind("Carreras: falta races.json en " + folder.path().string() + " (", 0), 0u);

    // Written after GameData was made: load looks at the folder when it is called, so the same
    // object serves both halves of the test.
    folder.write("races.json", "{\"events\": 3}");
    ::testing::internal::CaptureStderr();
    // A file that exists but can't be decoded gives a different message from a missing one, with
    // the full path in place of the bare file name that decode uses.
    EXPECT_FALSE(RaceDatabase::load(data));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Carreras: races.json ilegible: " + (folder / "races.json").string() + ": events debe ser una lista\n");
}

TEST(RaceDatabase, TheSampleHoldsOneEventOfEachKindAndFifteenBins) {
    const RaceDatabase db(kSample / "races.json");
    std::set<RaceEvent::Kind> kinds;
    // A set, so several events of one kind count once and the size is the number of distinct
    // kinds.
    for (const RaceEvent& e : db.events) kinds.insert(e.kind);
    EXPECT_EQ(kinds.size(), 7u);
    // Bin indices run from 1 to 15 with no gap. The pointer is asserted before use because bin()
    // gives null for an index that the file lacks.
    for (int64_t i = 1; i <= 15; ++i) {
        const RaceBin* bin = db.bin(i);
        ASSERT_TRUE(bin) << i;
        EXPECT_FALSE(bin->worldRaces.empty());
        // A bin's keys go through event(), so they may be ids or eventIds. The decoder accepts a
        // key that leads nowhere, which is why the sample's references are checked here.
        for (const std::string& key : bin->worldRaces) EXPECT_TRUE(db.event(key)) << key;
        for (const std::string& key : bin->bossRaces) EXPECT_TRUE(db.event(key)) << key;
        for (const std::string& id : bin->milestones) EXPECT_TRUE(db.milestone(id)) << id;
    }
    EXPECT_EQ(db.bin(15)->bossName(), "Corredor 15");
    EXPECT_TRUE(db.warnings.empty()) << db.warnings.front();
}

}  // namespace race_data_test
}  // namespace sorvanne

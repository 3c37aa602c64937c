/*
 * Checks the career's save record on its own: encoding to JSON, decoding with its refusals and
 * repairs, and saving to and reading from disk. Most tests take the encoding of a default record,
 * change a key or the raw text, and decode the result, so they need no file. The name passed to
 * decode is used in messages and need not exist. Decoding is strict unless the caller passes a
 * list for repairs, and a second list collects the keys it does not know. The disk tests work in a
 * temporary folder and also check the time stamp that saving puts into the record in memory.
 */
#include "career/CareerSave.h"

#include "core/Error.h"
#include "support/TempFolder.h"

#include <climits>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>

namespace sorvanne {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// Reads in binary mode so that the bytes are compared as they lie on the disk.
std::string fileText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// UTC to the second, closed by Z. The tests use regex_match, which needs the whole text to fit, so
// a fraction or an offset would fail.
const std::regex kIsoTime(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)");

TEST(CareerSave, AFreshRecordEncodesItsThirteenKeysSortedAndNoNulls) {
    // The record has two optionals, moviesSeen and prologueCarLost. Unset ones are left out
    // instead of being written as null, which is why thirteen keys are expected here.
    const Json json = Json::parse(CareerSave().encode());
    std::vector<std::string> keys;
    for (const auto& item : json.items()) keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"bestTimes", "bossRacesWon", "bounty", "cars", "cash", "challengesDone",
                                              "currentBin", "currentCar", "lastSaved", "milestonesDone", "racesWon",
                                              "rivalsDefeated", "version"}));
    EXPECT_EQ(json["currentBin"], 15);
    EXPECT_EQ(json["cash"], 30000);
    EXPECT_EQ(json["cars"], Json::array({"M3GTRCAREERSTART"}));
    EXPECT_EQ(json["currentCar"], "M3GTRCAREERSTART");
    EXPECT_TRUE(json["bestTimes"].is_object());
    // The search includes the line break and the two spaces of indentation, so compact output
    // would not match.
    EXPECT_NE(CareerSave().encode().find("\n  \"bestTimes\": {}"), std::string::npos) << "pretty-printed";
}

// Encoding and decoding must give back an equal record. The full record sets both optionals; the
// plain one shows that unset optionals come back unset, not as an empty list or false.
TEST(CareerSave, ReadsBackWhatItWritesWithOrWithoutTheOptionals) {
    CareerSave full;
    full.currentBin = 7;
    full.cash = int64_t(1) << 40;  // beyond 32 bits
    full.bounty = 12750;
    full.racesWon = {"A", "B"};
    full.milestonesDone = {"HITO_15"};
    full.rivalsDefeated = {15, 14};
    full.bossRacesWon = {"JEFE"};
    full.cars = {"M3GTRCAREERSTART", "RIVAL"};
    full.bestTimes = {{"A", 61.25}, {"B", 120}};
    full.challengesDone = {"B"};
    full.moviesSeen = std::vector<std::string>{"BLACKLIST_15"};
    full.prologueCarLost = true;
    full.lastSaved = "2026-01-02T03:04:05Z";
    EXPECT_EQ(CareerSave::decode(full.encode(), "save.json"), full);

    CareerSave plain;
    plain.lastSaved = "2026-01-02T03:04:05Z";
    const CareerSave back = CareerSave::decode(plain.encode(), "save.json");
    EXPECT_FALSE(back.moviesSeen);
    EXPECT_FALSE(back.prologueCarLost);
    EXPECT_EQ(back, plain);
}

// What another version wrote beside the record is named to the caller and left out of what is
// written, while the record's own optionals still come and go with the record.
TEST(CareerSave, KeysItDoesNotKnowAreIgnoredAndNotWrittenBack) {
    Json file = Json::parse(CareerSave().encode());
    file["prologueCarLost"] = true;
    // The values mix nesting, a null, a fraction, a negative number, a boolean and a letter
    // outside ASCII, so ignoring a key must not depend on the type of its value.
    const Json unknown = {{"garageSlots", {{"a", Json::array({1, 2.5, nullptr})}, {"b", {{"c", "ñ"}}}}},
                          {"rank", -3},
                          {"zz", false},
                          {"note", "texto"}};
    for (const auto& item : unknown.items()) file[item.key()] = item.value();
    std::vector<std::string> ignored;
    // No list for repairs is passed, so this is the strict reading. Unknown keys do not make it
    // fail; they are only reported through the last argument.
    CareerSave read = CareerSave::decode(file.dump(), "save.json", nullptr, &ignored);
    EXPECT_EQ(ignored, (std::vector<std::string>{"garageSlots", "note", "rank", "zz"}))
        << "a key it knows is the record's";
    EXPECT_EQ(read.prologueCarLost, true);
    // Clearing the optional has to remove its key from the output, although the file that was read
    // contained it.
    read.prologueCarLost.reset();
    read.cash = 99;
    const Json written = Json::parse(read.encode());
    for (const auto& item : unknown.items()) EXPECT_FALSE(written.contains(item.key())) << item.key();
    EXPECT_FALSE(written.contains("prologueCarLost")) << "the record dropped it";
    EXPECT_EQ(written["cash"], 99);
    EXPECT_EQ(written.size(), 13u);
    EXPECT_EQ(CareerSave::decode(read.encode(), "save.json"), read);
}

// Newer means strictly greater than kVersion; zero and negative versions count as old. Encoding
// writes the version the record holds, not the current one, so a later version's number survives a
// round trip.
TEST(CareerSave, OnlyAVersionAfterThisBuildsIsNewer) {
    const struct {
        int64_t version;
        bool newer;
    } cases[] = {{INT64_MIN, false}, {0, false}, {CareerSave::kVersion, false}, {CareerSave::kVersion + 1, true},
                 {7, true}, {INT64_MAX, true}};
    for (const auto& c : cases) {
        Json file = Json::parse(CareerSave().encode());
        file["version"] = c.version;
        const CareerSave read = CareerSave::decode(file.dump(), "save.json");
        EXPECT_EQ(read.newer(), c.newer) << c.version;
        EXPECT_EQ(Json::parse(read.encode())["version"], c.version) << "written as held";
    }
}

TEST(CareerSave, AMissingRequiredKeyOrAWrongTypeRefusesTheWholeFile) {
    const Json good = Json::parse(CareerSave().encode());
    // Takes away one key at a time from a sound record. Each of the thirteen is required, so each
    // of these copies has to be refused.
    for (const auto& item : good.items()) {
        Json broken = good;
        broken.erase(item.key());
        EXPECT_THROW(CareerSave::decode(broken.dump(), "save.json"), Error) << "without " << item.key();
    }
    struct Case {
        const char* key;
        Json value;
    };
    // Each value is valid JSON of the wrong kind. A fraction is no bin, a list is no table of
    // times, and the elements inside a list or table are checked as well. A null does not count as
    // a missing text.
    const Case cases[] = {{"cash", "mucho"},        {"currentBin", 2.5},     {"racesWon", Json::array({1})},
                          {"bestTimes", Json::array()}, {"bestTimes", {{"A", "x"}}}, {"rivalsDefeated", {"15"}},
                          {"moviesSeen", 3},        {"prologueCarLost", "sí"}, {"lastSaved", nullptr}};
    for (const Case& c : cases) {
        Json broken = good;
        broken[c.key] = c.value;
        try {
            CareerSave::decode(broken.dump(), "/tmp/save.json");
            ADD_FAILURE() << c.key << " = " << c.value.dump() << " was read";
        } catch (const Error& e) {
            // The player has to learn which file is at fault, so the error must contain the path
            // that was given to decode.
            EXPECT_NE(std::string(e.what()).find("/tmp/save.json"), std::string::npos) << e.what();
        }
    }
    Json extra = good;
    extra["unknown"] = {1, 2};
    EXPECT_NO_THROW(CareerSave::decode(extra.dump(), "save.json")) << "unknown keys are ignored";
    // Valid JSON is not enough, because the root has to be an object. The next line is an object
    // that is cut short.
    EXPECT_THROW(CareerSave::decode("[1]", "save.json"), Error);
    EXPECT_THROW(CareerSave::decode("{", "save.json"), Error);
}

TEST(CareerSave, ValuesTheCareerCouldNotHaveWrittenAreRefused) {
    const Json good = Json::parse(CareerSave().encode());
    // Both ends of the bin's range, 0 and 16, are read, and so are amounts of zero. An empty
    // garage is read only when the bin is 16 and the prologue's car is marked lost; either
    // condition alone is refused.
    const struct {
        Json changes;
        bool reads;
    } cases[] = {
        {{{"currentBin", 0}}, true},
        {{{"currentBin", 16}}, true},
        {{{"currentBin", 17}}, false},
        {{{"currentBin", -1}}, false},
        {{{"currentBin", INT64_MAX}}, false},
        {{{"cash", 0}, {"bounty", 0}}, true},
        {{{"cash", -1}}, false},
        {{{"cash", INT64_MIN}}, false},
        {{{"bounty", -1}}, false},
        // The prologue's race takes the only car; the player then buys one.
        {{{"cars", Json::array()}, {"currentBin", 16}, {"prologueCarLost", true}}, true},
        {{{"cars", Json::array()}, {"currentBin", 16}}, false},
        {{{"cars", Json::array()}, {"currentBin", 15}, {"prologueCarLost", true}}, false},
    };
    for (const auto& c : cases) {
        // Starts again from the sound record and replaces only the named keys, so a refusal can
        // come from nothing but the change.
        Json json = good;
        json.update(c.changes);
        if (c.reads) {
            EXPECT_NO_THROW(CareerSave::decode(json.dump(), "save.json")) << c.changes.dump();
        } else {
            EXPECT_THROW(CareerSave::decode(json.dump(), "save.json"), Error) << c.changes.dump();
        }
    }
}

TEST(CareerSave, ARepeatedKeyIsRefusedOrWithRepairsTakesTheLaterValue) {
    std::string text = CareerSave().encode();
    // The extra key goes directly after the opening brace, ahead of the encoded one. The later
    // value is therefore the default cash of 30000, and the 5 is dropped.
    text.insert(text.find('{') + 1, R"("cash": 5, )");
    EXPECT_THROW(CareerSave::decode(text, "save.json"), Error);
    std::vector<std::string> repairs;
    const CareerSave read = CareerSave::decode(text, "save.json", &repairs);
    EXPECT_EQ(read.cash, CareerSave().cash);
    EXPECT_EQ(repairs, std::vector<std::string>{"la clave «cash» está repetida: se toma el último valor"});
}

TEST(CareerSave, SavingCreatesTheFolderChainAndStampsTheTimeEachTime) {
    test::TempFolder t;
    const fs::path file = t / "a/b/c/save.json";
    CareerSave record;
    record.cash = 42;
    // An empty result means the file was written. A failure returns the reason as text instead.
    EXPECT_EQ(record.save(file), std::nullopt) << "written";
    EXPECT_TRUE(std::regex_match(record.lastSaved, kIsoTime)) << record.lastSaved;
    EXPECT_EQ(CareerSave::read(file), record);
    // The stamp counts whole seconds, so two saves in a row may carry the same time. Clearing it
    // first shows that the second save wrote it again.
    record.lastSaved.clear();
    record.save(file);
    EXPECT_FALSE(record.lastSaved.empty()) << "a second save stamps again";
    int files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(file.parent_path())) ++files;
    EXPECT_EQ(files, 1) << "no temporary file is left";
}

TEST(CareerSave, AFailedSaveSaysSoKeepsTheOldFileAndTheNewTimeInMemory) {
    test::TempFolder t;
    // The longest name a folder takes: the temporary file beside it cannot be made, even by root.
    const fs::path file = t / std::string(255, 's');
    // A name of 255 characters is still valid for the file itself, so the old save can exist while
    // the longer temporary name beside it cannot.
    t.write(file.filename().string(), "antes");
    CareerSave record;
    ::testing::internal::CaptureStderr();
    record.save(file);
    const std::string err = ::testing::internal::GetCapturedStderr();
    // Finding the text at position 0 makes this a test of the beginning, which leaves the end of
    // the message open.
    EXPECT_EQ(err.rfind("Partida: no se pudo guardar " + file.string() + ": no se pudo crear un archivo temporal", 0), 0u)
        << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
    EXPECT_EQ(fileText(file), "antes");
    EXPECT_TRUE(std::regex_match(record.lastSaved, kIsoTime));

    // A plain file now stands where the save's folder should be, so the failure comes earlier,
    // while creating the folder.
    t.write("bloqueo", "x");
    ::testing::internal::CaptureStderr();
    const std::optional<std::string> why = record.save(t / "bloqueo/save.json");
    const std::string reason =
        "no se pudo crear la carpeta " + (t / "bloqueo").string() + ": parte de la ruta no es una carpeta";
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Partida: no se pudo guardar " + (t / "bloqueo/save.json").string() + ": " + reason + "\n");
    EXPECT_EQ(why, reason) << "the caller hears the reason too";
}

// JSON has no infinity, and nlohmann would write null in its place, which is not a time. Dropping
// the entry costs one time instead of the whole save.
TEST(CareerSave, ATimeThatIsNotFiniteIsLeftOutSoTheFileStillReads) {
    CareerSave record;
    record.bestTimes = {{"A", 50}, {"B", std::numeric_limits<double>::infinity()}};
    const CareerSave back = CareerSave::decode(record.encode(), "save.json");
    EXPECT_EQ(back.bestTimes, (std::map<std::string, double>{{"A", 50}}));
}

TEST(CareerSave, AFileBiggerThanAnySaveIsRefusedUnread) {
    test::TempFolder t;
    const fs::path file = t / "save.json";
    // One byte over the limit. The unnamed stream closes at the end of the statement, so the file
    // has its full size before it is read.
    std::ofstream(file) << std::string(size_t(CareerSave::kMaxBytes) + 1, ' ');
    try {
        CareerSave::read(file);
        ADD_FAILURE() << "read";
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()), file.string() + " ocupa más de 8 MiB; no es una partida");
    }
}

TEST(CareerSave, TheDefaultFileIsInTheUserFolder) {
    // XDG_DATA_HOME is the base folder, and the game's folder and file name are added to it. Only
    // the path is compared, so the folder need not exist.
    test::ScopedEnv env;
    env.set("XDG_DATA_HOME", "/tmp/xdg-prueba");
    EXPECT_EQ(CareerSave::defaultURL(), fs::path("/tmp/xdg-prueba/Sorvanne/save.json"));
}

}  // namespace
}  // namespace sorvanne

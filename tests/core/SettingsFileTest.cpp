/*
 * Exercises SettingsFile against a real file: reading one top-level key, decoding a record,
 * replacing values outside their range, and writing one key back beside the others. The fixture
 * points XDG_DATA_HOME into a temporary folder before a test body runs, so path() resolves there.
 * A typical test plants a file with t.write, calls SettingsFile, then compares three things: the
 * value returned, the text on disk and the lines captured from standard error. Captures are taken
 * call by call because a message is told once, and the tests check both the telling and the
 * silence after it.
 */
#include "core/Error.h"
#include "core/JsonRead.h"
#include "core/SettingsFile.h"
#include "support/TempFolder.h"
#include "support/WriteFailure.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <functional>
#include <linux/capability.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace sorvanne {
namespace {

using Json = nlohmann::json;
namespace fs = std::filesystem;

// Root writes through a folder's permission bits: while this lives, the calling thread does not.
class NoPermissionOverride {
public:
    // Reads the thread's capabilities and clears the one that lets root ignore permission bits.
    // Only the effective set changes; the permitted set keeps the bit, which is what allows the
    // destructor to raise it again. If either call fails, lowered_ stays false and nothing is put
    // back.
    NoPermissionOverride() {
        if (syscall(SYS_capget, &header_, saved_) != 0) return;
        __user_cap_data_struct lowered[2] = {saved_[0], saved_[1]};
        lowered[0].effective &= ~(1u << CAP_DAC_OVERRIDE);
        lowered_ = syscall(SYS_capset, &header_, lowered) == 0;
    }
    ~NoPermissionOverride() {
        if (lowered_) syscall(SYS_capset, &header_, saved_);
    }

private:
    // Process id 0 means the calling thread.
    __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
    // Version 3 of the interface splits the 64-bit sets into two 32-bit halves, so the kernel
    // fills two of these structs; room for one would be overrun.
    __user_cap_data_struct saved_[2] = {};
    bool lowered_ = false;
};

// Gives each test its own data folder. The variable is set in the constructor, so it is in place
// before the first call to SettingsFile::path() in a test.
class SettingsFileTest : public ::testing::Test {
protected:
    SettingsFileTest() { env.set("XDG_DATA_HOME", (t / "data").string()); }

    // Reads the file straight from disk, past SettingsFile, so a test sees what was really
    // written. A file that cannot be opened gives an empty string.
    std::string contents() const {
        std::ifstream in(SettingsFile::path());
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // Declared before env and so destroyed after it: the variable's guard goes while the folder
    // object is still there.
    test::TempFolder t;
    test::ScopedEnv env;
};

TEST_F(SettingsFileTest, LivesInTheUserFolder) {
    EXPECT_EQ(SettingsFile::path(), t / "data/Sorvanne/settings.json");
}

// A missing file, text that is no JSON, a list at the top and an object without the key all give
// an empty optional rather than an exception.
TEST_F(SettingsFileTest, UnusableFilesReadAsNothing) {
    EXPECT_FALSE(SettingsFile::read("lightBar"));  // missing
    for (const char* text : {"not json", "[1, 2]", R"({"sound": 1})"}) {
        t.write("data/Sorvanne/settings.json", text);
        EXPECT_FALSE(SettingsFile::read("lightBar")) << text;
    }
    t.write("data/Sorvanne/settings.json", R"({"lightBar": {"a": 1}})");
    EXPECT_EQ(SettingsFile::read("lightBar"), (Json{{"a", 1}}));
}

// Only the file reader's own guard bounds the size: 5 MiB of settings, most of it blanks, are read.
TEST_F(SettingsFileTest, ALargeFileIsReadAndWrittenBack) {
    t.write("data/Sorvanne/settings.json", R"({"movies": {"intro": false},)" + std::string(5 << 20, ' ') + R"("lightBar": 3})");
    testing::internal::CaptureStderr();
    EXPECT_EQ(SettingsFile::read("lightBar"), Json(3));
    SettingsFile::update("quickRace", Json{{"laps", 2}});
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(Json::parse(contents()), (Json{{"lightBar", 3}, {"movies", {{"intro", false}}}, {"quickRace", {{"laps", 2}}}}));
}

TEST_F(SettingsFileTest, AFileThereButUnusableIsToldOnceAndKeptAsideBeforeAWrite) {
    const fs::path file = SettingsFile::path();
    const fs::path aside = file.string() + ".bad";
    const std::string keptAs = "; se usan los valores por defecto y el archivo se guardará aparte como " + aside.string();
    struct Case {
        const char* name;
        std::function<void()> make;
        std::string told;
    };
    // Makes the setup step for a case that is plain text. The text is captured by value, because
    // the returned function runs long after this call has ended.
    auto text = [&](std::string contents) { return [this, contents] { t.write("data/Sorvanne/settings.json", contents); }; };
    // The byte in the first message counts from 1 and is where parsing stopped: the text is 55
    // bytes long, and the closing brace after the trailing comma is the 55th.
    const Case cases[] = {
        {"one trailing comma", text(R"({"music": {"volume": 0.5}, "movies": {"intro": false},})"),
         file.string() + " no es JSON válido (byte 55)"},
        {"a list", text("[1, 2]"), file.string() + " debe ser un objeto"},
        // 50,000 deep, the light bar's copy once overflowed the stack.
        {"too deep", text(R"({"lightBar": {"a": )" + std::string(50000, '[') + std::string(50000, ']') + "}}"),
         file.string() + " anida más de 64 niveles"},
        {"a folder", [&] { fs::create_directories(file / "inside"); },
         "no se pudo leer " + file.string() + ": no es un archivo normal"},
        {"a FIFO", [&] { ASSERT_EQ(mkfifo(file.c_str(), 0644), 0); },
         "no se pudo leer " + file.string() + ": no es un archivo normal"},
        {"2 GB, sparse", [&] { std::ofstream(file) << "{"; fs::resize_file(file, int64_t(2) << 30); },
         "no se pudo leer " + file.string() + ": ocupa más de 1 GiB"},
        {"a link loop", [&] { fs::create_symlink("settings.json", file); },
         "no se pudo leer " + file.string() + ": hay un bucle de enlaces simbólicos"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the file and the copy kept aside by the case before, so each case finds the plain
        // .bad name free again.
        fs::remove_all(t / "data");
        fs::create_directories(file.parent_path());
        c.make();
        // symlink_status looks at the link itself; following it would fail for the link loop. The
        // same call on the kept copy below shows that a folder, FIFO or link was kept as what it
        // was, not replaced by a regular file.
        const fs::file_type type = fs::symlink_status(file).type();
        testing::internal::CaptureStderr();
        // Every feature reads its own key: the player hears of the file once.
        for (const char* key : {"sound", "music", "policeRadio", "lightBar", "quickRace", "multiplayer", "movies"})
            EXPECT_FALSE(SettingsFile::read(key));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.told + keptAs + "\n");

        testing::internal::CaptureStderr();
        // The write is silent, since the reads above have already announced where the file would
        // go. Nothing could be recovered from it, so the new file holds the written key alone.
        SettingsFile::write("quickRace", 3);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(Json::parse(contents()), (Json{{"quickRace", 3}}));
        EXPECT_EQ(fs::symlink_status(aside).type(), type);  // what was there, kept whole
    }
}

TEST_F(SettingsFileTest, WriteNeverDropsTheKeysOfAFileItCannotRead) {
    const std::string broken = R"({"music": {"volume": 0.5}, "lightBar": {"mode": "heat"},})";
    t.write("data/Sorvanne/settings.json", broken);
    testing::internal::CaptureStderr();
    // With no read before it, the update itself has to find the file broken, tell it once and keep
    // it aside before writing. The broken text must end up byte for byte in the .bad file.
    SettingsFile::update("quickRace", Json{{"laps", 2}});  // written before anything read it
    const std::string told = testing::internal::GetCapturedStderr();
    EXPECT_NE(told.find("se guardará aparte como " + SettingsFile::path().string() + ".bad"), std::string::npos) << told;
    EXPECT_EQ(std::count(told.begin(), told.end(), '\n'), 1) << told;
    std::ifstream aside(SettingsFile::path().string() + ".bad");
    std::ostringstream kept;
    kept << aside.rdbuf();
    EXPECT_EQ(kept.str(), broken);
    EXPECT_EQ(Json::parse(contents()), (Json{{"quickRace", {{"laps", 2}}}}));

    // A name already taken, even by a folder, is left as it is: the file goes to the next free one.
    t.write("data/Sorvanne/settings.json", broken);
    fs::remove(SettingsFile::path().string() + ".bad");
    // Writing a file below the .bad name turns that name into a folder. The next kept copy must
    // then go to .bad.2, with the folder and its content untouched.
    t.write("data/Sorvanne/settings.json.bad/keep", "x");
    testing::internal::CaptureStderr();
    SettingsFile::update("quickRace", Json{{"laps", 5}});
    EXPECT_NE(testing::internal::GetCapturedStderr().find("se guardará aparte como " + SettingsFile::path().string() +
                                                          ".bad.2"),
              std::string::npos);
    std::ifstream second(SettingsFile::path().string() + ".bad.2");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(second), {}), broken);
    EXPECT_TRUE(fs::exists(SettingsFile::path().string() + ".bad/keep"));
    EXPECT_EQ(Json::parse(contents()), (Json{{"quickRace", {{"laps", 5}}}}));
}

TEST_F(SettingsFileTest, WriteKeepsOtherKeysSortedAndReplacesTheFileWhole) {
    t.write("data/Sorvanne/settings.json", R"({"sound": {"volume": 0.5}, "music": [1, 2], "lightBar": 7})");
    SettingsFile::write("lightBar", Json{{"mode", "heat"}});
    const std::string text = contents();
    const Json written = Json::parse(text);
    EXPECT_EQ(written["sound"], (Json{{"volume", 0.5}}));
    EXPECT_EQ(written["music"], Json::array({1, 2}));
    EXPECT_EQ(written["lightBar"], (Json{{"mode", "heat"}}));
    // Order is checked on the raw text, as a parsed object would be sorted whatever the file
    // looked like.
    EXPECT_LT(text.find("\"lightBar\""), text.find("\"music\""));
    EXPECT_LT(text.find("\"music\""), text.find("\"sound\""));
    EXPECT_NE(text.find("\n  \"music\""), std::string::npos);  // pretty-printed
    int files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(t / "data/Sorvanne")) ++files;
    EXPECT_EQ(files, 1);  // no temporary file left behind
}

// Nothing has made data/Sorvanne at this point, so write has to create the folders on the way.
TEST_F(SettingsFileTest, WriteCreatesTheFolder) {
    SettingsFile::write("lightBar", Json{{"x", 1}});
    EXPECT_EQ(SettingsFile::read("lightBar"), (Json{{"x", 1}}));
}

// write reports a failure by throwing Error, unlike update, which tells it on standard error and
// returns. Both causes here are settled before a settings file can exist: the folder cannot be
// made, or the value cannot be turned into JSON text.
TEST_F(SettingsFileTest, WriteFailuresSayWhyInSpanish) {
    const fs::path folder = t / "data/Sorvanne";
    struct Case {
        const char* name;
        std::function<void()> setUp;
        Json value;
        std::string message;
    };
    const Case cases[] = {
        {"a file where the folder should be", [&] { t.write("data/Sorvanne", "x"); }, 1,
         "no se pudo crear la carpeta " + folder.string() + ": parte de la ruta no es una carpeta"},
        {"text that is not UTF-8", [] {}, "\xff", "«lightBar» contiene texto que no es UTF-8 válido"},
    };
    for (const Case& c : cases) {
        fs::remove_all(t / "data");
        c.setUp();
        try {
            SettingsFile::write("lightBar", c.value);
            // Reached only if write returned normally, which would mean the failure went
            // unnoticed.
            ADD_FAILURE() << c.name << ": written";
        } catch (const Error& e) {
            EXPECT_EQ(e.what(), c.message) << c.name;
        }
        // In the first case the name belongs to a plain file, and a directory_iterator on that
        // would throw.
        if (fs::is_directory(folder)) {
            int files = 0;
            for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder)) ++files;
            EXPECT_LE(files, 1) << c.name << ": temporary file left behind";
        }
    }
}

TEST_F(SettingsFileTest, UpdateKeepsTheOtherKeys) {
    SettingsFile::update("quickRace", Json{{"laps", 2}});  // no file yet: made with its folder
    EXPECT_EQ(Json::parse(contents()), (Json{{"quickRace", {{"laps", 2}}}}));
    t.write("data/Sorvanne/settings.json", R"({"movies": {"intro": false}, "lightBar": 7, "quickRace": 1})");
    testing::internal::CaptureStderr();
    // The old value of quickRace is the number 1, not an object; it is replaced outright, while
    // movies and lightBar stay as they were.
    SettingsFile::update("quickRace", Json{{"laps", 5}});
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(Json::parse(contents()),
              (Json{{"lightBar", 7}, {"movies", {{"intro", false}}}, {"quickRace", {{"laps", 5}}}}));
}

// A later version's settings: a key no feature here owns is kept; a feature's own key is what it
// writes, members it does not know going with the old value.
TEST_F(SettingsFileTest, ALaterVersionsKeyIsToldOnceAndKeptByEveryWrite) {
    const std::string file = SettingsFile::path().string();
    t.write("data/Sorvanne/settings.json",
            R"({"voiceChat": {"on": true}, "lightBar": 7, "quickRace": {"laps": 2, "ghost": {"best": 61.5}}})");
    testing::internal::CaptureStderr();
    EXPECT_EQ(SettingsFile::read("lightBar"), Json(7));
    // The unknown member ghost inside quickRace is not reported: the message captured below names
    // only the unknown top-level key, voiceChat, and appears once for the two reads.
    EXPECT_TRUE(SettingsFile::read("quickRace"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              file + " tiene claves que este programa no conoce («voiceChat»); se conservan tal cual al guardar\n");

    testing::internal::CaptureStderr();
    SettingsFile::write("quickRace", Json{{"laps", 5}});
    // The second write starts from the file the first one made, so voiceChat has to survive being
    // carried over more than once.
    SettingsFile::write("quickRace", Json{{"laps", 6}});
    SettingsFile::write("lightBar", Json{{"mode", "heat"}});
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(Json::parse(contents()), (Json{{"voiceChat", {{"on", true}}},
                                             {"lightBar", {{"mode", "heat"}}},
                                             {"quickRace", {{"laps", 6}}}}));
}

TEST_F(SettingsFileTest, AFailedUpdateSaysSoAndLeavesTheFile) {
    const std::string before = R"({"movies": {"intro": false}})";
    const fs::path folder = t.write("data/Sorvanne/settings.json", before).parent_path();
    // Without the write bit the settings can still be read, but no temporary file can be created
    // beside them, so the update fails before it touches the old file.
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
    std::string told;
    {
        // Needed when the tests run as root, who would otherwise succeed in writing. The block
        // ends before the permissions are restored and the file is checked.
        const NoPermissionOverride asAUser;
        testing::internal::CaptureStderr();
        SettingsFile::update("quickRace", Json{{"laps", 5}});
        told = testing::internal::GetCapturedStderr();
    }
    // Writing is allowed again so that the folder's content can be removed when the test ends.
    fs::permissions(folder, fs::perms::owner_all);
    EXPECT_EQ(told, "settings.json: no se pudo guardar «quickRace»: no se pudo crear un archivo temporal en " +
                        folder.string() + ": permiso denegado\n");
    EXPECT_EQ(contents(), before);
}

// A record with one bad member falls back as a whole: {"a": 5} without b gives 1 and 2, not 5 and
// 2. Null counts as missing, an extra member is ignored, and a file without the key gives the
// defaults in silence.
TEST_F(SettingsFileTest, RecordsDecodeWholeOrNotAtAll) {
    struct Pair {
        int a = 1, b = 2;
        static Pair decode(const JsonRead::Reader& r) { return {r.integer("a"), r.integer("b")}; }
    };
    const std::string defaulted = "; «multiplayer» toma todos sus valores por defecto\n";
    const struct {
        const char* file;
        int a, b;
        std::string told;  // after the file's path and ": "
    } cases[] = {
        {R"({"multiplayer": {"a": 5, "b": 6, "extra": true}})", 5, 6, ""},
        {R"({"multiplayer": {"a": 5}})", 1, 2, "falta «b» en multiplayer" + defaulted},
        {R"({"multiplayer": {"a": 5, "b": "6"}})", 1, 2, "multiplayer.b debe ser un número entero" + defaulted},
        {R"({"multiplayer": {"a": 5, "b": null}})", 1, 2, "falta «b» en multiplayer" + defaulted},
        {R"({"multiplayer": [5, 6]})", 1, 2, "multiplayer debe ser un objeto" + defaulted},
        {R"({"movies": {"a": 5, "b": 6}})", 1, 2, ""},
    };
    for (const auto& c : cases) {
        t.write("data/Sorvanne/settings.json", c.file);
        const fs::path file = SettingsFile::path();
        // Told once a run for the same stored value.
        for (const bool again : {false, true}) {
            testing::internal::CaptureStderr();
            const Pair read = SettingsFile::record("multiplayer", &Pair::decode);
            // The condition groups as (empty or again), so a line is expected on the first read of
            // a faulty record and nothing on the second.
            const std::string expected = c.told.empty() || again ? "" : file.string() + ": " + c.told;
            EXPECT_EQ(testing::internal::GetCapturedStderr(), expected) << c.file;
            EXPECT_EQ(read.a, c.a) << c.file;
            EXPECT_EQ(read.b, c.b) << c.file;
        }
    }
}

using Kind = SettingsFile::Setting::Kind;
// The limits that the range tests run against. A `*` in a path stands for any member name, so
// perCar.*.gain covers the gain of each car. The bounds follow the kind: gain runs from 0 to 1, so
// 2 is refused below, and a name may have 8 characters, so the text of 100,000 is refused too.
constexpr SettingsFile::Setting kRanged[] = {
    {"", Kind::object},
    {"gain", Kind::number, 0, 1},
    {"laps", Kind::integer, 1, 8},
    {"on", Kind::boolean},
    {"name", Kind::text, 0, 0, 8},
    {"cars", Kind::texts, 0, 0, 2},
    {"byMode", Kind::textMap, 0, 0, 2},
    {"color", Kind::numbers, 0, 1, 3},
    {"perCar.*.gain", Kind::number, 0, 1},
};

// The entry under `*` is a template, not a car: its gain of 0.25 is what a car with an unusable
// gain receives.
Json rangedDefaults() {
    return {{"gain", 0.5}, {"laps", 2}, {"on", true}, {"name", "a"}, {"cars", Json::array()},
            {"byMode", Json::object()}, {"color", {1, 0, 0}}, {"perCar", {{"*", {{"gain", 0.25}}}}}};
}

TEST_F(SettingsFileTest, ARangedValueOfTheWrongTypeOrRangeIsToldOnceAndTakesItsDefault) {
    const Json hundredThousand = Json(std::vector<int>(100000, 1));
    const Json longText = std::string(100000, 'x');
    // Each value at each key: those that will do are read as they stand.
    const std::vector<Json> hostile = {"x", "NaN", "", 1e39, -1e39, 1e308, -1, 0, 1, Json::array(), Json::object(),
                                       nullptr, true};
    const Json defaults = rangedDefaults();
    for (const char* key : {"gain", "laps", "on", "name", "cars", "byMode", "color"}) {
        std::vector<Json> values = hostile;
        // The big ones where a text or a list is read: elsewhere they fail as any text or list does.
        if (key == std::string("name") || key == std::string("cars")) values.push_back(longText);
        if (key == std::string("cars") || key == std::string("byMode")) values.push_back(hundredThousand);
        for (const Json& value : values) {
            // Cut to 20 characters so that a failure does not print a value of 100,000 items.
            const std::string shown = value.dump().substr(0, 20);
            SCOPED_TRACE(std::string(key) + " = " + shown);
            Json section = {{"other", 1}};
            // The value under test sits beside a member that kRanged does not list, which must
            // come through unchanged in all cases.
            section[key] = value;
            const std::string text = Json{{"quickRace", section}}.dump();
            t.write("data/Sorvanne/settings.json", text);
            // Spells out which pairs of key and value are acceptable. Null passes at each key and
            // is returned as null, not as the default. A JSON true does not equal the number 1, so
            // true suits only `on`. An empty list suits color although its default has three
            // numbers.
            const bool fits = value.is_null() || (value == 0 && std::string(key) == "gain") ||
                              (value == 1 && (std::string(key) == "gain" || std::string(key) == "laps")) ||
                              (value.is_boolean() && std::string(key) == "on") ||
                              (value.is_string() && value.get<std::string>().size() <= 8 && std::string(key) == "name") ||
                              (value == Json::array() && (std::string(key) == "cars" || std::string(key) == "color")) ||
                              (value == Json::object() && std::string(key) == "byMode");
            testing::internal::CaptureStderr();
            std::optional<Json> read;
            EXPECT_NO_THROW(read = SettingsFile::read("quickRace", kRanged, defaults));
            const std::string told = testing::internal::GetCapturedStderr();
            ASSERT_TRUE(read);
            EXPECT_EQ((*read)["other"], 1);
            if (fits) {
                EXPECT_EQ(told, "");
                EXPECT_EQ((*read)[key], value);
                continue;
            }
            EXPECT_EQ((*read)[key], defaults[key]);
            EXPECT_EQ(std::count(told.begin(), told.end(), '\n'), 1) << told;
            // rfind with position 0 can match only at the start, so this checks that the line
            // begins with the file's path and the key.
            EXPECT_EQ(told.rfind(SettingsFile::path().string() + ": «quickRace." + key + "» debe ser", 0), 0u) << told;
            EXPECT_NE(told.find("; se usa el valor por defecto ("), std::string::npos) << told;
            // The message must stay short even for a text of 100,000 characters, so the refused
            // value cannot be quoted whole.
            EXPECT_LT(told.size(), 200u);
            // Once a run, however often it is read.
            testing::internal::CaptureStderr();
            SettingsFile::read("quickRace", kRanged, defaults);
            EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
            // Reading with defaults leaves the file as it was; a correction reaches the disk only
            // through a write.
            EXPECT_EQ(contents(), text);
        }
    }
}

// Two levels of fallback. The gain of 2 for B is over the limit of 1 and becomes 0.25, while A
// keeps its 0.75. The number under music is no object at all, so the whole section is replaced by
// the defaults.
TEST_F(SettingsFileTest, RangedMembersOfEveryEntryAndWholeSectionsTakeTheirDefaults) {
    t.write("data/Sorvanne/settings.json",
            R"({"quickRace": {"perCar": {"A": {"gain": 0.75}, "B": {"gain": 2}}}, "music": 7})");
    testing::internal::CaptureStderr();
    const std::optional<Json> perCar = SettingsFile::read("quickRace", kRanged, rangedDefaults());
    const std::optional<Json> whole = SettingsFile::read("music", kRanged, rangedDefaults());
    const std::string told = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(perCar && whole);
    EXPECT_EQ((*perCar)["perCar"], (Json{{"A", {{"gain", 0.75}}}, {"B", {{"gain", 0.25}}}}));
    // A whole default holds no entry for "*".
    EXPECT_EQ((*whole)["perCar"], Json::object());
    EXPECT_EQ((*whole)["laps"], 2);
    EXPECT_NE(told.find("«quickRace.perCar.B.gain» debe ser un número entre 0 y 1; se usa el valor por defecto (0.25)"),
              std::string::npos)
        << told;
    EXPECT_NE(told.find("«music» debe ser un objeto; se usa el valor por defecto"), std::string::npos) << told;
}

// A save puts the feature's value in place of its key's: where the run used a default, the
// default is written, and the replaced values are not told again.
TEST_F(SettingsFileTest, ASaveWritesTheValueInUseWhereTheRunUsedTheDefault) {
    t.write("data/Sorvanne/settings.json",
            R"({"quickRace": {"gain": "0.5", "laps": 99, "name": "b", "perCar": {"A": {"gain": -1}}}, "music": 1})");
    testing::internal::CaptureStderr();
    // Three values are replaced on reading: gain is a text and becomes 0.5, laps is 99 and becomes
    // 2, and the gain of A is below 0 and becomes 0.25. The name "b" is fine and stays.
    Json value = *SettingsFile::read("quickRace", kRanged, rangedDefaults());
    testing::internal::GetCapturedStderr();
    // The feature saves what it ran with, one choice changed by the player.
    value["name"] = "c";
    SettingsFile::write("quickRace", value);
    const Json saved = Json::parse(contents());
    // Members the file did not have, such as `on` or `color`, are not added: a default stands in
    // for an unusable value, not for an absent one.
    EXPECT_EQ(saved["quickRace"], (Json{{"gain", 0.5}, {"laps", 2}, {"name", "c"}, {"perCar", {{"A", {{"gain", 0.25}}}}}}));
    EXPECT_EQ(saved["music"], 1);
    testing::internal::CaptureStderr();
    // The saved values are now all within their limits, so they read back unchanged and without a
    // message.
    EXPECT_EQ(SettingsFile::read("quickRace", kRanged, rangedDefaults()), saved["quickRace"]);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// A repeated key still leaves a readable file, so unlike a broken one its settings are carried
// over into the new file. That file holds master once, with the later value 0.25, and the original
// with both values goes to .bad.
TEST_F(SettingsFileTest, AKeyTwiceIsReadWithTheLaterValueToldOnceAndTheFileKeptAsideBeforeAWrite) {
    const std::string text = R"({"sound": {"master": 0.5, "master": 0.25}, "music": {"volume": 1}})";
    t.write("data/Sorvanne/settings.json", text);
    const std::string file = SettingsFile::path().string();
    testing::internal::CaptureStderr();
    EXPECT_EQ(SettingsFile::read("sound"), (Json{{"master", 0.25}}));
    // This key has no fault of its own, and the file's fault was told by the read before, so no
    // second line may appear.
    EXPECT_EQ(SettingsFile::read("music"), (Json{{"volume", 1}}));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              file + ": la clave «sound.master» está repetida; se toma el último valor; el archivo se guardará aparte "
                     "como " + file + ".bad\n");
    EXPECT_EQ(contents(), text) << "nothing moved before a write";
    testing::internal::CaptureStderr();
    SettingsFile::write("lightBar", Json{{"x", 1}});
    testing::internal::GetCapturedStderr();
    std::ifstream aside(file + ".bad");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(aside), {}), text) << "kept whole";
    EXPECT_EQ(Json::parse(contents()),
              (Json{{"sound", {{"master", 0.25}}}, {"music", {{"volume", 1}}}, {"lightBar", {{"x", 1}}}}));
}

// A later version's members come back as they were written, whatever the library would make of
// them: numbers past 64 bits, the smallest and largest doubles, a negative zero, escapes, spacing.
TEST_F(SettingsFileTest, EveryOtherMemberIsWrittenBackAsItWasWritten) {
    const std::string longText = "\"" + std::string(100000, 'x') + "\"";
    // Raw text rather than Json values, because building a Json would already lose what is being
    // checked. The first number is 2^64 + 1: held as a double it would come back as
    // 18446744073709551616. One key is itself spelled with an escape, and the last member has its
    // own line breaks.
    const char* const members[] = {
        R"("otraVersion": 18446744073709551617)",
        R"("otraVersion": 123456789012345678901234567890)",
        R"("otraVersion": -9223372036854775809)",
        R"("otraVersion": 18446744073709551615)",
        R"("otraVersion": -9223372036854775808)",
        R"("otraVersion": 1e308)",
        R"("otraVersion": 5e-324)",
        R"("otraVersion": -0.0)",
        R"("otraVersion": 1.10E+2)",
        "\"otraVersion\": \"e\xcc\x81 a\\u0000b \\u00e9\"",
        R"("otra\u0056ersion": {"z": [1, 2.50], "serie": 123456789012345678901234567890})",
        "\"otraVersion\": {\n    \"a\": true\n  }",
    };
    std::vector<std::string> cases(std::begin(members), std::end(members));
    cases.push_back("\"otraVersion\": " + longText);
    for (const std::string& member : cases) {
        SCOPED_TRACE(member.substr(0, 60));
        t.write("data/Sorvanne/settings.json", "{" + member + ", \"quickRace\": {\"laps\": 2}}");
        testing::internal::CaptureStderr();
        SettingsFile::write("quickRace", Json{{"laps", 5}});
        // The second write reads what the first one wrote, so the member must stay the same
        // through the program's own layout too.
        SettingsFile::write("quickRace", Json{{"laps", 6}});
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        // The whole file is compared byte for byte: the foreign member exactly as given, the
        // written key indented by two spaces a level, and a line end after the last brace.
        EXPECT_EQ(contents(), "{\n  " + member + ",\n  \"quickRace\": {\n    \"laps\": 6\n  }\n}\n");
    }
}

// A file kept aside before a write that then fails is still the player's under its name: told
// each time, copied once, and read again as it was until a write works.
TEST_F(SettingsFileTest, AWriteThatFailsLeavesTheFileUnderItsNameAndKeptOnce) {
    const std::string text = R"({"sound": {"master": 0.5, "master": 0.25}, "otra": 18446744073709551617})";
    const fs::path file = t.write("data/Sorvanne/settings.json", text);
    const std::string failed = "settings.json: no se pudo guardar «quickRace»: no se pudo escribir el archivo temporal: "
                               "supera el tamaño de archivo permitido\n";
    // At 8192 characters this exceeds the limit of 2048 bytes set below, so the temporary file
    // cannot be finished. The original text is far shorter, so the copy kept aside still fits.
    const Json big = {{"name", std::string(8192, 'x')}};
    std::string told;
    testing::internal::CaptureStderr();
    {
        // The limit holds for this block only; the update further down, after it, is expected to
        // work.
        const test::FileSizeLimit fullDisk(2048);
        SettingsFile::update("quickRace", big);
        SettingsFile::update("quickRace", big);
    }
    told = testing::internal::GetCapturedStderr();
    // The two failures must stand back to back, so the second attempt says nothing new about the
    // file being kept aside.
    EXPECT_NE(told.find(failed + failed), std::string::npos) << told;
    EXPECT_EQ(contents(), text);
    std::ifstream aside(file.string() + ".bad");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(aside), {}), text);
    // The second attempt found the copy already made and did not store another under the next
    // name.
    EXPECT_FALSE(fs::exists(file.string() + ".bad.2"));

    testing::internal::CaptureStderr();
    // The file under its own name still has the repeated key, and reading it gives the later value
    // as before.
    EXPECT_EQ(SettingsFile::read("sound"), (Json{{"master", 0.25}}));
    SettingsFile::update("quickRace", big);
    told = testing::internal::GetCapturedStderr();
    // Only the failure text is ruled out here, as other lines may rightly appear in this capture.
    EXPECT_EQ(told.find("no se pudo guardar"), std::string::npos) << told;
    EXPECT_EQ(SettingsFile::read("quickRace"), big);
    EXPECT_FALSE(fs::exists(file.string() + ".bad.2")) << "kept once";
}

}  // namespace
}  // namespace sorvanne

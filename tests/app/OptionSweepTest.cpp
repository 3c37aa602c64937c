/*
 * Holds the option table, the parser and the readers of single options to one rule: a value is
 * within its row's range or names, or standard error says so in a line that begins with the
 * option. A sweep feeds unusable values to the table's rows, two tables of cases pin exact results
 * and messages, and a scan of the source tree looks for option names the table lacks. Parsing
 * writes to the static Config as well as to the returned Options, so Config is reset around the
 * fixture's tests and before each parse of the sweep. Messages are read by capturing standard
 * error around the call under test.
 */
#include "app/Options.h"
#include "app/Startup.h"
#include "core/Config.h"
#include "core/OptionTable.h"
#include "garage/GarageInfo.h"
#include "garage/GarageTestOptions.h"
#include "movies/MovieLibrary.h"
#include "race/RaceData.h"
#include "race/RaceTestOptions.h"
#include "support/TempFolder.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <set>
#include <sstream>

namespace sorvanne::option_sweep_test {
namespace {

using Args = std::vector<std::string>;

// Points the home and data folders into a temporary folder, so that the settings of whoever runs
// the tests do not decide a result.
class OptionSweep : public ::testing::Test {
protected:
    void SetUp() override {
        env.set("HOME", home.path().string()).set("XDG_DATA_HOME", (home / "data").string());
        // An unusable --grade falls back to this variable, so a value left in the caller's shell
        // would turn up as a grade the sweep never gave.
        env.set("SORVANNE_GRADE", std::nullopt);
        Config::reset();
    }
    // Config is static and outlives the fixture; without this the last parse would reach the next
    // test in the process.
    void TearDown() override { Config::reset(); }

    // Members are destroyed in reverse order, so env goes before the folder its variables point
    // into.
    test::TempFolder home;
    test::ScopedEnv env;
};

// Splits at newlines and drops them. A last line without a newline still counts, and an empty text
// gives no lines.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Both ends belong to the range. NaN compares false and so counts as outside, which is why callers
// that accept NaN as "no number" sort it out first.
bool within(const OptionRow& row, double v) { return v >= row.low && v <= row.high; }

// The parsed fields an option fills, read back as a number.
const std::pair<const char*, std::function<std::optional<double>(const Options&)>> kFields[] = {
    {"--frames", [](const Options& o) { return std::optional<double>(o.frames); }},
    {"--seconds", [](const Options& o) { return std::optional<double>(o.seconds); }},
    {"--ui-time", [](const Options& o) { return std::optional<double>(o.uiTime); }},
    {"--autodrive", [](const Options& o) { return std::optional<double>(o.autodrive); }},
    {"--quit-after", [](const Options& o) { return o.quitAfter; }},
    {"--scale", [](const Options& o) { return o.scale ? std::optional<double>(*o.scale) : std::nullopt; }},
    {"--grade", [](const Options& o) { return o.grade ? std::optional<double>(*o.grade) : std::nullopt; }},
    {"--near", [](const Options&) { return std::optional<double>(Config::nearRadius); }},
    {"--size", [](const Options& o) { return std::optional<double>(std::max(o.size.first, o.size.second)); }},
    {"--cam",
     [](const Options& o) { return o.camera ? std::optional<double>(std::fabs(o.camera->x)) : std::nullopt; }},
    {"--carcam",
     [](const Options& o) { return o.carCam ? std::optional<double>(std::fabs(o.carCam->front())) : std::nullopt; }},
};

// Every option of the table, with values no option can use: the parse, the choice of mode and the
// option's own checked read end without an exception, and whatever is taken is within the range
// or said in one short line naming the option.
TEST_F(OptionSweep, EveryOptionTakesHostileValuesWithinItsRangeOrSaysSo) {
    // Digits only, so it reads as a number, but one far past the largest double, about 1.8e308.
    const std::string longText(100000, '9');
    // Zero and -1 press on low ends and 1e12 on high ones, nan is a word that number parsers
    // accept, and the 5000 letters show whether a message repeats its value in full.
    const std::vector<std::string> hostile = {"0", "-1", "nan", "1e12", longText, std::string(5000, 'x')};
    const Options defaults = Options::parse({"sorvanne"});
    // --near lands in Config and not in Options, so its starting value has to be kept apart from
    // the other defaults.
    const float defaultNear = Config::nearRadius;
    size_t swept = 0;
    for (const OptionRow& row : optionRows()) {
        if (row.name == "-h" || row.name == "--help") continue;  // they end the process
        for (const std::string& value : hostile) {
            SCOPED_TRACE(std::string(row.name) + " " + value.substr(0, 20));
            const Args args = {"sorvanne", std::string(row.name), value};
            // A --near taken from the previous value would otherwise still be there and look like
            // a change made by this one.
            Config::reset();
            testing::internal::CaptureStderr();
            // These stand outside the macro's block so that the checks below can read them, and
            // are optional so that an exception leaves them empty.
            std::optional<Options> parsed;
            std::optional<ModeChoice> choice;
            std::optional<double> number;
            std::optional<std::string> name;
            // The checked read depends on the row's kind, so number stays empty for a row of names
            // and name stays empty for a row of numbers.
            EXPECT_NO_THROW({
                parsed = Options::parse(args);
                choice = selectMode(args, *parsed);
                if (row.kind == ValueKind::integer || row.kind == ValueKind::real)
                    number = CommandLine::number(args, row.name);
                if (row.kind == ValueKind::names) name = CommandLine::name(args, row.name);
            });
            // Reached after an exception too, since EXPECT_NO_THROW only records the failure. The
            // capture has to end here because GoogleTest allows one at a time.
            const std::vector<std::string> said = linesOf(testing::internal::GetCapturedStderr());
            ++swept;
            // The checks below dereference both, so a parse that threw ends the whole test here.
            ASSERT_TRUE(parsed && choice);

            // The colon keeps an option from matching the line of a longer one with the same
            // start, as --race would match --race-test.
            const std::string prefix = std::string(row.name) + ": ";
            bool named = false;
            for (const std::string& line : said) {
                // rfind from position 0 can match only at the very start, which makes it a
                // starts-with test.
                if (line.rfind(prefix, 0) == 0) {
                    // A line that repeated 5000 or 100000 characters would break this limit, so a
                    // long value must have been shortened.
                    EXPECT_LT(line.size(), 400u) << line.substr(0, 80);
                }
                named = named || line.rfind(prefix, 0) == 0;
                // Nothing but the option's own line and the values it does not take.
                EXPECT_TRUE(line.rfind(prefix, 0) == 0 || line.rfind("argumento desconocido: ", 0) == 0)
                    << line.substr(0, 80);
            }
            // NaN is passed over here and treated as no number in the next check, which asks for a
            // message instead.
            if (number && !std::isnan(*number)) {
                EXPECT_TRUE(within(row, *number)) << *number;
            }
            // A numeric row that yields nothing usable must say so. For instance, --volume with
            // nan reads as none and is told on a line starting with --volume.
            if ((row.kind == ValueKind::integer || row.kind == ValueKind::real) && (!number || std::isnan(*number))) {
                EXPECT_TRUE(named);
            }
            if (row.kind == ValueKind::names) {
                const std::vector<std::string> names = optionNames(row);
                if (name) {
                    // The read gives the row's own spelling, run for a typed Run, so a plain
                    // search of the row's names is enough.
                    EXPECT_NE(std::find(names.begin(), names.end(), *name), names.end()) << *name;
                } else {
                    EXPECT_TRUE(named);
                }
            }
            // Looks at what Options::parse stored, apart from the checked read above, for the
            // options listed in kFields.
            for (const auto& [option, field] : kFields) {
                if (row.name != option) continue;
                // One number stands for several here: the larger side for --size, the first number
                // without its sign for the two cameras.
                const std::optional<double> taken = field(*parsed);
                // The accessor of --near ignores its argument and reads Config, so asking it about
                // the defaults would return the value just parsed.
                const std::optional<double> before = row.name == "--near" ? std::optional<double>(defaultNear)
                                                                          : field(defaults);
                // An unchanged field passes without a range check. NaN never equals its starting
                // value, so a field that took NaN goes on and fails below.
                if (taken == before) continue;
                ASSERT_TRUE(taken);
                EXPECT_TRUE(within(row, *taken)) << *taken;
            }
            // Only a mode chosen by this very option is held to the row's range, and a number of
            // zero or NaN is exempt.
            if (choice->mode == row.name && choice->number != 0 && !std::isnan(choice->number)) {
                EXPECT_TRUE(within(row, choice->number)) << choice->number;
            }
        }
    }
    // An empty or shortened table would pass the loops unnoticed. With six values a row, more than
    // 400 takes at least 67 rows.
    EXPECT_GT(swept, 400u);
}

// Names are held against what exists, and the line lists it.
TEST_F(OptionSweep, NamesAreCheckedAgainstWhatExists) {
    // Readers of different classes share this shape so that one table serves them all; said is the
    // whole of standard error, not a part of it.
    struct Case {
        Args args;
        std::function<std::optional<std::string>(const Args&)> read;
        std::optional<std::string> taken;
        std::string said;
    };
    const test::TempFolder data;
    data.write("frontend/index.json", R"({"languages": ["english", "french"]})");
    const auto language = [&](const Args& a) { return std::optional(MovieLibrary::uiLanguage(data.path(), a)); };
    // The returned reader keeps the pointer, so the option must outlive the table, as a string
    // literal does.
    const auto name = [](const char* option) {
        return [option](const Args& a) { return CommandLine::name(a, option); };
    };
    RaceDatabase races = RaceDatabase::decode(R"({"events":[],"bins":[],"milestones":[],"barrierGroups":{}})");
    for (const char* id : {"15.1.1", "1.2.1"}) {
        // byId holds an index into events, so it is taken before the event is appended: 15.1.1
        // gets 0 and 1.2.1 gets 1. They go in out of order, which lets the message show that its
        // list is sorted.
        races.byId[id] = races.events.size();
        races.events.emplace_back().id = id;
    }
    // The option comes from the arguments, so one reader serves --race and --race-test, and the
    // message begins with whichever was given.
    const auto event = [&](const Args& a) -> std::optional<std::string> {
        const RaceEvent* e = RaceTestOptions::event(races, a[1], a[2], "la prueba no empieza");
        return e ? std::optional(e->id) : std::nullopt;
    };
    // Garages are listed in the order they stand here, SAFEHOUSE_01 before CARLOT_02, unlike the
    // sorted race keys.
    std::vector<GarageInfo> garages(2);
    garages[0].collection = "world/garages/SAFEHOUSE_01";
    garages[1].collection = "world/garages/CARLOT_02";
    const auto screen = [](const Args& a) { return GarageTestOptions::screen(a); };
    // zoneExists only answers yes or no, so a taken zone is the text as typed, a bare key or a
    // whole collection.
    const auto zone = [&](const Args& a) -> std::optional<std::string> {
        return GarageTestOptions::zoneExists(garages, a[1], a[2]) ? std::optional(a[2]) : std::nullopt;
    };
    // m0 to m14 are fifteen names, three more than a message lists, so m15 is refused with m0 to
    // m11 and "y 3 más".
    std::vector<std::string> many;
    for (int i = 0; i < 15; ++i) many.push_back("m" + std::to_string(i));
    // Case does not matter to nameExists, as M14 matching m14 shows, but what is handed back is
    // the text as typed.
    const auto among = [&](const Args& a) -> std::optional<std::string> {
        return CommandLine::nameExists(a[1], a[2], many, "se ignora") ? std::optional(a[2]) : std::nullopt;
    };
    const Case cases[] = {
        {{"sorvanne", "--lang", "FRENCH"}, language, "FRENCH", ""},
        // Any language is taken: a movie without it plays its ENGLISH version.
        {{"sorvanne", "--lang", "klingon"}, language, "klingon", ""},
        {{"sorvanne"}, language, "english", ""},
        {{"sorvanne", "--test-plan", "Run"}, name("--test-plan"), "run", ""},
        {{"sorvanne", "--test-plan", "hide"}, name("--test-plan"), std::nullopt,
         "--test-plan: valor no válido «hide»; hay busted, run, flee; se usa busted\n"},
        // The garage test's screens are exact: another value is told and opens none.
        {{"sorvanne", "--garage-screen", "paint"}, screen, "paint", ""},
        {{"sorvanne", "--garage-screen", "Paint"}, screen, "Paint",
         "--garage-screen: valor no válido «Paint»; hay carlot, mycars, customize, parts, visual, paint, vinyl, "
         "rims, spoiler, kit, lightbar, zuredurov; se queda en el garaje\n"},
        // Event keys are exact, as the race database looks them up; the list is sorted.
        {{"sorvanne", "--race-test", "1.2.1"}, event, "1.2.1", ""},
        {{"sorvanne", "--race", "15.1.9"}, event, std::nullopt,
         "No existe la prueba «15.1.9»\n--race: valor no válido «15.1.9»; hay 1.2.1, 15.1.1; la prueba no empieza\n"},
        {{"sorvanne", "--race-test", "1.2.1 "}, event, std::nullopt,
         "No existe la prueba «1.2.1 »\n--race-test: valor no válido «1.2.1 »; hay 1.2.1, 15.1.1; la prueba no empieza\n"},
        // A garage is found by its key or its whole collection.
        {{"sorvanne", "--garage-test", "CARLOT_02"}, zone, "CARLOT_02", ""},
        {{"sorvanne", "--garage-test", "world/garages/SAFEHOUSE_01"}, zone, "world/garages/SAFEHOUSE_01", ""},
        {{"sorvanne", "--garage-swap-test", "ATICO"}, zone, std::nullopt,
         "No existe la zona «ATICO»\n--garage-swap-test: valor no válido «ATICO»; hay SAFEHOUSE_01, CARLOT_02; la prueba no "
         "empieza\n"},
        // A long list shows its first twelve and how many more there are.
        {{"sorvanne", "--x", "M14"}, among, "M14", ""},
        {{"sorvanne", "--x", "m15"}, among, std::nullopt,
         "--x: valor no válido «m15»; hay m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11 y 3 más; se ignora\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        testing::internal::CaptureStderr();
        EXPECT_EQ(c.read(c.args), c.taken);
        // Compared whole, so a case with an empty text also fails on a stray warning.
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.said);
    }
}

// A number outside its range is said once with what is used instead: the clamp or the fallback.
TEST_F(OptionSweep, NumbersOutsideTheirRangeSayWhatIsUsed) {
    struct Case {
        Args args;
        std::optional<double> taken;
        std::string said;
    };
    // Finite numbers are mostly pulled to the nearest end, 1000 to 4 in a range of 1 to 4, but
    // --garage-select refuses -1 outright. Words, nan and inf give none. --heli-test with 1e400
    // also gives none: the 60 s appear in its message but are not returned by this read.
    const Case cases[] = {
        {{"sorvanne", "--players", "0"}, 1, "--players: valor no válido «0»; se usa 1 (1…4)\n"},
        {{"sorvanne", "--split-test", "1000"}, 4, "--split-test: valor no válido «1000»; se usa 4 (1…4)\n"},
        {{"sorvanne", "--split-test", "99999999999"}, 4,
         "--split-test: valor no válido «99999999999»; se usa 4 (1…4)\n"},
        {{"sorvanne", "--split-test", "dos"}, std::nullopt, "--split-test: valor no válido «dos»; se ignora (1…4)\n"},
        {{"sorvanne", "--traffic-test", "inf"}, std::nullopt, "--traffic-test: valor no válido «inf»; se ignora\n"},
        {{"sorvanne", "--traffic-max", "-5"}, 0, "--traffic-max: valor no válido «-5»; se usa 0 (0…)\n"},
        {{"sorvanne", "--volume", "nan"}, std::nullopt, "--volume: valor no válido «nan»; se ignora (0…1)\n"},
        {{"sorvanne", "--garage-select", "-1"}, std::nullopt,
         "--garage-select: valor no válido «-1»; la selección no se mueve (0…)\n"},
        {{"sorvanne", "--heli-test", "1e400"}, std::nullopt, "--heli-test: valor no válido «1e400»; se usan 60 s\n"},
        {{"sorvanne", "--heli-test", "--no-heli"}, std::nullopt, ""},  // another option follows
        {{"sorvanne", "--heli-test", "30"}, 30, ""},
        {{"sorvanne", "--opponents", "3"}, 3, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[1] + " " + c.args.back());
        testing::internal::CaptureStderr();
        const std::optional<double> taken = CommandLine::number(c.args, c.args[1]);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.said);
        EXPECT_EQ(taken, c.taken);
    }
    // A very long value is shortened in its line.
    testing::internal::CaptureStderr();
    // Only the message matters here: the 1000 letters are cut to 60 and an ellipsis.
    CommandLine::number({"sorvanne", "--frames", std::string(1000, 'x')}, "--frames");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "--frames: valor no válido «" + std::string(60, 'x') + "…»; se usan 30 fotogramas\n");
}

// Every option the program's code or help names is in the table, so that the sweep meets it.
TEST(OptionTable, HoldsEveryOptionTheProgramNames) {
    std::set<std::string> named;
    // Reads the source tree at run time, so the sources must still be at the configured path; the
    // iterator throws if the folder does not exist.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(std::string(SORVANNE_SOURCE_DIR) + "/src")) {
        if (!entry.is_regular_file()) continue;
        std::ifstream file(entry.path());
        const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        // A quoted option anywhere; in the help text, any option in its lines.
        const bool help = entry.path().filename() == "HelpText.cpp";
        for (size_t at = text.find("--"); at != std::string::npos; at = text.find("--", at + 2)) {
            // Outside the help text the dashes must follow a double quote, which leaves out
            // decrements such as --i. The start of the text is tested first because there is no
            // character before it.
            if (!help && (at == 0 || text[at - 1] != '"')) continue;
            // The name runs over lower-case letters, digits and dashes, so "--size 640x480" gives
            // --size. Bytes of accented letters are negative where char is signed, and islower and
            // isdigit need the casts for them.
            size_t end = at + 2;
            while (end < text.size() && (std::islower(static_cast<unsigned char>(text[end])) ||
                                         std::isdigit(static_cast<unsigned char>(text[end])) || text[end] == '-'))
                ++end;
            // A bare pair of dashes has no name, and a third dash means a ruled line, so neither
            // is collected.
            if (end > at + 2 && text[at + 2] != '-') named.insert(text.substr(at, end - at));
        }
    }
    // Shows that the scan really read the sources; with an empty set the loop below would check
    // nothing.
    EXPECT_GT(named.size(), 80u);
    for (const std::string& option : named) EXPECT_TRUE(findOption(option)) << option;
}

}  // namespace
}  // namespace sorvanne::option_sweep_test

/*
 * Checks how a command line turns into one mode to run. The words go through the option parser
 * first, and the mode is then chosen from both the raw words and the parsed options; the audio
 * tests have a chooser of their own that reads only the words. Parsing touches the shared Config,
 * so it is reset after each parse and before the next case. Tables of argument lists pin down
 * priority, default values, and which words count as another option's value.
 */
#include "app/AudioTests.h"
#include "app/Options.h"
#include "app/Startup.h"
#include "core/Config.h"
#include "core/OptionTable.h"

#include <gtest/gtest.h>

namespace sorvanne {
namespace {

// Puts the program name in front, as a real argument list has it, then parses and selects. What
// the parser says on stderr is captured and dropped, because several cases hold words it may
// complain about and only the choice matters here. The Config reset comes before selectMode, so
// the choice rests on the words and the Options alone.
ModeChoice choose(std::vector<std::string> rest) {
    rest.insert(rest.begin(), "sorvanne");
    testing::internal::CaptureStderr();
    const Options o = Options::parse(rest);
    testing::internal::GetCapturedStderr();
    Config::reset();
    return selectMode(rest, o);
}

// The order in which modes are tried decides, not the order of the words: --fx-test wins although
// it stands last after --physics-test and --crash-test.
TEST(Startup, FirstMatchingModeIsChosen) {
    struct Case {
        std::vector<std::string> args;
        std::string mode;
        std::string argument;
        double number;
    };
    // A mode that needs a value is passed over when the value is missing or unusable, and the
    // search goes on: "--traffic-test abc --audit" ends at --audit, and "--split-test many" falls
    // through to the game. A mode with an optional value takes its default instead, so --heli-test
    // gives 60 both alone and with "soon". A following option is not taken as a value:
    // "--physics-test --drive" keeps the default car. Fields a mode does not use stay empty or 0.
    const Case cases[] = {
        {{}, "game", "", 0},
        {{"--fx-test", "stats"}, "--fx-test", "stats", 0},
        {{"--physics-test", "--crash-test", "--fx-test", "burnout"}, "--fx-test", "burnout", 0},  // tried first
        {{"--fx-test"}, "game", "", 0},  // no kind: the game starts
        {{"--movie-test"}, "--movie-test", "STORYFMV_BLA134", 0},
        {{"--movie-test", "--seconds", "3"}, "--movie-test", "STORYFMV_BLA134", 0},
        {{"--physics-test", "--movie-test", "all", "--engine"}, "--movie-test", "all", 0},
        {{"--physics-test"}, "--physics-test", "BMWM3GTRE46", 0},
        {{"--physics-test", "--drive"}, "--physics-test", "BMWM3GTRE46", 0},
        {{"--physics-test", "M3"}, "--physics-test", "M3", 0},
        {{"--audit", "--race-test", "15.1.1"}, "--race-test", "15.1.1", 0},
        {{"--garage-test", "Z1"}, "--garage-test", "Z1", 0},
        {{"--garage-scene", "lot"}, "--garage-scene", "lot", 0},
        {{"--garage-swap-test", "Z2"}, "--garage-swap-test", "Z2", 0},
        {{"--career-test", "--radar-test"}, "--radar-test", "", 0},
        {{"--prologue-test"}, "--prologue-test", "", 0},
        {{"--career-test"}, "--career-test", "", 0},
        {{"--split-test", "3"}, "--split-test", "", 3},
        {{"--split-test", "many"}, "game", "", 0},  // no player count: the game starts
        {{"--quickrace-test"}, "--quickrace-test", "", 0},
        {{"--race-audit"}, "--race-audit", "", 0},
        {{"--crash-test"}, "--crash-test", "all", 0},
        {{"--crash-test", "--no-heli"}, "--crash-test", "all", 0},
        {{"--crash-test", "pit"}, "--crash-test", "pit", 0},
        {{"--heli-test"}, "--heli-test", "", 60},
        {{"--heli-test", "12"}, "--heli-test", "", 12},
        {{"--heli-test", "soon"}, "--heli-test", "", 60},
        {{"--traffic-test", "30"}, "--traffic-test", "", 30},
        {{"--traffic-test", "abc", "--audit"}, "--audit", "", 0},
        {{"--traffic-test", "--no-traffic", "--no-police", "--heat", "2", "--test-plan", "run"}, "game", "", 0},
        {{"--audit"}, "--audit", "", 0},
        {{"--screenshot", "a.png", "--sound-off", "--mute"}, "headless", "", 0},
        {{"--multi-display-test", "--engine", "--realtime"}, "game", "", 0},
        // Player counts outside their range are clamped.
        {{"--split-test", "0"}, "--split-test", "", 1},
        {{"--split-test", "1000"}, "--split-test", "", 4},
        {{"--data", "--race"}, "game", "", 0},  // "--race" is the data folder here
        {{"--physics-trace"}, "game", "", 0},
        {{"--make-icon", "data", "icon.png"}, "--make-icon", "", 0},
        {{"--screenshot", "a.png"}, "headless", "", 0},
        {{"--bench"}, "headless", "", 0},
        {{"--data", "--bench"}, "game", "", 0},  // "--bench" is the data folder here
    };
    for (const Case& c : cases) {
        std::string label;
        for (const auto& a : c.args) label += a + " ";
        const ModeChoice m = choose(c.args);
        EXPECT_EQ(m.mode, c.mode) << label;
        EXPECT_EQ(m.argument, c.argument) << label;
        EXPECT_EQ(m.number, c.number) << label;
    }
}

// The parser steps over a mode's option and its values as the option table says, without a word.
TEST(Startup, ModeOptionsAreParsedAsTheirRowsSay) {
    const std::vector<std::vector<std::string>> cases = {
        {"--race-test", "1.1.1"},
        {"--fx-test", "stats"},
        {"--physics-test", "M3"},
        {"--physics-test"},
        {"--crash-test", "pit"},
        {"--crash-test"},
        {"--heli-test", "12"},
        {"--traffic-test", "30", "--audit", "--race-audit"},
        {"--make-icon", "data", "icon.png"},
        {"--radio-test", "--radio-out", "mac", "--radio-log"},
        {"--garage-test", "Z1", "--garage-scene", "lot", "--garage-swap-test", "Z2", "--garage-screen", "carlot",
         "--garage-select", "2"},
        {"--split-test", "3", "--radar-test", "--prologue-test", "--career-test", "--quickrace-test"},
        {"--career-test", "--save", "c.json", "--career"},
        {"--movie-test", "all", "--engine", "--realtime", "--mute"},
        {"--multi-display-test", "--pad-audio-test", "--lightbar-test", "--audio-devices"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"sorvanne"};
        args.insert(args.end(), c.begin(), c.end());
        // A known option after the case's words shows where the parser stopped. Had the bare
        // --physics-test taken the next word as its value, --frames would be swallowed and frames
        // would not be 5.
        args.insert(args.end(), {"--frames", "5"});
        SCOPED_TRACE(c.front());
        testing::internal::CaptureStderr();
        const Options o = Options::parse(args);
        // A word left over from a mode's values would be reported here, so silence means that the
        // whole list was consumed as expected.
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        Config::reset();
        EXPECT_EQ(o.frames, 5);
    }
    // Rows without an option of their own are no options.
    for (const char* word : {"unbuilt", "headless", "game"}) EXPECT_FALSE(findOption(word)) << word;
}

// Of the audio tests only the first of their order runs, whatever the order given and whatever
// other mode is asked for.
TEST(Startup, AudioTestsRunInTheirOrder) {
    const std::vector<std::string> order = {"--audio-devices", "--radio-test", "--pad-audio-test", "--lightbar-test"};
    // Starting second at first covers each unordered pair once and also the same option given
    // twice: 10 pairs, run in both placements.
    for (size_t first = 0; first < order.size(); ++first)
        for (size_t second = first; second < order.size(); ++second)
            for (const bool swapped : {false, true}) {
                std::vector<std::string> args = {"sorvanne", "--traffic-test", "1", order[first]};
                // Swapped, the later-ranked option goes straight after the program name, ahead of
                // --traffic-test and of order[first]; otherwise it goes last. The expected answer
                // is order[first] both times.
                args.insert(swapped ? args.begin() + 1 : args.end(), order[second]);
                EXPECT_EQ(AudioTests::chosen(args), order[first]) << order[first] << " " << order[second];
            }
    // An option that only accompanies the radio test does not select an audio test by itself.
    EXPECT_FALSE(AudioTests::chosen({"sorvanne", "--traffic-test", "1", "--radio-out", "off"}));
}

}  // namespace
}  // namespace sorvanne

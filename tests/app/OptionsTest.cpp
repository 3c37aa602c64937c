/*
 * Fixes what Options::parse makes of a command line: defaults, values, fallbacks, messages and the
 * settings it writes into the static Config. Tables pair arguments with a function that checks the
 * result, and their arguments go through the fixture's parse, which adds the program name. Because
 * parsing leaves traces in Config and can take a grade from the environment, the fixture resets
 * the one and clears the other before a test. Two rules face each other: a value its field cannot
 * hold is refused with a message, while an extreme one that fits is kept unchanged and bounded
 * only where a run uses it.
 */
#include "app/Options.h"
#include "app/WindowlessRun.h"
#include "core/Config.h"
#include "crash/CrashOptions.h"
#include "race/RaceTestOptions.h"
#include "split/MPTestOptions.h"
#include "support/TempFolder.h"

#include <cmath>
#include <cstdint>
#include <functional>
#include <gtest/gtest.h>

namespace sorvanne {
namespace {

using Args = std::vector<std::string>;

// Config is reset on both sides of a test: before it, against what earlier tests in the process
// left, and after it, so that nothing set here reaches later ones.
class OptionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        Config::reset();
        // Without this, a grade in the caller's environment would show up in the test of the
        // defaults, which expects none.
        env.set("SORVANNE_GRADE", std::nullopt);
    }
    void TearDown() override { Config::reset(); }

    // Takes its list by value so that it can put the program name in front. Options::parse expects
    // that name first, as in argv, and does not report it as an unknown argument.
    static Options parse(Args rest) {
        rest.insert(rest.begin(), "sorvanne");
        return Options::parse(rest);
    }

    test::ScopedEnv env;
};

TEST_F(OptionsTest, NoArgumentsGiveTheDefaults) {
    const Options o = parse({});
    // These are optionals tested for presence and not for value, so a scale of 0 would count as
    // given.
    EXPECT_FALSE(o.data || o.disc || o.grade || o.camera || o.carCam || o.scale || o.quitAfter || o.screenshot);
    EXPECT_FALSE(o.drive || o.car || o.bench || o.noUI);
    EXPECT_EQ(o.autodrive, 0);
    EXPECT_EQ(o.size, std::make_pair(1920, 1080));
    EXPECT_EQ(o.frames, 30);
    EXPECT_EQ(o.seconds, 20);
    // The preset starts with a car in it. Leaving the option out keeps this car, while a word such
    // as none empties the optional.
    EXPECT_EQ(Config::playerPreset, "M3GTRCAREERSTART");
}

TEST_F(OptionsTest, ValuesAndFallbacks) {
    // check is handed the parsed Options but may look at Config too, where settings such as the
    // light bar land.
    struct Case {
        const char* name;
        Args args;
        std::function<void(const Options&)> check;
    };
    // When an option is repeated the last one decides, even if it cannot be used: --ui-time inf
    // followed by lento ends at 2500. A --size is split at the x, pieces that are no whole numbers
    // are dropped, and exactly two must remain, so 1280xabcx720 gives 1280 by 720 while 1x2x3 and
    // a lone 1280 give the default.
    const Case cases[] = {
        {"value options", {"--data", "/d", "--disc", "SLES-57912", "--screenshot", "a.png"},
         [](const Options& o) {
             EXPECT_EQ(o.data, "/d");
             EXPECT_EQ(o.disc, "SLES-57912");
             EXPECT_EQ(o.screenshot, "a.png");
         }},
        {"interface test", {"--ui-test", "MainMenu@2", "--ui-time", "1000"},
         [](const Options& o) {
             EXPECT_EQ(o.uiTest, "MainMenu@2");
             EXPECT_EQ(o.uiTime, 1000);
         }},
        {"a later interface time wins, a negative one too", {"--ui-time", "500", "--ui-time", "-1"},
         [](const Options& o) { EXPECT_EQ(o.uiTime, -1); }},
        {"a word or an infinite interface time gives 2500", {"--ui-time", "inf", "--ui-time", "lento"},
         [](const Options& o) { EXPECT_EQ(o.uiTime, 2500); }},
        {"light bar for this run", {"--lightbar", "police", "--drive"},
         [](const Options& o) {
             EXPECT_EQ(Config::lightBar, "police");
             EXPECT_TRUE(o.drive);
         }},
        {"argument list kept", {"--physics-trace", "--audit"},
         [](const Options& o) { EXPECT_EQ(o.arguments, (Args{"sorvanne", "--physics-trace", "--audit"})); }},
        {"flags", {"--drive", "--car", "--bench", "--no-ui"},
         [](const Options& o) { EXPECT_TRUE(o.drive && o.car && o.bench && o.noUI); }},
        {"numbers", {"--frames", "7", "--seconds", "1.5", "--scale", "0.75", "--quit-after", "3"},
         [](const Options& o) {
             EXPECT_EQ(o.frames, 7);
             // 1.5, 0.75 and 3 have exact binary forms, so plain equality is enough.
             EXPECT_EQ(o.seconds, 1.5);
             EXPECT_EQ(o.scale, 0.75f);
             EXPECT_EQ(o.quitAfter, 3.0);
         }},
        {"a later bad number resets to the fallback",
         {"--frames", "7", "--frames", "x", "--seconds", "5", "--seconds", "x"},
         [](const Options& o) {
             // The 7 was usable, but the x after it brings back the default and not the last good
             // number.
             EXPECT_EQ(o.frames, 30);
             EXPECT_EQ(o.seconds, 20);
         }},
        {"bad numbers give none", {"--scale", "x", "--quit-after", "x", "--grade", "x"},
         [](const Options& o) { EXPECT_FALSE(o.scale || o.quitAfter || o.grade); }},
        {"a number must be the whole argument", {"--frames", " 5", "--seconds", "5s"},
         [](const Options& o) {
             // strtod would find a 5 in both arguments, since it skips leading spaces and stops at
             // the s; the defaults show that the whole argument is refused.
             EXPECT_EQ(o.frames, 30);
             EXPECT_EQ(o.seconds, 20);
         }},
        {"size", {"--size", "1280x720"}, [](const Options& o) { EXPECT_EQ(o.size, std::make_pair(1280, 720)); }},
        {"size with one side", {"--size", "1280"},
         [](const Options& o) { EXPECT_EQ(o.size, std::make_pair(1920, 1080)); }},
        {"size with three sides", {"--size", "1x2x3"},
         [](const Options& o) { EXPECT_EQ(o.size, std::make_pair(1920, 1080)); }},
        {"size keeps its whole-number pieces", {"--size", "1280xabcx720"},
         [](const Options& o) { EXPECT_EQ(o.size, std::make_pair(1280, 720)); }},
        {"camera numbers are kept whatever their count", {"--cam", "1,2,3"},
         [](const Options& o) {
             // A camera takes five numbers, so three give none, yet camNumbers still holds all
             // three.
             EXPECT_FALSE(o.camera);
             EXPECT_EQ(o.camNumbers, (std::vector<float>{1, 2, 3}));
         }},
        {"camera list skips bad pieces", {"--cam", "10,a,20,30,0,5"},
         [](const Options& o) { EXPECT_EQ(o.camera, (CameraStart{10, 20, 30, 0, 5})); }},
        {"camera from the first five numbers", {"--cam", "1,2,3,4,5,6"},
         [](const Options& o) { EXPECT_EQ(o.camera, (CameraStart{1, 2, 3, 4, 5})); }},
        {"camera with fewer numbers is none, even after a whole one", {"--cam", "1,2,3,4,5", "--cam", "7,8,9"},
         [](const Options& o) { EXPECT_FALSE(o.camera); }},
        {"car camera list drops empty pieces", {"--carcam", "6,,3,2,0,0,0.6"},
         [](const Options& o) { EXPECT_EQ(o.carCam, (std::vector<float>{6, 3, 2, 0, 0, 0.6f})); }},
        {"autodrive leaves a following option in place", {"--autodrive", "--seconds", "5"},
         [](const Options& o) {
             // If --autodrive had swallowed --seconds as its value, seconds would have stayed at
             // 20.
             EXPECT_EQ(o.autodrive, 0);
             EXPECT_EQ(o.seconds, 5);
         }},
        {"autodrive takes a number", {"--autodrive", "8"}, [](const Options& o) { EXPECT_EQ(o.autodrive, 8); }},
        {"an option at the end gets no value", {"--data"}, [](const Options& o) { EXPECT_FALSE(o.data); }},
        {"-h as a value is that value", {"--data", "-h"}, [](const Options& o) { EXPECT_EQ(o.data, "-h"); }},
        {"other modes' options are skipped with their values",
         {"--make-icon", "a", "b", "--frames", "5", "--traffic-test", "--frames", "--physics-test", "--bench"},
         [](const Options& o) {
             // The 5 survives, so the second --frames, behind --traffic-test, changed nothing.
             // bench is set, so --physics-test did not take --bench as its value.
             EXPECT_EQ(o.frames, 5);
             EXPECT_TRUE(o.bench);
         }},
        {"an optional value is taken when it is no option", {"--physics-test", "CAR", "--drive"},
         [](const Options& o) { EXPECT_TRUE(o.drive); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Config is not reset between cases, so a case that looks at a setting has to give that
        // setting itself.
        c.check(parse(c.args));
    }
}

TEST_F(OptionsTest, UnknownArgumentsAreReported) {
    testing::internal::CaptureStderr();
    const Options o = parse({"word", "--frames", "4", "--nope"});
    // Unknown arguments are told in the order given and do not stop the parse: the --frames 4
    // between them is still read.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "argumento desconocido: word\nargumento desconocido: --nope\n");
    EXPECT_EQ(o.frames, 4);
}

TEST_F(OptionsTest, GradeFallsBackToTheEnvironment) {
    env.set("SORVANNE_GRADE", "0.5");
    // The variable is the second choice. The unusable x falls through to 0.5, the usable 0.8 wins
    // over it, and without the option 0.5 applies again.
    EXPECT_EQ(parse({"--grade", "x"}).grade, 0.5f);
    EXPECT_EQ(parse({"--grade", "0.8"}).grade, 0.8f);
    EXPECT_EQ(parse({}).grade, 0.5f);
    env.set("SORVANNE_GRADE", "strong");
    // A word in the variable gives no grade at all, not a default number.
    EXPECT_FALSE(parse({}).grade);
}

TEST_F(OptionsTest, ConfigSettings) {
    // The returned Options are dropped because this setting is read from Config.
    parse({"--car-preset", "BL5"});
    EXPECT_EQ(Config::playerPreset, "BL5");
    for (const char* none : {"STOCK", "Ninguno", "none"}) {
        // Puts the default car back, so that each word is seen to empty the preset by itself and
        // not through the pass before.
        Config::reset();
        parse({"--car-preset", none});
        EXPECT_FALSE(Config::playerPreset) << none;
    }
    Config::reset();
    parse({"--car-preset"});
    // An option at the end has no value to take, and that must leave the default car and not empty
    // the preset.
    EXPECT_EQ(Config::playerPreset, "M3GTRCAREERSTART");

    parse({"--near", "900"});
    EXPECT_EQ(Config::nearRadius, 900);
    // A radius given by hand also lifts maxNear from 28 to 400. The same 400 goes with 0.5 and -3
    // further down, so it does not follow from the size of the radius.
    EXPECT_EQ(Config::maxNear, 400);
    Config::reset();
    parse({"--near", "far"});
    // A refused word must leave both settings alone, maxNear as well as the radius.
    EXPECT_EQ(Config::nearRadius, 650);
    EXPECT_EQ(Config::maxNear, 28);
}

// Values that are no number of their field's type, or would become a zero-sized image, are refused.
TEST_F(OptionsTest, UnusableValuesAreRefusedWithAMessage) {
    struct Case {
        Args args;
        std::function<void(const Options&)> check;
    };
    // The limit depends on the field's type: 1e39 fits a double but is past the largest float,
    // about 3.4e38, so --scale refuses it. Lists lose only the unusable piece: nan,1,2,3,4 keeps
    // four numbers, too few for a camera, while 1,2,3,4,5,inf keeps the five it needs.
    const Case cases[] = {
        {{"--size", "0x720"}, [](const Options& o) { EXPECT_EQ(o.size, std::make_pair(1920, 1080)); }},
        {{"--size", "-5x720"}, [](const Options& o) { EXPECT_EQ(o.size, std::make_pair(1920, 1080)); }},
        {{"--size", "20000x720"}, [](const Options& o) { EXPECT_EQ(o.size, std::make_pair(1920, 1080)); }},
        {{"--seconds", "inf"}, [](const Options& o) { EXPECT_EQ(o.seconds, 20); }},
        {{"--autodrive", "inf"}, [](const Options& o) { EXPECT_EQ(o.autodrive, 0); }},
        {{"--scale", "1e39"}, [](const Options& o) { EXPECT_FALSE(o.scale); }},
        {{"--scale", "nan"}, [](const Options& o) { EXPECT_FALSE(o.scale); }},
        {{"--grade", "-1e39"}, [](const Options& o) { EXPECT_FALSE(o.grade); }},
        {{"--frames", "9223372036854775808"}, [](const Options& o) { EXPECT_EQ(o.frames, 30); }},  // past 64 bits
        {{"--ui-time", "-inf"}, [](const Options& o) { EXPECT_EQ(o.uiTime, 2500); }},
        {{"--quit-after", "nan"}, [](const Options& o) { EXPECT_FALSE(o.quitAfter); }},
        {{"--cam", "nan,1,2,3,4"}, [](const Options& o) { EXPECT_FALSE(o.camera); }},
        {{"--cam", "1,2,3,4,5,inf"}, [](const Options& o) { EXPECT_EQ(o.camera, (CameraStart{1, 2, 3, 4, 5})); }},
        {{"--carcam", "1,2,3,4,5,nan"}, [](const Options& o) { EXPECT_EQ(o.carCam, (std::vector<float>{1, 2, 3, 4, 5})); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        testing::internal::CaptureStderr();
        const Options o = parse(c.args);
        const std::string err = testing::internal::GetCapturedStderr();
        c.check(o);
        // The refusal has to be told as well as applied. Only the wording the messages share is
        // looked for, since the rest names each option's own fallback.
        EXPECT_NE(err.find("valor no válido"), std::string::npos);
    }
    // The counterpart of the refused 20000x720: a side of 16384 is still taken, and so is a side
    // of 1.
    EXPECT_EQ(parse({"--size", "16384x1"}).size, std::make_pair(16384, 1));
}

// Same set-up under another suite name, so these tests can be selected apart with a GoogleTest
// filter.
class AllowanceOptions : public OptionsTest {};

// Every value of the field's type is taken as given; the runs that use a count bound it there.
TEST_F(AllowanceOptions, ExtremesAreTakenUnchanged) {
    struct Case {
        Args args;
        std::function<void(const Options&)> check;
    };
    // Negative and huge counts come through untouched, so code that uses frames has to bound them
    // itself, as WindowlessRun::frameCount does. 5000000000 is past 32 bits, and the two 19-digit
    // values are the ends of the 64-bit range: held in a double, 9223372036854775807 would become
    // 9223372036854775808. 3e38 is just below the largest float.
    const Case cases[] = {
        {{"--scale", "0"}, [](const Options& o) { EXPECT_EQ(o.scale, 0.0f); }},
        {{"--scale", "7.5"}, [](const Options& o) { EXPECT_EQ(o.scale, 7.5f); }},
        {{"--scale", "-2"}, [](const Options& o) { EXPECT_EQ(o.scale, -2.0f); }},
        {{"--grade", "3"}, [](const Options& o) { EXPECT_EQ(o.grade, 3.0f); }},
        {{"--grade", "-0.5"}, [](const Options& o) { EXPECT_EQ(o.grade, -0.5f); }},
        {{"--frames", "-5"}, [](const Options& o) { EXPECT_EQ(o.frames, -5); }},
        {{"--frames", "2147483647"}, [](const Options& o) { EXPECT_EQ(o.frames, 2147483647); }},
        {{"--frames", "5000000000"}, [](const Options& o) { EXPECT_EQ(o.frames, 5000000000); }},
        {{"--frames", "9223372036854775807"}, [](const Options& o) { EXPECT_EQ(o.frames, INT64_MAX); }},
        {{"--frames", "-9223372036854775808"}, [](const Options& o) { EXPECT_EQ(o.frames, INT64_MIN); }},
        {{"--seconds", "-3"}, [](const Options& o) { EXPECT_EQ(o.seconds, -3); }},
        {{"--seconds", "1e300"}, [](const Options& o) { EXPECT_EQ(o.seconds, 1e300); }},
        {{"--autodrive", "7200"}, [](const Options& o) { EXPECT_EQ(o.autodrive, 7200); }},
        {{"--quit-after", "1e12"}, [](const Options& o) { EXPECT_EQ(o.quitAfter, 1e12); }},
        {{"--quit-after", "-1"}, [](const Options& o) { EXPECT_EQ(o.quitAfter, -1.0); }},
        {{"--ui-time", "1e12"}, [](const Options& o) { EXPECT_EQ(o.uiTime, 1e12); }},
        {{"--cam", "1e7,-1e7,3e38,720,-720"},
         [](const Options& o) { EXPECT_EQ(o.camera, (CameraStart{1e7f, -1e7f, 3e38f, 720, -720})); }},
        {{"--carcam", "5000,-5000,0,1e30,0,-1e30"},
         [](const Options& o) { EXPECT_EQ(o.carCam, (std::vector<float>{5000, -5000, 0, 1e30f, 0, -1e30f})); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        testing::internal::CaptureStderr();
        const Options o = parse(c.args);
        // Silence is part of the rule: a value that is kept gets no message.
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        c.check(o);
    }
    for (const float near : {0.5f, 1e6f, -3.0f}) {
        // maxNear would otherwise still be 400 from the pass before, and the check on it would
        // prove nothing.
        Config::reset();
        // std::to_string writes six decimals, so 0.5 goes in as 0.500000 and comes back exactly; a
        // finer number would not pass the comparison.
        parse({"--near", std::to_string(near)});
        EXPECT_EQ(Config::nearRadius, near);
        EXPECT_EQ(Config::maxNear, 400);
    }
}

// The test modes' own options: durations, counts and displays of any size, as given.
TEST_F(AllowanceOptions, TestModeOptionsAreTakenAsGiven) {
    // This one capture runs on to the check for an empty text, so a message from a reader in
    // between fails the test.
    testing::internal::CaptureStderr();
    for (const double seconds : {900.0, -5.0, 1e9})
        EXPECT_EQ(CrashOptions::heliTest({"sorvanne", "--heli-test", std::to_string(seconds)}), seconds) << seconds;
    for (const int opponents : {12, -3, 2147483647})
        EXPECT_EQ(RaceTestOptions::opponents({"sorvanne", "--opponents", std::to_string(opponents)}), opponents);
    struct Displays {
        const char* text;
        int players, displays;
    };
    // The result is held between 1 and the number of players: 3 displays for two players give 2,
    // while 0 and -7 give 1. 99999999999 does not fit an int, yet it counts as very large and
    // gives 3 for three players instead of wrapping round.
    const Displays displays[] = {{"3", 2, 2}, {"3", 4, 3}, {"+2", 4, 2}, {"0", 3, 1}, {"-7", 3, 1},
                                 {"99999999999", 3, 3}, {"-99999999999", 3, 1}};
    for (const Displays& d : displays)
        EXPECT_EQ(MPTestOptions::displays({"sorvanne", "--displays", d.text}, d.players), d.displays) << d.text;
    // "all" counts screens, which a windowless run has none of.
    EXPECT_EQ(MPTestOptions::displays({"sorvanne", "--displays", "All"}, 4), 1);
    // Without the option even four players share one display.
    EXPECT_EQ(MPTestOptions::displays({"sorvanne"}, 4), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    // Any other word is told and gives one display.
    testing::internal::CaptureStderr();
    EXPECT_EQ(MPTestOptions::displays({"sorvanne", "--displays", "dos"}, 4), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "--displays: valor no válido «dos»; se usa 1\n");
}

// A run's frame count: none below one frame, and the longest run past what a run can keep.
TEST_F(AllowanceOptions, FrameCountsAreBoundedWhereTheRunUsesThem) {
    // Fractions are cut and not rounded, so 7.9 gives 7 and 0.5 gives 0. NaN and 1e300 have to be
    // caught before the conversion, since casting either straight to int is undefined.
    const std::pair<double, int> cases[] = {{-5, 0}, {std::nan(""), 0}, {0.5, 0}, {7.9, 7}, {1200, 1200},
                                            {1e300, WindowlessRun::kMostFrames}};
    for (const auto& [frames, count] : cases) EXPECT_EQ(WindowlessRun::frameCount(frames), count) << frames;
}

// A damaged value costs only its own option: the options around it are read as given.
TEST_F(OptionsTest, ADamagedValueLeavesTheOtherOptionsRead) {
    testing::internal::CaptureStderr();
    // 1e400 is past the range of a double, so --frames falls back to 30. --cam loses only its x
    // and still has the five numbers a camera needs.
    const Options o = parse({"--scale", "0.5", "--frames", "1e400", "--seconds", "-2", "--cam", "1,x,2,3,4,5"});
    // Exactly two lines, in the order of the options: --scale and --seconds, one before and one
    // between the damaged values, add none.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "--frames: valor no válido «1e400»; se usan 30 fotogramas\n"
              "--cam: valor no válido «1,x,2,3,4,5»; se saltan las piezas que no son números\n");
    EXPECT_EQ(o.scale, 0.5f);
    EXPECT_EQ(o.frames, 30);
    EXPECT_EQ(o.seconds, -2);
    EXPECT_EQ(o.camera, (CameraStart{1, 2, 3, 4, 5}));
}

TEST_F(OptionsTest, HelpExitsAtOnce) {
    // exit() runs the static destructors, which a forked copy of a process whose other threads
    // (the software GPU's, the workers') are gone may wait on for ever: a fresh process instead.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // parse does not return from --help, so it runs in a child process and leaves the test program
    // alive. The exit status must be 0 even with an unknown option behind it.
    EXPECT_EXIT(parse({"--help", "--frobnicate"}), testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace sorvanne

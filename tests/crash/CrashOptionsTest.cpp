/*
 * Checks how the crash and helicopter test options are read from the argument list. Each table row
 * gives the whole command line, program name included, with the expected value, where nullopt
 * means the option is absent.
 */
#include "crash/CrashOptions.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace sorvanne::test {
namespace crashoptionstest {
namespace {

using Args = std::vector<std::string>;

TEST(CrashOptions, TheCrashTestRunsTheWordAfterItOrAll) {
    // A following word that starts with two dashes is the next option, not a value, so the default
    // applies. The word is returned unsplit, empty part included, and the first occurrence of the
    // option wins.
    const struct {
        Args args;
        std::optional<std::string> expected;
    } cases[] = {
        {{"sorvanne"}, std::nullopt},
        {{"sorvanne", "--crash-test"}, "all"},
        {{"sorvanne", "--crash-test", "--screenshot", "c.png"}, "all"},
        {{"sorvanne", "--crash-test", "pit"}, "pit"},
        {{"sorvanne", "--crash-test", "frontal,,pit", "--crash-test", "lateral"}, "frontal,,pit"},
    };
    for (const auto& c : cases) EXPECT_EQ(CrashOptions::crashTest(c.args), c.expected) << c.args.back();
}

// Seconds are read in decimal; what reads as no decimal number runs the 60 s, said once.
TEST(CrashOptions, TheHelicopterTestReadsDecimalSeconds) {
    // A single dash still begins a value, so -5 is read as a number. A leading zero doesn't mean
    // octal, and hexadecimal and nan are refused although strtod would accept them.
    const struct {
        Args args;
        std::optional<double> expected;
        std::string said;
    } cases[] = {
        {{"sorvanne"}, std::nullopt, ""},
        {{"sorvanne", "--heli-test"}, 60, ""},
        {{"sorvanne", "--heli-test", "--screenshot", "h.png"}, 60, ""},
        {{"sorvanne", "--heli-test", "45"}, 45, ""},
        {{"sorvanne", "--heli-test", "2.5e1"}, 25, ""},
        {{"sorvanne", "--heli-test", "-5"}, -5, ""},
        {{"sorvanne", "--heli-test", "010"}, 10, ""},
        {{"sorvanne", "--heli-test", "0x10"}, 60, "--heli-test: valor no válido «0x10»; se usan 60 s\n"},
        {{"sorvanne", "--heli-test", "-0X1p4"}, 60, "--heli-test: valor no válido «-0X1p4»; se usan 60 s\n"},
        {{"sorvanne", "--heli-test", "abc"}, 60, "--heli-test: valor no válido «abc»; se usan 60 s\n"},
        {{"sorvanne", "--heli-test", "nan"}, 60, "--heli-test: valor no válido «nan»; se usan 60 s\n"},
    };
    for (const auto& c : cases) {
        // Capturing anew for each row ties the text to that call, so an empty said demands
        // silence.
        testing::internal::CaptureStderr();
        EXPECT_EQ(CrashOptions::heliTest(c.args), c.expected) << c.args.back();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.said) << c.args.back();
    }
}

}  // namespace
}  // namespace crashoptionstest
}  // namespace sorvanne::test

/*
 * Tests how the garage's options are read from a list of command-line arguments: a count of
 * selection steps, a screen name and a mode. The first two report a bad value on standard error,
 * so the tests capture that stream around the call and compare the exact text as well as the value
 * returned. A refused count comes back empty, while an unknown screen or mode comes back as
 * written.
 */
#include "garage/GarageTestOptions.h"

#include <gtest/gtest.h>

namespace sorvanne {

TEST(GarageTestOptions, TheSelectStepsAreAWholeCountAnythingElseMovesNothing) {
    struct Case {
        std::vector<std::string> args;
        std::optional<int> steps;
        bool refused;
    };
    // An option with no value after it counts as not given and stays silent. Text that isn't a
    // whole number from 0 up is refused, but 99999999999 is one, so it is held at 2147483647, the
    // largest 32-bit int, without a message.
    const Case cases[] = {
        {{}, std::nullopt, false},
        {{"--garage-select"}, std::nullopt, false},
        {{"--garage-select", "3"}, 3, false},
        {{"--garage-select", "0"}, 0, false},
        {{"--garage-select", "100"}, 100, false},
        {{"--garage-select", "dos"}, std::nullopt, true},
        {{"--garage-select", "1.5"}, std::nullopt, true},
        {{"--garage-select", "-1"}, std::nullopt, true},
        {{"--garage-select", "99999999999"}, 2147483647, false},
        {{"--garage-select", "inf"}, std::nullopt, true},
    };
    for (const Case& c : cases) {
        // The first row has no arguments, and back() on an empty vector is undefined, so that row
        // gets a name of its own.
        SCOPED_TRACE(c.args.empty() ? "none" : c.args.back());
        testing::internal::CaptureStderr();
        EXPECT_EQ(GarageTestOptions::selectSteps(c.args), c.steps);
        const std::string said = testing::internal::GetCapturedStderr();
        if (c.refused)
            EXPECT_EQ(said, "--garage-select: valor no válido «" + c.args.back() +
                                "»; la selección no se mueve (0…)\n");
        else
            EXPECT_EQ(said, "");
    }
}

// A screen is named exactly; any other value is given back (the test then opens no screen but
// still moves the top screen's selection) after one line with the screens there are.
TEST(GarageTestOptions, TheScreenIsGivenBackAsWrittenAndOnlyExactNamesPassSilently) {
    // The tail shared by the refusals below. The text is compared whole, so a change to the
    // screens or their order has to be made here too.
    const std::string screens = "hay carlot, mycars, customize, parts, visual, paint, vinyl, rims, spoiler, kit, "
                                "lightbar, zuredurov; se queda en el garaje\n";
    const struct {
        std::vector<std::string> args;
        std::optional<std::string> screen;
        std::string said;
    } cases[] = {
        {{"sorvanne"}, std::nullopt, ""},
        {{"sorvanne", "--garage-screen"}, std::nullopt, ""},
        {{"sorvanne", "--garage-screen", "carlot"}, "carlot", ""},
        {{"sorvanne", "--garage-screen", "zuredurov"}, "zuredurov", ""},
        {{"sorvanne", "--garage-screen", "CARLOT"}, "CARLOT", "--garage-screen: valor no válido «CARLOT»; " + screens},
        {{"sorvanne", "--garage-screen", "trunk"}, "trunk", "--garage-screen: valor no válido «trunk»; " + screens},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.back());
        testing::internal::CaptureStderr();
        EXPECT_EQ(GarageTestOptions::screen(c.args), c.screen);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.said);
    }
}

// Any whole count moves the selection that far; any mode but drive and list starts inside.
TEST(AllowanceGarageTestOptions, CountsAndModesAreTakenAsGiven) {
    // The program's name stands first here but not in the table of the first test, so the option
    // must be found in either position.
    for (const int steps : {101, 100000, 2147483647})
        EXPECT_EQ(GarageTestOptions::selectSteps({"sorvanne", "--garage-select", std::to_string(steps)}), steps);
    const std::pair<std::vector<std::string>, std::string> modes[] = {
        {{"sorvanne"}, "drive"},
        {{"sorvanne", "--garage-mode", "drive"}, "drive"},
        {{"sorvanne", "--garage-mode", "list"}, "list"},
        {{"sorvanne", "--garage-mode", "inside"}, "inside"},
        {{"sorvanne", "--garage-mode", "park"}, "park"},
        {{"sorvanne", "--garage-mode", "Drive"}, "Drive"},
    };
    // One capture spans the whole loop, so a message printed for any of the modes fails the check
    // after it.
    testing::internal::CaptureStderr();
    for (const auto& [args, mode] : modes) EXPECT_EQ(GarageTestOptions::mode(args), mode) << args.back();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace sorvanne

/*
 * Runs the program with --lightbar-test and compares its whole standard output: a first line with
 * the mode and the settings path, then lines of colours for each pursuit state. Every test has a
 * temporary home folder, so the mode shown comes from the settings the test wrote there or, with
 * none, from the program's default. In the default mode the colour lines are held against a
 * recorded text; with the mode off they are built in the test.
 */
#include "support/RunProgram.h"
#include "support/TempFolder.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace sorvanne::test {
namespace {

namespace fs = std::filesystem;

// Read in binary and compared whole, so even a changed space or line end shows.
std::string golden() {
    std::ifstream file(std::string(SORVANNE_SOURCE_DIR) + "/tests/e2e/lightbar.txt", std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

ProgramResult lightBarTest(const TempFolder& home, std::vector<std::string> args = {"--lightbar-test"}) {
    return runSorvanne(args, {.env = {{"HOME", home.path().string()},
                                      {"XDG_DATA_HOME", (home / "data").string()},
                                      {"SDL_AUDIODRIVER", "dummy"},
                                      {"SORVANNE_LIGHTBAR", std::nullopt}},
                              .workingDirectory = home.path().string()});
}

TEST(LightBarTestMode, PrintsTheModeAndEachStatesColoursWithoutTouchingTheSettings) {
    TempFolder home;
    const fs::path settings = home / "data/Sorvanne/settings.json";
    const ProgramResult r = lightBarTest(home);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "Modo actual: paint (archivo: " + settings.string() + ")\n" + golden());
    // Printing the mode must not create the file whose path it prints.
    EXPECT_FALSE(fs::exists(settings));
}

TEST(LightBarTestMode, ShowsTheStoredModeAndComesBeforeOptionParsing) {
    TempFolder home;
    const fs::path settings = home.write(
        "data/Sorvanne/settings.json",
        R"({"lightBar": {"default": {"mode": "off", "color": [1, 0.4, 0], "brightness": 1, "stateColors": true},)"
        R"( "cars": {}}})");
    // An unknown option after it is never parsed, so nothing is said about it.
    const ProgramResult r = lightBarTest(home, {"--lightbar-test", "--frobnicate"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // Off darkens every state at every heat: each of the six lines carries sixteen times 000000.
    std::string dark;
    for (int i = 0; i < 16; ++i) dark += " 000000";
    EXPECT_EQ(r.out, "Modo actual: off (archivo: " + settings.string() + ")\n"
                     "  none      calor 1:" + dark + "\n  chase     calor 1:" + dark + "\n  chase     calor 5:" + dark +
                     "\n  cooldown  calor 3:" + dark + "\n  busted    calor 3:" + dark + "\n  evaded    calor 3:" + dark +
                     "\n");
}

}  // namespace
}  // namespace sorvanne::test

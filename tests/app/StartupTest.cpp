#include "app/Options.h"
#include "app/Startup.h"
#include "core/Config.h"

#include <gtest/gtest.h>

namespace sorvanne {
namespace {

using Mode = ModeChoice::Mode;

ModeChoice choose(std::vector<std::string> rest) {
    rest.insert(rest.begin(), "sorvanne");
    testing::internal::CaptureStderr();
    const Options o = Options::parse(rest);
    testing::internal::GetCapturedStderr();
    Config::reset();
    return selectMode(rest, o);
}

TEST(Startup, FirstMatchingModeIsChosen) {
    struct Case {
        std::vector<std::string> args;
        Mode mode;
        std::string argument;
        double number;
    };
    const Case cases[] = {
        {{}, Mode::game, "", 0},
        {{"--physics-test"}, Mode::physicsTest, "BMWM3GTRE46", 0},
        {{"--physics-test", "--drive"}, Mode::physicsTest, "BMWM3GTRE46", 0},
        {{"--physics-test", "M3"}, Mode::physicsTest, "M3", 0},
        {{"--audit", "--race-test", "15.1.1"}, Mode::raceTest, "15.1.1", 0},
        {{"--garage-test", "Z1"}, Mode::garageTest, "Z1", 0},
        {{"--garage-scene", "lot"}, Mode::garageScene, "lot", 0},
        {{"--garage-swap-test", "Z2"}, Mode::garageSwapTest, "Z2", 0},
        {{"--career-test", "--radar-test"}, Mode::radarTest, "", 0},
        {{"--prologue-test"}, Mode::prologueTest, "", 0},
        {{"--career-test"}, Mode::careerTest, "", 0},
        {{"--split-test", "3"}, Mode::splitTest, "", 3},
        {{"--split-test", "many"}, Mode::unbuilt, "--split-test", 0},
        {{"--quickrace-test"}, Mode::quickraceTest, "", 0},
        {{"--race-audit"}, Mode::raceAudit, "", 0},
        {{"--crash-test"}, Mode::crashTest, "all", 0},
        {{"--crash-test", "--no-heli"}, Mode::crashTest, "all", 0},
        {{"--crash-test", "pit"}, Mode::crashTest, "pit", 0},
        {{"--heli-test"}, Mode::heliTest, "", 60},
        {{"--heli-test", "12"}, Mode::heliTest, "", 12},
        {{"--heli-test", "soon"}, Mode::heliTest, "", 60},
        {{"--traffic-test", "30"}, Mode::trafficTest, "", 30},
        {{"--traffic-test", "abc", "--audit"}, Mode::audit, "", 0},
        {{"--traffic-test", "--no-traffic", "--no-police", "--heat", "2", "--test-plan", "run"}, Mode::game, "", 0},
        {{"--audit"}, Mode::audit, "", 0},
        {{"--screenshot", "a.png", "--sound-off", "--movie", "intro"}, Mode::unbuilt, "--sound-off", 0},
        {{"--data", "--race"}, Mode::game, "", 0},  // "--race" is the data folder here
        {{"--physics-trace"}, Mode::game, "", 0},
        {{"--make-icon", "data", "icon.png"}, Mode::makeIcon, "", 0},
        {{"--screenshot", "a.png"}, Mode::headless, "", 0},
        {{"--bench"}, Mode::headless, "", 0},
        {{"--data", "--bench"}, Mode::game, "", 0},  // "--bench" is the data folder here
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

}  // namespace
}  // namespace sorvanne

// The in-race HUD in the program's windowless modes: the interface test's race scenarios, and
// the race and traffic tests that now carry the HUD unless --no-ui.
#include "platform/window/VirtualDisplay.h"
#include "support/RunProgram.h"
#include "support/SampleRun.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace sorvanne::test {
namespace hud_e2e {

std::string readText(const std::filesystem::path& path) {
    std::ifstream file(path);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The interface test of `screen` with the front end's dump of its last frame.
std::pair<ProgramResult, std::string> uiTest(const TempFolder& t, const std::string& screen) {
    const std::string dump = (t / (screen + ".txt")).string();
    RunSettings settings;
    settings.env["SORVANNE_FE_DUMP"] = dump;
    const ProgramResult r = runSorvanne({"--data", kMapData, "--ui-test", screen, "--size", "320x240", "--ui-time",
                                         "1000", "--frames", "1", "--screenshot", (t / (screen + ".png")).string()},
                                        settings);
    return {r, readText(dump)};
}

TEST(HudScenarios, RaceScenariosShowTheirPanels) {
    const struct {
        const char* screen;
        std::vector<std::string> parts;  // in the dump, in any order
        std::vector<std::string> absent;
    } cases[] = {
        // 41.7 m/s is 150 km/h; gear index 5 reads 4.
        {"Race-knockout-countdown",
         {"== HUD_SingleRace\n", "94de0412 \"1\"", "94de0411 \"5\"", "94de0410 \"0\"", "b84589be \"4\"",
          "9c183bf8 \"2\"", "3bbd6268 \"4\"", "\"2/3\"", "\"41.20\"", "2da220aa \"3\"",
          "4fddd64d", "scr 249db7b7  < 5ed609a1"},
         {"== HUD_Drag"}},
        {"Race-sprint-countdown-go", {"2da220aa \"¡YA!\"", "\"46 %\""}, {}},
        {"Race-tollbooth", {"1cddd8d0 \"2\"", "18a7acd2 \"6\"", "+12.50\""}, {}},
        {"Race-drag", {"== HUD_Drag\n", "25cf2f74", "scr 2a15f4b9", "scr 77031c70"}, {"== HUD_SingleRace"}},
        {"HUD", {"== HUD_SingleRace\n", "94de0410 \""}, {"94de0411", "30d9802e", "9c183bf8"}},
    };
    TempFolder t;
    for (const auto& c : cases) {
        const auto [r, dump] = uiTest(t, c.screen);
        EXPECT_EQ(r.status, 0) << c.screen << "\n" << r.err;
        for (const std::string& part : c.parts) EXPECT_TRUE(has(dump, part)) << c.screen << ": «" << part << "» in\n" << dump;
        for (const std::string& part : c.absent) EXPECT_FALSE(has(dump, part)) << c.screen << ": «" << part << "»";
    }
    // The leaderboard: the names, or past its 90-frame turn the gaps with the player's dashes.
    const auto [r, dump] = uiTest(t, "Race-knockout-countdown");
    const bool names = has(dump, "\"Dravik\"") && has(dump, "\"Jugador\"") && has(dump, "\"Hask\"") && has(dump, "\"Venro\"");
    const bool gaps = has(dump, "\"+60 m\"") && has(dump, "\"-----\"") && has(dump, "\"-75 m\"");
    EXPECT_TRUE(names || gaps) << dump;
}

TEST(HudInTests, TheRaceAndTrafficTestsDrawTheHudUnlessToldNot) {
    TempFolder t;
    for (const bool noUI : {false, true}) {
        const std::string base = noUI ? "race-no-ui" : "race";
        const std::string dump = (t / (base + ".txt")).string();
        RunSettings settings;
        settings.env["SORVANNE_FE_DUMP"] = dump;
        settings.env["SORVANNE_DEBUG_RACE"] = "1";
        std::vector<std::string> args = {"--data", kMapData, "--race-test", "1.1.1", "--autodrive", "--opponents", "0",
                                         "--size", "320x240", "--screenshot", (t / (base + ".png")).string()};
        if (noUI) args.push_back("--no-ui");
        const ProgramResult r = runSorvanne(args, settings);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_FALSE(has(r.err, "sin interfaz")) << r.err;
        EXPECT_TRUE(has(r.out, "\nResultado 1.1.1: GANADA · posición 1/1 · tiempo ")) << r.out;
        EXPECT_TRUE(has(r.out, noUI ? " pausa false estado - modo drive\n" : " pausa false estado game modo drive\n"))
            << r.out;
        EXPECT_EQ(has(readText(dump), "== HUD_SingleRace\n"), !noUI) << noUI;
    }
    // The same drive with and without the HUD: the gauges' corner differs half-way.
    const auto with = readPicture(t / "race-mid.png"), without = readPicture(t / "race-no-ui-mid.png");
    ASSERT_TRUE(with && without);
    int differing = 0;
    for (int y = 160; y < 200; ++y)
        for (int x = 265; x < 305; ++x) {
            const size_t i = (size_t(y) * 320 + size_t(x)) * 4;
            differing += std::abs(with->rgba[i] - without->rgba[i]) + std::abs(with->rgba[i + 1] - without->rgba[i + 1]) > 40;
        }
    EXPECT_GT(differing, 400) << "of 1600 pixels";
    const std::string dump = (t / "traffic.txt").string();
    RunSettings settings;
    settings.env["SORVANNE_FE_DUMP"] = dump;
    const ProgramResult r = runSorvanne(
        {"--data", kMapData, "--traffic-test", "5", "--size", "320x240", "--screenshot", (t / "t.png").string()}, settings);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(readText(dump), "== HUD_SingleRace\n"));
}

// The game on a private X server, started on a quick race by event id.
TEST(HudQuickRace, RaceStartsTheEventAndAnUnknownIdIsSaid) {
    const auto display = VirtualDisplay::start(640, 360);
    if (!display) GTEST_SKIP() << "Xvfb no está instalado";
    TempFolder home;
    RunSettings settings;
    settings.env = {{"HOME", home.path().string()}, {"XDG_DATA_HOME", (home / "xdg").string()},
                    {"SORVANNE_NO_ALERT", "1"},       {"DISPLAY", display->name()},
                    {"NO_AT_BRIDGE", "1"},            {"ASAN_OPTIONS", "detect_leaks=0"}};
    const ProgramResult race = runSorvanne({"--data", kMapData, "--race", "1.1.1", "--quit-after", "2"}, settings);
    EXPECT_EQ(race.status, 0) << race.err;
    EXPECT_TRUE(has(race.out, "\nCarrera 1.1.1 (SPRINT_AVENIDA): ")) << race.out;
    const ProgramResult unknown = runSorvanne({"--data", kMapData, "--race", "9.9.9", "--quit-after", "1"}, settings);
    EXPECT_EQ(unknown.status, 0) << unknown.err;
    EXPECT_TRUE(has(unknown.err, "Carrera rápida: no existe la prueba 9.9.9\n")) << unknown.err;
}

}  // namespace hud_e2e
}  // namespace sorvanne::test

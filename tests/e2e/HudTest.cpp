// The in-race HUD in the program's windowless modes: the interface test's race scenarios, and
// the race and traffic tests that now carry the HUD unless --no-ui.
#include "platform/window/VirtualDisplay.h"
#include "support/Placeholder.h"
#include "support/RunProgram.h"
#include "support/SampleRun.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>

namespace sorvanne::test {
namespace hud_e2e {

std::string readText(const std::filesystem::path& path) {
    std::ifstream file(path);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The interface test of `screen` with the front end's dump of its last frame.
std::pair<ProgramResult, std::string> uiTest(const TempFolder& t, const std::string& screen,
                                             const std::vector<std::string>& extra = {}, RunSettings settings = {}) {
    const std::string dump = (t / (screen + ".txt")).string();
    settings.env["SORVANNE_FE_DUMP"] = dump;
    std::vector<std::string> args = {"--data", kMapData, "--ui-test", screen, "--size", "160x120", "--ui-time",
                                     "1000", "--frames", "1", "--screenshot", (t / (screen + ".png")).string()};
    args.insert(args.end(), extra.begin(), extra.end());
    const ProgramResult r = runSorvanne(args, settings);
    return {r, readText(dump)};
}

// The canvas box of the drawn object with this name hash: x0, y0, x1, y1; none when not drawn.
std::optional<std::array<int, 4>> box(const std::string& dump, const std::string& hash) {
    static const std::regex line(R"(\[ *(-?\d+), *(-?\d+) → *(-?\d+), *(-?\d+)\])");
    const size_t at = dump.find(" " + hash + " ");
    if (at == std::string::npos) return std::nullopt;
    const std::string rest = dump.substr(at, dump.find('\n', at) - at);
    std::smatch m;
    if (!std::regex_search(rest, m, line)) return std::nullopt;
    return std::array<int, 4>{std::stoi(m[1]), std::stoi(m[2]), std::stoi(m[3]), std::stoi(m[4])};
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
        // Drawn at 320×240: at 160×120 the results table's position digit no longer reaches pure white.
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
        // The results table, captured once while it shows; none without the interface.
        const std::string results = (t / (base + "-results.png")).string();
        size_t shots = 0;
        for (size_t at = r.out.find("Captura: " + results + "\n"); at != std::string::npos;
             at = r.out.find("Captura: " + results + "\n", at + 1))
            ++shots;
        EXPECT_EQ(shots, noUI ? 0u : 1u) << r.out;
        EXPECT_EQ(std::filesystem::exists(results), !noUI);
    }
    // Its first line in the picture: position, name and time, each in white glyphs.
    const auto table = readPicture(t / "race-results.png");
    ASSERT_TRUE(table);
    // Wide enough that a text centred on a narrow glyph (the time's point) still reaches a stroke.
    auto white = [&](int cx, int cy) {
        for (int y = cy - 3; y <= cy + 3; ++y)
            for (int x = cx - 8; x <= cx + 8; ++x) {
                const size_t i = (size_t(y) * 320 + size_t(x)) * 4;
                if (std::min({table->rgba[i], table->rgba[i + 1], table->rgba[i + 2]}) >= 250) return true;
            }
        return false;
    };
    for (const int x : {50, 122, 235}) EXPECT_TRUE(white(x, 53)) << "column at x " << x;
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
        {"--data", kMapData, "--traffic-test", "5", "--size", "160x120", "--screenshot", (t / "t.png").string()}, settings);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(readText(dump), "== HUD_SingleRace\n"));
}

TEST(HudScenarios, PursuitStatesShowTheirPanelsAndOutcomes) {
    // Name hashes: the first of the eight cop markers, the bust meter's bar 1, the cool-down bar.
    const std::string cops[8] = {"47570fa8", "47570fa9", "47570faa", "47570fab",
                                 "47570fac", "47570fad", "47570fae", "47570faf"};
    const struct {
        const char* screen;
        std::vector<std::string> extra;
        std::vector<std::string> parts;
        std::vector<std::string> absent;
    } cases[] = {
        {"HUD-chase", {}, {"== HUD_SingleRace\n", "\" 1:23.40\"", "\"12,750\"", "814918ca \"4\"", "a16f9f1e \"2\"",
                           "5fa70d4c \"3\"", "\"24.00\"", "\"x3\""}, {}},
        {"HUD", {"--ui-hud-demo"}, {"== HUD_SingleRace\n", "\" 1:23.40\"", "\"12,750\"", "814918ca \"4\""}, {}},
        {"HUD-cooldown", {}, {"\" 2:11.00\"", "\"18,400\""}, {}},
        {"HUD-busted", {}, {"== BUSTED_OVERLAY\n", " 1:23.40 - 1 INFRACCIONES\""}, {"== HUD_SingleRace"}},
        {"HUD-evaded", {}, {"== PostRace_MilestoneRewards\n", "\"DURACIÓN DE LA PERSECUCIÓN  2:27.30\"",
                            "\"RECOMPENSA TOTAL: 21,250\""}, {}},
        {"Results", {}, {"== PostRace_Results\n", "38b136a8 \"1\"", "85ab7369 \"Jugador\"", "\" 3:23.41\"",
                         "\"Dravik\"", "\" 3:25.88\"", "\"Hask\"", "\" 3:31.02\"", "\"Venro\"", "\"ELIMINADO\""},
         {"85ab736d", "3b19e0ba"}},  // the names of lines 5 and 11
        {"Zuredurov", {}, {"== InGameReputationOverview\n", "\"RIVAL N.º 15\"", "15d80973 \"3\"", "de7ad199 \"3\"",
                           "4c3b1536 ", "d802fba8 \"1\"", "7242962e \"2\"", "322b18f9 \"12,750\"",
                           "055c6e5f \"10,000\""},
         {"4c3b1537 "}},  // the milestones' tick: not met
    };
    TempFolder t;
    for (const auto& c : cases) {
        const auto [r, dump] = uiTest(t, c.screen, c.extra);
        EXPECT_EQ(r.status, 0) << c.screen << "\n" << r.err;
        for (const std::string& part : c.parts) EXPECT_TRUE(has(dump, part)) << c.screen << ": «" << part << "» in\n" << dump;
        for (const std::string& part : c.absent) EXPECT_FALSE(has(dump, part)) << c.screen << ": «" << part << "»";
        if (std::string(c.screen) == "HUD-chase") {
            for (int j = 0; j < 8; ++j) EXPECT_EQ(has(dump, cops[j]), j < 4) << "cop marker " << j;
            const auto bar = box(dump, "8eeebd33");
            ASSERT_TRUE(bar);
            EXPECT_EQ((*bar)[2] - (*bar)[0], 15) << "a bust meter of 0.3: half of 30";
        }
        if (std::string(c.screen) == "HUD-cooldown") {
            const auto bar = box(dump, "cf817638");
            ASSERT_TRUE(bar);
            EXPECT_EQ((*bar)[0], 320 - 237 - 60) << "the left edge kept";
            EXPECT_EQ((*bar)[2] - (*bar)[0], 76) << "38 of the 60 s hidden: 38/60 of 120";
        }
    }
    // The minimap's pieces around the safehouse respawn (414, 425), facing west, of a map 1400 m wide.
    RunSettings debug;
    debug.env["SORVANNE_MM_DEBUG"] = "1";
    const auto [r, dump] = uiTest(t, "HUD-chase", {}, debug);
    EXPECT_TRUE(has(r.out, "\nradar: pos (414.0, 425.0) dir (-1.00, 0.00) mapa (0.2957, 0.6964) trozos 41 42 49 50\n"))
        << r.out;
}

// The rev counter, the meters and the minimap in a race, a chase and free roam: each drawn, from
// a picture, and no image of the HUD from the sample's stand-in stripes.
TEST(HudArt, GaugesMetersAndMinimapAreDrawnFromPictures) {
    // Name hash and texture: the rev counter's face, scale and needle, the nitrous and
    // speed-breaker bars, the player's arrow and the leaderboard's first plate.
    const std::vector<std::string> gauges = {"05d19f25 TACH_FILL_00", "309878bc 9000_LINES_00", "f0250dac TACH_NEEDLE_00",
                                             "edfb6d37 HUD_NOS_BAR", "5df2f5b4 HUD_SPEEDBREAKER_BAR",
                                             "dd9ef5ff HUD_PLAYER_ARROW"};
    const struct {
        const char* screen;
        std::vector<std::string> parts;
    } cases[] = {{"Race-knockout-countdown", {"4fddd64c HUD_PLATE"}}, {"HUD-chase", {}}, {"HUD", {}}};
    TempFolder t;
    for (const auto& c : cases) {
        const auto [r, dump] = uiTest(t, c.screen);
        ASSERT_EQ(r.status, 0) << c.screen << "\n" << r.err;
        std::vector<std::string> parts = gauges;
        parts.insert(parts.end(), c.parts.begin(), c.parts.end());
        for (const std::string& part : parts) EXPECT_TRUE(has(dump, part)) << c.screen << ": «" << part << "» in\n" << dump;
        EXPECT_EQ(placeholderImages(dump, kMapData), std::vector<std::string>{}) << c.screen;
    }
}

TEST(HudArt, ThePlaceholderCheckTellsStripesFromPictures) {
    auto picture = [](auto colour) {
        platform::Image image{16, 16, std::vector<uint8_t>(16 * 16 * 4, 255)};
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                const uint8_t v = colour(x, y);
                for (int c = 0; c < 3; ++c) image.rgba[(size_t(y) * 16 + size_t(x)) * 4 + size_t(c)] = v;
            }
        return image;
    };
    EXPECT_TRUE(isPlaceholderPattern(picture([](int x, int y) { return uint8_t((x + y) / 4 % 2 ? 60 : 240); })));
    EXPECT_FALSE(isPlaceholderPattern(picture([](int, int) { return uint8_t(30); }))) << "a plain plate";
    EXPECT_FALSE(isPlaceholderPattern(picture([](int x, int) { return uint8_t(x * 16); }))) << "a ramp across";
    EXPECT_FALSE(isPlaceholderPattern(picture([](int x, int y) { return uint8_t(x * x + y * y < 40 ? 255 : 0); })))
        << "a disc";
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

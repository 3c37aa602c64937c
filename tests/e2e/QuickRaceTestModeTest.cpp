/*
 * Runs the program's quick race walk from the outside and judges it by exit status, report lines,
 * screenshots and stored settings. The first test takes one player from the menus to the race, the
 * parameterised one repeats the walk on a split screen for two and three players, and the last
 * takes the race files away and expects the walk to fall short. Each test writes its captures into
 * its own temporary folder and reads them back from there.
 */
#include "support/RunProgram.h"
#include "support/SampleRun.h"
#include "support/TempFolder.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace sorvanne::test {
namespace quickrace_test_mode_test {

namespace fs = std::filesystem;

TEST(QuickRaceTestMode, TheWalkReachesTheRaceAndKeepsTheChosenCar) {
    TempFolder t;
    RunSettings settings;
    settings.env = {{"SDL_AUDIODRIVER", "dummy"}, {"XDG_DATA_HOME", (t / "user").string()}};
    const ProgramResult r = runSorvanne(
        {"--data", kMapData, "--quickrace-test", "--size", "160x120", "--screenshot", (t / "qr.png").string()}, settings);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    // The line breaks at both ends make an entry match a whole report line; the "7 · game" entry
    // has none at its end, so whatever follows "sesión" is left free.
    for (const char* line : {"\n1 · menu · MainMenu_Sub · -\n", "\n4b · menu · Track_Options · QRTrackOptions\n",
                             "\n6.1 · menu · Car_Select · QRCarSelect\n", "\n7 · game ·  · - · sesión ",
                             "\nCarrera rápida: recorrido completo hasta la salida\n"})
        EXPECT_TRUE(contains(r.out, line)) << line << "\n" << r.out;
    for (const char* shot : {"1-menu", "3-pista", "4-opciones", "6-coche1", "7-carrera", "8-carrera"})
        EXPECT_TRUE(fs::exists(t / (std::string("qr-") + shot + ".png"))) << shot;
    std::ifstream in(t / "user/Sorvanne/settings.json");
    // With exceptions off, a file that is absent or broken gives a discarded value, for which
    // contains() is false, so the next check fails with a message instead of a throw.
    const nlohmann::json stored = nlohmann::json::parse(in, nullptr, false);
    // Must stop the test here: stored is const, and reading an absent key from a const object with
    // [] is not allowed.
    ASSERT_TRUE(stored.contains("quickRace")) << stored.dump();
    EXPECT_EQ(stored["quickRace"]["cars"].size(), 1u);
}

struct SplitCase {
    int players;
    // Fractions of the picture, so {0, 0.5} starts at the left edge, halfway down.
    std::vector<std::pair<double, double>> views;  // corners of the race's views
    double w, h;
};

// Names the case in test listings by its player count, not its bytes.
void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.players << " jugadores"; }

// One run a player count, so the runs go side by side.
class QuickRaceSplit : public ::testing::TestWithParam<SplitCase> {};

// Three players are checked on four quarters, so the one left over must show a picture too. The
// lambda ends the test names in 2 and 3.
INSTANTIATE_TEST_SUITE_P(Players, QuickRaceSplit,
                         ::testing::Values(SplitCase{2, {{0, 0}, {0, 0.5}}, 1, 0.5},
                                           SplitCase{3, {{0, 0}, {0.5, 0}, {0, 0.5}, {0.5, 0.5}}, 0.5, 0.5}),
                         [](const auto& info) { return std::to_string(info.param.players); });

TEST_P(QuickRaceSplit, PlayersJoinOnTheKeyboardAndEachChoosesACar) {
    const SplitCase& c = GetParam();
    const std::string n = std::to_string(c.players);
    TempFolder t;
    RunSettings settings;
    settings.env = {{"SDL_AUDIODRIVER", "dummy"}, {"XDG_DATA_HOME", (t / "user").string()}};
    const ProgramResult r = runSorvanne({"--data", kMapData, "--quickrace-test", "--split", n, "--size", "160x90",
                                         "--screenshot", (t / "qr.png").string()},
                                        settings);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    std::vector<std::string> lines = {"\n5 · menu · PressStart · QRJoinScreen\n",
                                      "\n5b · menu · PressStart · QRJoinScreen · " + n + " unidos\n",
                                      "\nPantalla partida: " + n + " jugadores en 1 pantalla(s) · J1 Teclado (JUGADOR 1)",
                                      "\nCarrera rápida: recorrido completo hasta la salida\n"};
    for (int p = 1; p <= c.players; ++p) lines.push_back("\n6." + std::to_string(p) + " · menu · Car_Select · QRCarSelect\n");
    for (const std::string& line : lines) EXPECT_TRUE(contains(r.out, line)) << line << "\n" << r.out;
    // With three players, 6.1 to 6.3 must be there and 6.4 must not.
    EXPECT_FALSE(contains(r.out, "\n6." + std::to_string(c.players + 1) + " ")) << r.out;

    // "Carrera rápida: ID (circuit) · N jugador(es) · 1 pantalla(s) · coches A, B…", one car each.
    const size_t start = r.out.find(" (circuit) · " + n + " jugador(es) · 1 pantalla(s) · coches ");
    ASSERT_NE(start, std::string::npos) << r.out;
    // Cuts at the line's end, so that commas further down the report are not counted: three cars
    // give two commas.
    const std::string cars = r.out.substr(start, r.out.find('\n', start) - start);
    EXPECT_EQ(std::count(cars.begin(), cars.end(), ','), c.players - 1) << cars;

    const auto race = readPicture(t / "qr-7-carrera.png");
    ASSERT_TRUE(race);
    for (const auto& [x, y] : c.views) EXPECT_GT(variation(*race, x, y, c.w, c.h), 8) << x << ", " << y;
}

TEST(QuickRaceTestMode, WithoutRacesNoRaceIsReached) {
    TempFolder t;
    // Works on a copy, because the races.json files are deleted next and the other tests need
    // kMapData whole.
    fs::copy(kMapData, t / "data", fs::copy_options::recursive);
    for (const auto& entry : fs::recursive_directory_iterator(t / "data"))
        if (entry.path().filename() == "races.json") fs::remove(entry.path());
    RunSettings settings;
    settings.env = {{"SDL_AUDIODRIVER", "dummy"}};
    const ProgramResult r = runSorvanne({"--data", (t / "data").string(), "--quickrace-test", "--size", "64x48",
                                         "--screenshot", (t / "qr.png").string()},
                                        settings);
    EXPECT_EQ(r.status, 2) << r.out << r.err;
    EXPECT_TRUE(contains(r.out, "\nCarrera rápida: NO llegó a la carrera\n")) << r.out;
}

}  // namespace quickrace_test_mode_test
}  // namespace sorvanne::test

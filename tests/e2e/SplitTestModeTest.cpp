/*
 * Races several players on a split screen through --split-test and checks the outcome from three
 * sides: the printed report, the JSON report and the screenshots. splitTest builds the command
 * line, and each test adds the number of players, the length and the picture size. Pictures are
 * judged by how much each player's area varies, not against stored images, so they show that an
 * area was drawn but not what is in it.
 */
#include "support/RunProgram.h"
#include "support/SampleRun.h"
#include "support/TempFolder.h"

#include <cmath>
#include <filesystem>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace sorvanne::test {
namespace split_test_mode_test {

namespace fs = std::filesystem;

// The caller's first argument lands right after --split-test and is the number of players, so it
// must come first. SDL's dummy audio driver lets the runs work without a sound card.
ProgramResult splitTest(const std::vector<std::string>& extra) {
    std::vector<std::string> args = {"--data", kMapData, "--split-test"};
    args.insert(args.end(), extra.begin(), extra.end());
    RunSettings settings;
    settings.env = {{"SDL_AUDIODRIVER", "dummy"}};
    return runSorvanne(args, settings);
}

// An area must vary by more than this to count as drawn.
constexpr double kDrawn = 8;

TEST(SplitTestMode, TwoPlayersRaceOnTwoHalvesAndLoseAndFindAPad) {
    TempFolder t;
    // --unplug-test takes player 2's pad away during the race and gives it back. The screenshot
    // path serves as a stem: pictures become s-start.png, s-mid.png and so on, and the JSON report
    // s.json.
    const ProgramResult r = splitTest(
        {"2", "--unplug-test", "--seconds", "18", "--size", "160x120", "--screenshot", (t / "s.png").string()});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* line :
         {"\nPantalla partida: 2 jugadores en 1 pantalla(s) · J1 Teclado (JUGADOR 1) · J2 Teclado (JUGADOR 2)\n",
          "\nPantalla partida: 2 jugadores · 1 pantalla(s) · 160×120 · prueba CIRCUITO_RAPIDO · montaje ",
          "\n  mando del jugador 2 desconectado (prueba)\n", "\n  esperando mando: true · carrera parada: true · reloj ",
          "\nRendimiento 2 jugadores, 1 pantalla(s) de 160×120: GPU med "})
        EXPECT_TRUE(contains(r.out, line)) << line << "\n" << r.out;
    const size_t tenSeconds = r.out.find("\n  [ 10 s] ");
    ASSERT_NE(tenSeconds, std::string::npos) << r.out;
    // The line's end is searched from one past the hit, because the hit itself begins with a
    // newline and would give an empty string.
    const std::string standings = r.out.substr(tenSeconds, r.out.find('\n', tenSeconds + 1) - tenSeconds);
    EXPECT_TRUE(contains(standings, "JUGADOR 1") && contains(standings, "JUGADOR 2")) << standings;

    // The race stands still while the pad is away: it goes on at the clock it stopped at.
    const std::string clockMark = " · reloj ";
    // If the waiting line is absent, the inner find gives npos, the outer one finds nothing from
    // there, and the assertion below catches both cases.
    const size_t waiting = r.out.find(clockMark, r.out.find("esperando mando"));
    ASSERT_NE(waiting, std::string::npos) << r.out;
    const size_t from = waiting + clockMark.size();
    const std::string clockWhileWaiting = r.out.substr(from, r.out.find('\n', from) - from);
    // The clock is compared as printed text, so even its last digit must not have moved.
    EXPECT_TRUE(contains(r.out, "\n  mando reconectado · reloj " + clockWhileWaiting + "\n")) << r.out;

    const nlohmann::json report = readReport(t / "s.json");
    ASSERT_TRUE(report.is_object()) << r.out;
    EXPECT_EQ(report["players"], 2);
    EXPECT_EQ(report["size"], nlohmann::json::array({160, 120}));
    int humans = 0;
    for (const auto& racer : report["racers"])
        if (racer["human"] == true) {
            ++humans;
            EXPECT_GT(racer["progress"].get<double>(), 0) << racer;
        }
    // The count keeps an empty list of racers from passing; those not marked human are left out of
    // the progress check.
    EXPECT_EQ(humans, 2) << report["racers"];

    const auto mid = readPicture(t / "s-mid.png");
    ASSERT_TRUE(mid);
    // Areas are x, y, width and height as fractions of the picture, here one half for each player.
    EXPECT_GT(variation(*mid, 0, 0, 1, 0.5), kDrawn);
    EXPECT_GT(variation(*mid, 0, 0.5, 1, 0.5), kDrawn);
    for (const char* shot : {"s-start.png", "s-desenchufado.png", "s-end.png"}) EXPECT_TRUE(fs::exists(t / shot)) << shot;
}

TEST(SplitTestMode, ThreePlayersLeaveTheFourthQuarterToTheOverview) {
    TempFolder t;
    const ProgramResult r = splitTest({"3", "--seconds", "1", "--size", "160x120", "--screenshot", (t / "s.png").string()});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto end = readPicture(t / "s-end.png");
    ASSERT_TRUE(end);
    // Three players leave one quarter without a driver; all four corners are measured so that a
    // blank one fails.
    for (const auto& [x, y] : {std::pair{0.0, 0.0}, {0.5, 0.0}, {0.0, 0.5}, {0.5, 0.5}})
        EXPECT_GT(variation(*end, x, y, 0.5, 0.5), kDrawn) << x << ", " << y;
}

TEST(SplitTestMode, PlayersBeyondFourRaceOnTwoDisplaysTwoToEach) {
    TempFolder t;
    // Nine players are asked for, but two displays take two each, so the report must say 4.
    const ProgramResult r = splitTest(
        {"9", "--displays", "2", "--seconds", "1", "--size", "160x120", "--screenshot", (t / "s.png").string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(contains(r.out, "\nPantalla partida: 4 jugadores en 2 pantalla(s) · J1 ")) << r.out;
    EXPECT_TRUE(contains(r.out, "\nRendimiento 4 jugadores, 2 pantalla(s) de 160×120: ")) << r.out;
    for (const char* shot : {"s-end-pantalla1.png", "s-end-pantalla2.png"}) {
        const auto picture = readPicture(t / shot);
        ASSERT_TRUE(picture) << shot;
        EXPECT_GT(variation(*picture, 0, 0, 1, 0.5), kDrawn) << shot;
        EXPECT_GT(variation(*picture, 0, 0.5, 1, 0.5), kDrawn) << shot;
    }
    // With two displays each picture carries its display's number, so the plain name must not
    // appear.
    EXPECT_FALSE(fs::exists(t / "s-end.png"));
}

TEST(SplitTestMode, OnePlayerRacesWithoutASplitScreenAndAnUnknownRaceIsRefused) {
    const ProgramResult one = splitTest({"1", "--seconds", "1", "--size", "160x120"});
    ASSERT_EQ(one.status, 0) << one.err;
    // " jugadores en " belongs to the line that deals players out to screens, which a single
    // player does not get; the heading checked next is still printed.
    EXPECT_FALSE(contains(one.out, " jugadores en ")) << one.out;
    EXPECT_TRUE(contains(one.out, "\nPantalla partida: 1 jugadores · 1 pantalla(s) · 160×120 · prueba CIRCUITO_RAPIDO")) << one.out;

    // Needs no --seconds, since the run ends at the bad value. The message must repeat that value
    // and list the races there are, 15.1.1 among them.
    const ProgramResult nope = splitTest({"2", "--race", "NOPE", "--size", "160x120"});
    EXPECT_EQ(nope.status, 1);
    EXPECT_TRUE(contains(nope.err, "--race: valor no válido «NOPE»; hay ")) << nope.err;
    EXPECT_TRUE(contains(nope.err, "15.1.1")) << nope.err;
}

}  // namespace split_test_mode_test
}  // namespace sorvanne::test

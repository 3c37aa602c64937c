/*
 * Plays whole races in the real program with the autopilot at the wheel, then judges them by exit
 * status, printed log, captured pictures and JSON report. The helpers build the command line and
 * search the log; each test picks an event and options that force one outcome: a win, a loss, a
 * knockout, a scripted end, an abandon or a failed set-up. Pictures and report take their names
 * from the --screenshot path, whose stem gains a suffix for each capture and whose extension
 * becomes .json for the report. Tests that check files therefore give that path inside a temporary
 * folder.
 */
#include "platform/image/PNG.h"
#include "support/RunProgram.h"
#include "support/SampleRun.h"
#include "support/TempFolder.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sstream>

namespace sorvanne::test {
namespace race_test_mode_test {

namespace fs = std::filesystem;

// The notice these tests expect not to see on standard error, whether the run keeps its interface
// or is started with --no-ui.
const std::string kNoInterface = "Prueba de carrera: sin interfaz en esta versión; se corre como con --no-ui\n";

// Counts the places where the part begins, moving on one byte after each hit, so overlapping hits
// count too: "aa" is found twice in "aaa". The part must not be empty, since an empty one matches
// at every position.
size_t count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// The race test of `event` on the sample city with the player on the autopilot.
ProgramResult raceTest(const std::string& event, const std::vector<std::string>& extra = {},
                       const RunSettings& settings = {}, const std::string& size = "160x120") {
    // The fixed arguments come first and the test's own follow, so a test can only add to them;
    // the size has a parameter of its own for that reason.
    std::vector<std::string> args = {"--data", kMapData, "--race-test", event, "--autodrive", "--size", size};
    args.insert(args.end(), extra.begin(), extra.end());
    return runSorvanne(args, settings);
}

// Whole races check only their course and result; drawn small, since the software GPU's time grows with
// the pixels of each of their thousands of frames.
const std::string kFullRaceSize = "64x48";

// False as well when no picture can be read, so a missing capture fails the same check as one of
// the wrong size.
bool isPicture(const fs::path& path, int width, int height) {
    const auto image = readPicture(path);
    return image && image->width == width && image->height == height;
}

// The race log lines of the standard output: those the report keeps, in their order.
std::vector<std::string> raceLines(const std::string& out, const nlohmann::json& log) {
    // The log must be a list of strings, or the conversion throws. Lines are picked in the order
    // of the output and repeats are kept, so comparing the result with the log also checks order
    // and number: a log of A, B matches an output of A, x, B but not one of B, A.
    std::vector<std::string> lines, wanted = log.get<std::vector<std::string>>();
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
        if (std::find(wanted.begin(), wanted.end(), line) != wanted.end()) lines.push_back(line);
    return lines;
}

// Without opponents the player can only be first of one, which makes the position and the number
// of racers exact values rather than ranges.
TEST(RaceTestMode, TheSprintOnTheAutopilotIsWonAndReported) {
    TempFolder t;
    const ProgramResult r = raceTest("1.1.1", {"--opponents", "0", "--screenshot", (t / "s.png").string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(count(r.err, kNoInterface), 0u) << r.err;
    for (const char* line :
         {"\nCarrera 1.1.1 (SPRINT_AVENIDA): 1 corredores · ruta 500 m", "\nMontaje de la prueba: ",
          " s (rivales: )\n", "\nCarga de la salida: ", "\n  cuenta atrás 3\n", "\n  cuenta atrás 1\n", "\n  ¡YA!\n",
          "\n  [ 10 s] 1.JUG ", "\n  punto de control 1/2 a ", "\nResultado 1.1.1: GANADA · posición 1/1 · tiempo ",
          "\nRendimiento 160×120: CPU med ", " · 1 corredores\n"})
        EXPECT_TRUE(contains(r.out, line)) << line << "\n" << r.out;

    // The race ends on its results table, captured once while it shows.
    for (const char* shot : {"s-start.png", "s-mid.png", "s-results.png", "s-finish.png"}) {
        // The line must appear exactly once, since a results table that stays up for many frames
        // could otherwise be captured again and again.
        EXPECT_EQ(count(r.out, "Captura: " + (t / shot).string() + "\n"), 1u) << shot;
        EXPECT_TRUE(isPicture(t / shot, 160, 120)) << shot;
    }
    // The given path only lends its stem to the captures; no picture is written under the plain
    // name.
    EXPECT_FALSE(fs::exists(t / "s.png"));

    std::ifstream file(t / "s.json");
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // Parsing with exceptions off turns bad or missing text into a value that is no object, so the
    // assertion below can stop the test and show the text.
    const nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
    ASSERT_TRUE(j.is_object()) << text;
    std::vector<std::string> keys;
    for (const auto& [key, value] : j.items()) keys.push_back(key);
    // The parsed object hands out its keys in sorted order, so this comparison pins the exact set
    // of fields: one added to the report or dropped from it fails here.
    EXPECT_EQ(keys, (std::vector<std::string>{"cpuMedianMs", "cpuP95Ms", "dataLength", "event", "eventId", "gates",
                                              "gpuMedianMs", "gpuP95Ms", "kind", "legErrors", "log", "playerPosition",
                                              "playerTime", "racers", "routeLength", "won"}));
    // Parsing loses spacing and key order, so the raw text is compared with a fresh dump of the
    // same values.
    EXPECT_EQ(text, j.dump(2) + "\n") << "pretty-printed with sorted keys";
    EXPECT_EQ(j["event"], "SPRINT_AVENIDA");
    EXPECT_EQ(j["eventId"], "1.1.1");
    EXPECT_EQ(j["kind"], "sprint");
    EXPECT_NEAR(j["routeLength"].get<double>(), 500, 1);
    EXPECT_EQ(j["dataLength"], 500);
    EXPECT_EQ(j["legErrors"], 0);
    EXPECT_EQ(j["gates"], 2);
    EXPECT_EQ(j["won"], true);
    EXPECT_EQ(j["playerPosition"], 1);
    // Wide bounds, as the drive is simulated and only its plausibility matters: 500 m in 8 s is an
    // average of 225 km/h, and in 40 s it is 45 km/h.
    const double time = j["playerTime"].get<double>();
    EXPECT_GT(time, 8);
    EXPECT_LT(time, 40);
    EXPECT_GT(j["cpuMedianMs"].get<double>(), 0);
    // The two may be equal, so this asks only that the 95th percentile is not below the median.
    EXPECT_GE(j["gpuP95Ms"].get<double>(), j["gpuMedianMs"].get<double>());
    ASSERT_EQ(j["racers"].size(), 1u);
    const nlohmann::json& player = j["racers"][0];
    EXPECT_EQ(player["player"], true);
    EXPECT_EQ(player["position"], 1);
    EXPECT_EQ(player["time"], time);
    // A metre of slack below the 500 m route.
    EXPECT_GE(player["progress"].get<double>(), 499);
    EXPECT_EQ(player["knockedOut"], false);
    EXPECT_EQ(player["dnf"], "");
    EXPECT_GT(player["topSpeedKmh"].get<double>(), 100);
    EXPECT_EQ(player["speedtrapKmh"], 0);
    EXPECT_EQ(raceLines(r.out, j["log"]), j["log"].get<std::vector<std::string>>()) << "every race line, in order";
    EXPECT_TRUE(contains(j["log"].dump(), "Resultado 1.1.1: GANADA")) << j["log"];
}

// The same sprint as above with --no-ui: the result and the finish picture must remain, and only
// the picture of the results table goes.
TEST(RaceTestMode, WithoutTheInterfaceTheRaceEndsWithoutAResultsTable) {
    TempFolder t;
    const ProgramResult r =
        raceTest("1.1.1", {"--opponents", "0", "--no-ui", "--screenshot", (t / "s.png").string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(contains(r.out, "\nResultado 1.1.1: GANADA")) << r.out;
    EXPECT_TRUE(fs::exists(t / "s-finish.png"));
    EXPECT_FALSE(fs::exists(t / "s-results.png")) << "no results screen waits without a front end";
}

// No --screenshot is given and the working directory is an empty folder, so a file written to a
// relative path would show up in the last check.
TEST(RaceTestMode, ACircuitRunsItsTwoLapsToAResultWithoutWritingAFile) {
    TempFolder t;
    // Time enough for an autopilot that loses some to crashes with the opponents.
    const ProgramResult r = raceTest("1.2.1", {"--opponents", "2", "--seconds", "180"},
                                     {.env = {}, .workingDirectory = t.path().string()}, kFullRaceSize);
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* line : {"(rivales: ALA [BMWM3GTRE46], RAYO [BMWM3GTRE46])\n", "\n  ¡YA!\n", "\n  vuelta 1: ",
                             "\n  vuelta 2: ", "\n  JUGADOR TÚ termina en ", "\nResultado 1.2.1: ",
                             " · 3 corredores\n"})
        EXPECT_TRUE(contains(r.out, line)) << line << "\n" << r.out;
    // Three racers need two separators on a line, so the totals must stand at two to one: five
    // standings lines hold ten separators.
    EXPECT_EQ(count(r.out, " | "), 2 * count(r.out, " s] ")) << "each standings line lists the three racers";
    EXPECT_FALSE(contains(r.out, "Captura: "));
    EXPECT_TRUE(fs::is_empty(t.path()));
}

// The event's mission script comes from the data folder's script library: the sabotage blows the
// engine ten seconds in and the script ends the race, in this order.
TEST(RaceTestMode, AScriptedRaceRunsItsScriptFromTheStartToTheEndItAsksFor) {
    const ProgramResult r = raceTest("16.2.1", {}, {}, kFullRaceSize);
    ASSERT_EQ(r.status, 0) << r.err;
    // Each search starts where the last match began, not where it ended. Neighbouring lines share
    // a newline: in "\nA\nB\n" the second line matches at 2, while the first match ends at 3, so
    // starting from its end would miss a line that follows directly.
    size_t at = 0;
    for (const char* line : {"\n  guion de la prueba: PROLOGO_16.2.1\n", "\n  guion PROLOGO_16.2.1: estado «prerace»\n",
                             "\n  ¡YA!\n", "\n  guion PROLOGO_16.2.1: estado «racing»\n",
                             "\n  guion: motor saboteado, revienta en 10 s\n", "\n  motor reventado\n",
                             "\n  guion PROLOGO_16.2.1: estado «postrace»\n", "\nCarrera 16.2.1: terminada por el guion\n"}) {
        const size_t found = r.out.find(line, at);
        ASSERT_NE(found, std::string::npos) << line << "\n" << r.out;
        at = found;
    }
    // The search tells capitals apart, so the script's ordinary lines, which begin with a small
    // letter, do not trip it.
    EXPECT_FALSE(contains(r.out, "Guion ")) << "no script error";
}

// Four racers start and one goes out at the end of the first lap and of the second, so two are
// left to fight out the third. The event is asked for by name here, yet the result line gives its
// number.
TEST(RaceTestMode, TheKnockoutPutsOutTheLastRacerOfEachLapAndEnds) {
    TempFolder t;
    // The automatic limit leaves no time for the countdown and the finishing hold of three laps.
    const ProgramResult r = raceTest("ELIMINACION_NORTE", {"--seconds", "240", "--screenshot", (t / "k.png").string()},
                                     {}, kFullRaceSize);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(contains(r.out, "(rivales: ALA [BMWM3GTRE46], CUPE [RIVALCOUPE], Rival [RIVALCOUPE])\n")) << r.out;
    EXPECT_TRUE(contains(r.out, "): 4 corredores · ")) << r.out;
    // One knockout line for each of the first two laps: none missing and none said twice.
    EXPECT_EQ(count(r.out, " (vuelta 1)\n"), 1u) << r.out;
    EXPECT_EQ(count(r.out, " (vuelta 2)\n"), 1u) << r.out;
    EXPECT_TRUE(contains(r.out, "\nResultado 1.3.1: ")) << r.out;
    const nlohmann::json j = readReport(t / "k.json");
    ASSERT_TRUE(j.is_object());
    EXPECT_EQ(j["kind"], "knockout");
    EXPECT_EQ(j["gates"], 15) << "five a lap over three laps";
    const auto& racers = j["racers"];
    ASSERT_EQ(racers.size(), 4u);
    EXPECT_EQ(std::count_if(racers.begin(), racers.end(), [](const auto& x) { return x["knockedOut"] == true; }), 2);
    // With two of the four put out, the player must be one of the two left: first if the race was
    // won, second if not.
    EXPECT_EQ(j["playerPosition"].get<int>(), j["won"] == true ? 1 : 2);
}

// Leaving out --opponents fills the grid to five. The finishing place may vary, so the test fixes
// none and asks only that the log and the report agree on it.
TEST(RaceTestMode, TheFullCircuitGridEndsWithThePlayersResult) {
    TempFolder t;
    const ProgramResult r = raceTest("1.2.1", {"--seconds", "180", "--screenshot", (t / "c.png").string()}, {}, kFullRaceSize);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(contains(r.out, "): 5 corredores · ")) << r.out;
    const size_t at = r.out.find("\nResultado 1.2.1: ");
    ASSERT_NE(at, std::string::npos) << r.out;
    // The search starts at the result line, so the same words earlier in the log cannot be taken
    // for the final position.
    const size_t position = r.out.find(" · posición ", at);
    ASSERT_NE(position, std::string::npos) << r.out;
    const nlohmann::json j = readReport(t / "c.json");
    ASSERT_TRUE(j.is_object());
    // The number is read up to the first character that is no digit, so "3/5" gives 3. The lead's
    // length is taken from the string itself because its dot and accent fill more than one byte
    // each.
    EXPECT_EQ(std::stoi(r.out.substr(position + std::string(" · posición ").size())), j["playerPosition"].get<int>());
    EXPECT_EQ(j["racers"].size(), 5u);
}

// The time left that a booth line of the log gives, or −1 without one.
double timeLeftAt(const std::string& out, const std::string& booth) {
    // A booth that is not found passes its "no position" on to the return, which gives −1.
    // Otherwise the number starts 8 bytes after the opening bracket, the length of "(quedan ", and
    // reading stops where the number does: "(quedan 24.5" gives 24.5.
    const std::string lead = "\n  peaje " + booth + ": ";
    const size_t at = out.find(lead);
    const size_t left = at == std::string::npos ? at : out.find("(quedan ", at);
    return left == std::string::npos ? -1 : std::stod(out.substr(left + 8));
}

TEST(RaceTestMode, TheTollBoothAddsTimeAndTheDragFinishes) {
    TempFolder t;
    // The debug variable is set for this run because the list below also expects the state line of
    // frame 600.
    const ProgramResult toll =
        raceTest("1.6.1", {"--no-ui"}, {.env = {{"SORVANNE_DEBUG_RACE", "1"}}, .workingDirectory = {}});
    ASSERT_EQ(toll.status, 0) << toll.err;
    EXPECT_FALSE(contains(toll.err, kNoInterface));
    for (const char* line : {"(rivales: )\n", "\n  peaje PEAJE1: +10 s (quedan ", "\n  peaje PEAJE2: +8 s (quedan ",
                             "\nResultado 1.6.1: GANADA · posición 1/1",
                             "\n  [marco 600] fase racing reloj ", " pausa false estado - modo drive\n"})
        EXPECT_TRUE(contains(toll.out, line)) << line << "\n" << toll.out;
    // The 20 s clock runs while the car drives from booth to booth.
    const double first = timeLeftAt(toll.out, "PEAJE1"), second = timeLeftAt(toll.out, "PEAJE2");
    // The first booth's 10 s are already in the figure, so between 20 and 30 s left means the car
    // took less than 10 s to get there. The second booth adds 8 s, but the drive to it costs time:
    // with 24 s left at the first, fewer than 32 may be left at the second. A missing booth gives
    // −1 and fails the lower bounds.
    EXPECT_GT(first, 20);
    EXPECT_LT(first, 30);
    EXPECT_LT(second, first + 8);
    EXPECT_GT(second, 10);

    const ProgramResult drag = raceTest("DRAG_ESTE", {"--opponents", "1", "--screenshot", (t / "d.png").string()});
    ASSERT_EQ(drag.status, 0) << drag.err;
    for (const char* line : {"(rivales: ALA [BMWM3GTRE46])\n", "\n  JUGADOR TÚ termina en ", "\nResultado 1.4.1: ",
                             " · 2 corredores\n"})
        EXPECT_TRUE(contains(drag.out, line)) << line << "\n" << drag.out;
    const nlohmann::json j = readReport(t / "d.json");
    ASSERT_TRUE(j.is_object());
    for (const auto& racer : j["racers"]) {
        // Only the player has to finish; what becomes of the rival is left open.
        if (racer["player"] != true) continue;
        EXPECT_EQ(racer["dnf"], "") << "the autopilot's shifts keep the engine cool";
    }
}

// Neither outcome is decided by position. Alone on the road the player is first of one and still
// loses when the clock runs out, and the challenge is won by reaching its target figure.
TEST(RaceTestMode, AClockThatRunsOutLosesTheTollBoothAndAKeptPursuitWinsTheChallenge) {
    TempFolder t;
    const ProgramResult toll = raceTest("1.6.2", {"--opponents", "0", "--screenshot", (t / "p.png").string()});
    ASSERT_EQ(toll.status, 0) << toll.err;
    for (const char* line : {"\n  TÚ: tiempo agotado\n", "\nResultado 1.6.2: perdida · posición 1/1"})
        EXPECT_TRUE(contains(toll.out, line)) << line << "\n" << toll.out;
    EXPECT_FALSE(contains(toll.out, "  peaje ")) << "out before the first booth";
    const nlohmann::json p = readReport(t / "p.json");
    ASSERT_TRUE(p.is_object());
    EXPECT_EQ(p["won"], false);
    ASSERT_EQ(p["racers"].size(), 1u);
    EXPECT_EQ(p["racers"][0]["dnf"], "tiempo agotado");

    const ProgramResult chase = raceTest("1.7.2", {"--opponents", "0", "--screenshot", (t / "c.png").string()});
    ASSERT_EQ(chase.status, 0) << chase.err;
    EXPECT_TRUE(contains(chase.out, "\n  desafío cumplido: pursuit_length = 10 (objetivo 10)\n")) << chase.out;
    const nlohmann::json c = readReport(t / "c.json");
    ASSERT_TRUE(c.is_object());
    EXPECT_EQ(c["won"], true);
    EXPECT_EQ(c["kind"], "challenge");
}

// Running out of test time is an orderly end with status 0 and a report, while a race that cannot
// be set up ends with status 1.
TEST(RaceTestMode, ARaceThatRunsOutOfTimeIsAbandonedAndExitsZeroAndTheSetUpFailuresOne) {
    TempFolder t;
    // Five seconds end the sprint on its way; "--opponents" that is no whole number is not given.
    const ProgramResult late =
        raceTest("1.1.1", {"--seconds", "5", "--opponents", "dos", "--no-ui", "--screenshot", (t / "l.png").string()});
    EXPECT_EQ(late.status, 0) << late.err;
    EXPECT_TRUE(contains(late.out, "(rivales: ALA [BMWM3GTRE46], Cupé [RIVALCOUPE], SOMBRA [GTI])\n")) << late.out;
    EXPECT_TRUE(
        contains(late.out, "\nTiempo de prueba agotado (5 s) sin terminar la carrera\nCarrera 1.1.1 abandonada\n"))
        << late.out;
    EXPECT_FALSE(contains(late.out, "Resultado "));
    EXPECT_FALSE(contains(late.err, "sin resultado")) << "the abandon is the outcome";
    EXPECT_TRUE(fs::exists(t / "l-start.png") && fs::exists(t / "l-finish.png"));
    EXPECT_FALSE(fs::exists(t / "l-mid.png")) << "not half way after two seconds of racing";
    const nlohmann::json j = readReport(t / "l.json");
    ASSERT_TRUE(j.is_object());
    EXPECT_EQ(j["won"], false);
    EXPECT_EQ(j["playerPosition"], 4) << "the abandoned player is last";
    // A time of −1 stands for a race that was not finished.
    EXPECT_EQ(j["playerTime"], -1);

    const ProgramResult unknown = raceTest("NO_EXISTE");
    EXPECT_EQ(unknown.status, 1);
    EXPECT_TRUE(contains(unknown.err, "No existe la prueba «NO_EXISTE»\n--race-test: valor no válido «NO_EXISTE»; hay "))
        << unknown.err;
    EXPECT_TRUE(contains(unknown.err, "; la prueba no empieza\n")) << unknown.err;
    // The name is turned down before the set-up line is printed.
    EXPECT_FALSE(contains(unknown.out, "Montaje"));

    const fs::path root = t / "SLUS-24680";
    fs::copy(kMapData, root, fs::copy_options::recursive);
    fs::remove(root / "races.json");
    // Started directly, since the helper always passes the unchanged sample folder.
    const ProgramResult noRaces = runSorvanne({"--data", root.string(), "--race-test", "1.1.1", "--size", "64x48"});
    EXPECT_EQ(noRaces.status, 1);
    EXPECT_TRUE(contains(noRaces.err, "Carreras no disponibles (falta races.json)\n")) << noRaces.err;

    // A file that is there but unreadable: its reason, then the same line.
    std::ofstream(root / "races.json") << R"({"events": 3})";
    // The text is valid JSON, but its events are a number, so the complaint is about the shape of
    // the data and not about its syntax.
    const ProgramResult unreadable = runSorvanne({"--data", root.string(), "--race-test", "1.1.1", "--size", "64x48"});
    EXPECT_EQ(unreadable.status, 1);
    EXPECT_TRUE(contains(unreadable.err, "events debe ser una lista\n")) << unreadable.err;
    EXPECT_TRUE(contains(unreadable.err, "Carreras no disponibles (falta races.json)\n")) << unreadable.err;
}

}  // namespace race_test_mode_test
}  // namespace sorvanne::test

// The career on the sample city: the windowless career test down every bin, and the windowed game
// continuing a career with --career on a private X server.
#include "platform/window/VirtualDisplay.h"
#include "support/RunProgram.h"
#include "support/SampleRun.h"
#include "support/TempFolder.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sstream>

namespace sorvanne::test {
namespace {

namespace fs = std::filesystem;

// Reads the bytes as stored, without newline translation, so a save can be compared exactly. A
// file that cannot be opened gives an empty string, not an error.
std::string fileText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A user of the test's own: home, data folder and temporary folder.
RunSettings careerUser(const TempFolder& home) {
    RunSettings settings;
    // XDG_DATA_HOME decides where the player's save is: the tests look for it at
    // xdg/Sorvanne/save.json under this home. The dummy audio driver lets the game run without a
    // sound device, and detect_leaks=0 keeps an AddressSanitizer build from turning leaks at exit
    // into a failing status.
    settings.env = {{"HOME", home.path().string()},
                    {"XDG_DATA_HOME", (home / "xdg").string()},
                    {"TMPDIR", (home / "tmp").string()},
                    {"SORVANNE_DATA", std::nullopt},
                    {"SORVANNE_NO_ALERT", "1"},
                    {"SDL_AUDIODRIVER", "dummy"},
                    {"ASAN_OPTIONS", "detect_leaks=0"}};
    // TMPDIR must exist before the program starts, because the career test creates its save there
    // when no --save is given. One test below points TMPDIR elsewhere to see that fail.
    fs::create_directories(home / "tmp");
    return settings;
}

TEST(CareerTestMode, WalksEveryBinDownToTheEndOfTheList) {
    TempFolder home;
    const fs::path save = home / "c.json";
    // With --save the career is kept in the named file instead of the temporary folder, which lets
    // the test check afterwards that this very file is gone.
    const ProgramResult r =
        runSorvanne({"--data", kMapData, "--career-test", "--save", save.string()}, careerUser(home));
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(contains(r.out, "Prueba de carrera profesional · partida en " + save.string() + "\n")) << r.out;
    EXPECT_TRUE(contains(r.out, "Carrera profesional: bin 15 · 5000 $ · recompensa 0 · 5 pruebas ganadas\n")) << r.out;
    // Bins 15 and 7 show both sides of the barriers: one active lock goes with one dynamic wall,
    // no lock with none.
    EXPECT_TRUE(contains(r.out, "Bin 15 · rival Corredor 15 (RIVALCOUPEJEFE) · candados activos: BARRIER_LOCKED_NORTE · "
                                "muros dinámicos 1\n"))
        << r.out;
    EXPECT_TRUE(contains(r.out, "Bin 7 · rival Corredor 7 (RIVALCOUPEJEFE) · candados activos: ninguno · muros dinámicos 0\n"))
        << r.out;
    EXPECT_TRUE(contains(r.out, "  carrera del rival: 1.3.1 knockout (ELIMINACION_NORTE)\n")) << r.out;
    EXPECT_TRUE(contains(r.out, "Lista Negra: ¡Corredor 1 (nº 1) vencido! Coche ganado: RIVALCOUPEJEFE\nLista Negra completada\n"))
        << r.out;
    // Bin 0 lies past the end of the list: all 15 rivals are beaten, and the car won from them
    // stands once beside the starting one.
    EXPECT_TRUE(contains(r.out, "Final: bin 0 · rivales vencidos 15 · coches M3GTRCAREERSTART, RIVALCOUPEJEFE · ")) << r.out;
    EXPECT_TRUE(contains(r.out, "Candados al terminar: ninguno (ciudad abierta)\n")) << r.out;
    // The verdict has to be the last thing printed, so nothing may follow it.
    EXPECT_TRUE(r.out.ends_with("Carrera profesional: todo bien\n")) << r.out;
    // The mark that opens a problem line, as the next test shows; none may appear in a clean walk.
    EXPECT_FALSE(contains(r.out, "✗")) << r.out;
    EXPECT_FALSE(fs::exists(save)) << "the test's save goes when it ends";
    EXPECT_FALSE(fs::exists(home / "xdg/Sorvanne/save.json")) << "the player's save is not touched";
}

TEST(CareerTestMode, ABossRaceMissingFromTheDataIsAProblem) {
    TempFolder home;
    const fs::path root = home / "SLUS-24680";
    // A full copy, because races.json is rewritten below and the sample is shared with the other
    // tests.
    fs::copy(kMapData, root, fs::copy_options::recursive);
    nlohmann::json races = nlohmann::json::parse(std::ifstream(root / "races.json"));
    // Taken by reference, so the change lands in races itself. Bin 13's list of boss races becomes
    // one name that no event has.
    for (nlohmann::json& bin : races["bins"])
        if (bin["binIndex"] == 13) bin["bossRaces"] = {"NO_EXISTE"};
    // The unnamed stream is closed at the end of this statement, so the file is complete before
    // the program reads it.
    std::ofstream(root / "races.json") << races.dump();

    const ProgramResult r = runSorvanne({"--data", root.string(), "--career-test"}, careerUser(home));
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_TRUE(contains(r.out, "  ✗ bin 13: rival no vencido tras ganar sus carreras\n")) << r.out;
    // Only the rivals of bins 15 and 14 fall before the walk gets stuck.
    EXPECT_TRUE(contains(r.out, "Final: bin 13 · rivales vencidos 2 · ")) << r.out;
    // The walk goes on while the bin does: 40 bins in all, 15 and 14 and then 13 again and again.
    EXPECT_EQ(countOf(r.out, "\nBin 13 · rival "), 38) << r.out;
    // The problem is reported at each of the repeated visits, not just at the first.
    EXPECT_EQ(countOf(r.out, "\n  ✗ bin 13: rival no vencido tras ganar sus carreras\n"), 38) << r.out;
    EXPECT_FALSE(contains(r.out, "\nBin 12 · ")) << r.out;
    EXPECT_TRUE(contains(r.out, "\nProblemas (")) << r.out;
    // No --save was given, so the save went to TMPDIR; it must be removed after a failed walk too.
    EXPECT_TRUE(fs::is_empty(home / "tmp")) << "the test's own save is gone";
}

TEST(CareerTestMode, ATemporaryFolderThatCannotHoldTheSaveIsNamedWithItsReason) {
    TempFolder home;
    std::ofstream(home / "archivo") << "no es una carpeta";
    const struct {
        fs::path folder;
        // The text expected after the folder's name. A path that is absent and a path that runs
        // through a plain file fail for different reasons, and the message must tell them apart.
        const char* reason;
    } cases[] = {{home / "no-existe", "no existe"}, {home / "archivo", "parte de la ruta no es una carpeta"}};
    for (const auto& c : cases) {
        RunSettings settings = careerUser(home);
        // Replaces the usable folder that careerUser has just made; the rest of the environment
        // stays as it was.
        settings.env["TMPDIR"] = c.folder.string();
        const ProgramResult r = runSorvanne({"--data", kMapData, "--career-test"}, settings);
        EXPECT_EQ(r.status, 1) << c.folder;
        EXPECT_TRUE(contains(r.err, "Prueba de carrera profesional: no se pudo crear la partida en la carpeta temporal " +
                                        c.folder.string() + ": " + c.reason + "\n"))
            << r.err;
        EXPECT_FALSE(contains(r.out, "Bin 15")) << "nothing is played";
    }
}

TEST(CareerTestMode, WithoutRacesItCannotRun) {
    TempFolder home;
    const fs::path root = home / "SLUS-24680";
    fs::copy(kMapData, root, fs::copy_options::recursive);
    // Unlike a missing boss race, which is found during the walk, a missing races.json stops the
    // mode with a message on standard error.
    fs::remove(root / "races.json");
    const ProgramResult r = runSorvanne({"--data", root.string(), "--career-test"}, careerUser(home));
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.err, "Carreras no disponibles (falta races.json)\n")) << r.err;
}

// Gives each windowed test an X server of its own. The fixture owns it, so it outlives the test
// body and every run of the game made there.
class CareerWindow : public ::testing::Test {
protected:
    void SetUp() override {
        display = VirtualDisplay::start(320, 180);
        // Skipping in SetUp also keeps the test body from running, which is why settings() can use
        // display without checking it.
        if (!display) GTEST_SKIP() << "Xvfb no está instalado";
    }
    RunSettings settings(const TempFolder& home) const {
        RunSettings s = careerUser(home);
        s.env["DISPLAY"] = display->name();
        s.env["NO_AT_BRIDGE"] = "1";
        // Anything written to a relative path lands in the temporary home, not in the folder the
        // tests were started from.
        s.workingDirectory = home.path().string();
        return s;
    }
    std::unique_ptr<VirtualDisplay> display;
};

// The save already lists BLACKLIST_12 among the movies seen, so continuing in bin 12 has nothing
// to add. The next test leaves that entry out and expects the file to be rewritten.
TEST_F(CareerWindow, ContinuesTheSavedCareerAndLeavesTheSaveAsItWas) {
    TempFolder home;
    const std::string saved = R"({"bestTimes": {}, "bossRacesWon": [], "bounty": 900, "cars": ["M3GTRCAREERSTART"],
        "cash": 12345, "challengesDone": [], "currentBin": 12, "currentCar": "M3GTRCAREERSTART",
        "lastSaved": "2026-01-01T00:00:00Z", "milestonesDone": [], "moviesSeen": ["BLACKLIST_12"],
        "racesWon": ["SPRINT_AVENIDA"], "rivalsDefeated": [15, 14, 13], "version": 1})";
    const fs::path save = home.write("xdg/Sorvanne/save.json", saved);
    // --quit-after ends the windowed game by itself; without it the run would wait for a player.
    const ProgramResult run =
        runProgram({SORVANNE_BINARY, "--data", kMapData, "--career", "--quit-after", "3"}, settings(home));
    ASSERT_EQ(run.status, 0) << run.err;
    // Each number comes from the save above: bin 12, 12345 in cash, 900 of bounty, and one race
    // won for the single entry in racesWon.
    EXPECT_TRUE(contains(run.out, "\nCarrera profesional: bin 12 · 12345 $ · recompensa 900 · 1 pruebas ganadas\n"))
        << run.out;
    // Compared byte by byte, so even a rewrite that only moved lastSaved or changed the spacing
    // would fail.
    EXPECT_EQ(fileText(save), saved);
}

TEST_F(CareerWindow, AContinuedCareerRecordsItsRivalsMovieAsSeen) {
    TempFolder home;
    // The same career without the moviesSeen key, which also shows that a save lacking it is still
    // accepted.
    const fs::path save = home.write("xdg/Sorvanne/save.json", R"({"bestTimes": {}, "bossRacesWon": [], "bounty": 900,
        "cars": ["M3GTRCAREERSTART"], "cash": 12345, "challengesDone": [], "currentBin": 12,
        "currentCar": "M3GTRCAREERSTART", "lastSaved": "2026-01-01T00:00:00Z", "milestonesDone": [],
        "racesWon": ["SPRINT_AVENIDA"], "rivalsDefeated": [15, 14, 13], "version": 1})");
    const ProgramResult run =
        runProgram({SORVANNE_BINARY, "--data", kMapData, "--career", "--quit-after", "3"}, settings(home));
    ASSERT_EQ(run.status, 0) << run.err;
    // Parsed rather than compared as text, since the file is expected to change; the values that
    // matter are checked one by one.
    const nlohmann::json written = nlohmann::json::parse(fileText(save));
    EXPECT_EQ(written["moviesSeen"], nlohmann::json::array({"BLACKLIST_12"}));
    // Recording the movie must not disturb the progress already saved.
    EXPECT_EQ(written["currentBin"], 12);
    EXPECT_EQ(written["cash"], 12345);
}

// A new career here starts at bin 16 with no money, whereas the career test mode starts its own at
// bin 15 with 5000.
TEST_F(CareerWindow, WithoutASaveANewCareerStartsInTheProloguesBin) {
    TempFolder home;
    const ProgramResult run =
        runProgram({SORVANNE_BINARY, "--data", kMapData, "--career", "--quit-after", "3"}, settings(home));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(contains(run.out, "\nCarrera profesional: bin 16 · 0 $ · recompensa 0 · 0 pruebas ganadas\n")) << run.out;
    EXPECT_FALSE(fs::exists(home / "xdg/Sorvanne/save.json")) << "nothing happened worth saving";
}

}  // namespace
}  // namespace sorvanne::test

// The windowed game on a private X server: launch checks, the lines it prints and what the
// screen shows.
#include "core/DataLocator.h"
#include "platform/process/ChildProcess.h"
#include "platform/window/VirtualDisplay.h"
#include "support/RunProgram.h"
#include "support/TempFolder.h"

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <mutex>
#include <regex>
#include <set>
#include <thread>

namespace sorvanne::test {
namespace {

namespace fs = std::filesystem;

// Passed to the game as its data folder and shared by the tests here, so a test that needs it
// altered (staleCopy, the sound test) works on a copy under its own TempFolder.
const fs::path kSample = fs::path(SORVANNE_SAMPLE_DIR) / "map-data/SLUS-24680";
// The virtual screen is made at this size and the statistics line is expected to name it as the
// full size, so both follow from these two numbers.
constexpr int kWidth = 640, kHeight = 360;

// This line and the plain strings below are compared whole with what the game prints, so a change
// in its wording or in the sample's counts has to be made here too.
const std::string kCrash = "Choques: 3 coches con volúmenes · 13 rompibles · 1 derrumbes de persecución";
const std::string kHeli = "Helicóptero: hoja de vuelo con 4 triángulos";
const std::string kAI = "IA: 148 segmentos · 2 patrones de tráfico · 5 niveles de calor · 4 zonas";
const std::string kRaces = "Carreras: 16 pruebas · 17 bins · 20 hitos · 4 grupos de vallas";
const std::string kSound = "Sonido: 12 bancos, 3 motores, 4 coches · volumen 80 %";
// Either PURSUIT_A or PURSUIT_B is accepted. The parentheses around it are escaped because the
// game prints them.
const std::regex kMusic("Música: 3 canciones, 3 proyectos Wayloom \\(persecución: PURSUIT_[AB]\\) · mezcla MAPOUTPUT · volumen 80 %");
// Said when the police first step, on the first frame.
const std::regex kRadio("Radio de la policía: 2400 clips \\(english\\), [0-9]+ eventos");
const std::string kControls =
    "Controles: ratón mira · WASD mover · E/Espacio subir · Q/Ctrl bajar · Mayús rápido · C coche/libre · "
    "Tab soltar ratón · Esc pausa (Ctrl+Q salir)";
const std::string kCarControls =
    "Coche: W/S gas y freno · A/D girar · Espacio freno de mano · N o Mayús nitro · X mirar atrás · V cámara · "
    "E/Q cambio · R recolocar · mandos: ver doc 15";
// The tests read the groups by number: 1 is the scale, 2 and 3 the scaled width and height, 4 and
// 5 the full ones. A new pair of capturing parentheses before them would shift those numbers.
const std::regex kStats(
    R"(fps \d+\.\d · fotograma med \d+\.\d\d ms p95 \d+\.\d\d · GPU med \d+\.\d\d ms p95 \d+\.\d\d · CPU \d+\.\d\d ms · )"
    R"(escala (\d\.\d\d) \((\d+)×(\d+) de (\d+)×(\d+)\) · \d+ llamadas · \d+\.\d\d M tri · casillas \d+/\d+ cerca, \d+ cargando)");

// Text after the last newline is dropped, so "a\nb" gives only "a" and a line cut short by the
// program's end is not counted.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        out.push_back(text.substr(start, end - start));
    return out;
}

// A user with no data of their own, in a folder of the test's.
RunSettings user(const TempFolder& home, const std::optional<std::string>& display) {
    RunSettings settings;
    // Both home variables lead into the test's folder, so settings and converted data belong under
    // xdg/Sorvanne there. SORVANNE_DATA is given no value here; a test that wants it sets it on
    // the returned settings.
    settings.env = {{"HOME", home.path().string()},
                    {"XDG_DATA_HOME", (home / "xdg").string()},
                    {"SORVANNE_DATA", std::nullopt},
                    {"SORVANNE_NO_ALERT", "1"},
                    {"DISPLAY", display},
                    {"NO_AT_BRIDGE", "1"},
                    {"ASAN_OPTIONS", "detect_leaks=0"}};
    settings.workingDirectory = home.path().string();
    return settings;
}

// The program copied into a folder of its own, away from the build's map-data; the converter
// beside it when asked for.
fs::path installApp(const TempFolder& home, bool withConverter) {
    // Call this once for each home: copy_file without an overwrite option fails when the program
    // is already there.
    const fs::path folder = home / "app";
    fs::create_directories(folder);
    fs::copy_file(SORVANNE_BINARY, folder / "sorvanne");
    if (withConverter) fs::copy_file(SORVANNE_TEST_CONVERTER, folder / "sorvanne-convert");
    return folder / "sorvanne";
}

// A copy of the sample city converted by an older version, from the sample disc image.
fs::path staleCopy(const TempFolder& home) {
    const fs::path root = home / "old/SLUS-24680";
    // Only the parent is made by hand, since a recursive copy creates the last folder of its
    // target but not the ones above it.
    fs::create_directories(root.parent_path());
    fs::copy(kSample, root, fs::copy_options::recursive);
    // Replaces any install.ok that came with the copy. Version 1 is what makes it old, and the iso
    // entry tells where the disc image to convert again lies. The temporary stream closes at the
    // end of the statement, so the file is complete before the path is returned.
    std::ofstream(root / "install.ok") << R"({"formatVersion":1,"iso":")"
                                       << (fs::path(SORVANNE_SAMPLE_DIR) / "discs/ntsc-u.iso").string() << "\"}";
    return root;
}

// The city seen from the street: a light sky over a darker street, in many shades.
bool showsCity(const platform::Image& image) {
    // Each pixel's red, green and blue are packed into one number and alpha is left out: (1, 2, 3)
    // becomes 0x010203.
    std::set<uint32_t> colours;
    for (size_t i = 0; i < image.rgba.size(); i += 4)
        colours.insert(uint32_t(image.rgba[i]) << 16 | uint32_t(image.rgba[i + 1]) << 8 | image.rgba[i + 2]);
    // Mean of the three channels, 0 to 255, over the rows from fromRow up to but not including
    // toRow. The range must hold at least one row, as the sum is divided by its size.
    auto brightness = [&](int fromRow, int toRow) {
        double sum = 0;
        for (int y = fromRow; y < toRow; ++y)
            for (int x = 0; x < image.width; ++x) {
                const uint8_t* p = &image.rgba[(size_t(y) * image.width + x) * 4];
                sum += p[0] + p[1] + p[2];
            }
        return sum / (3.0 * image.width * (toRow - fromRow));
    };
    // On a 360-row screen the sky is rows 0 to 17 and the street rows 288 to 359. A screen of one
    // flat colour fails both halves of the check: it has a single shade and no difference in
    // brightness.
    return colours.size() > 1000 && brightness(0, image.height / 20) > brightness(image.height * 4 / 5, image.height) + 40;
}

class Window : public ::testing::Test {
protected:
    // A skip in SetUp keeps the test's body from running, so the tests use display without
    // checking it for null.
    void SetUp() override {
        display = VirtualDisplay::start(kWidth, kHeight);
        if (!display) GTEST_SKIP() << "Xvfb no está instalado";
    }
    std::unique_ptr<VirtualDisplay> display;
};

TEST_F(Window, GameReportsItsDataControlsAndFrames) {
    TempFolder home;
    // The run must last long enough for the statistics, the twelfth line, to be printed; the tests
    // that quit after one second look only at earlier lines.
    const ProgramResult run =
        runProgram({SORVANNE_BINARY, "--data", kSample.string(), "--no-ui", "--quit-after", "3"}, user(home, display->name()));
    ASSERT_EQ(run.status, 0) << run.err;
    const auto out = lines(run.out);
    // An assertion rather than an expectation, because the lines up to out[11] are indexed below.
    ASSERT_GE(out.size(), 12u) << run.out;
    EXPECT_TRUE(std::regex_match(out[0], std::regex("Sorvanne · datos: " + kSample.string() + " · 19 casillas · GPU: .+")))
        << out[0];
    EXPECT_EQ(out[1], kCrash);
    EXPECT_EQ(out[2], kHeli);
    EXPECT_EQ(out[3], kAI);
    EXPECT_EQ(out[4], kRaces);
    // Searching backwards from position 0 can only match at the start, so this checks the
    // beginning of the line and leaves the rest free.
    EXPECT_EQ(out[5].rfind("efectos: 8 emisores", 0), 0u) << out[5];
    EXPECT_EQ(out[6], kSound);
    EXPECT_TRUE(std::regex_match(out[7], kMusic)) << out[7];
    EXPECT_EQ(out[8], kControls);
    EXPECT_EQ(out[9], kCarControls);
    EXPECT_TRUE(std::regex_match(out[10], kRadio)) << out[10];
    std::smatch stats;
    ASSERT_TRUE(std::regex_match(out[11], stats, kStats)) << out[11];
    EXPECT_EQ(stats[4], std::to_string(kWidth));
    EXPECT_EQ(stats[5], std::to_string(kHeight));
}

TEST_F(Window, SoundFollowsTheSettingsAndTheCommandLineAndIsNotNeededToPlay) {
    struct Case {
        std::vector<std::string> args;
        std::string settings;
        bool withoutSound;
        std::string line;
    };
    // In order: with no settings the volume is 80 % and switching sound off only adds a word; a
    // volume of 0.25 on the command line wins over 0.5 in the settings and gives 25 %; the
    // settings alone give 50 %; without the sound folder the line says so.
    const Case cases[] = {
        {{"--sound-off"}, "", false, kSound + " (apagado)"},
        {{"--volume", "0.25"}, R"({"sound": {"enabled": true, "master": 0.5}})", false,
         "Sonido: 12 bancos, 3 motores, 4 coches · volumen 25 %"},
        {{}, R"({"sound": {"enabled": true, "master": 0.5}})", false,
         "Sonido: 12 bancos, 3 motores, 4 coches · volumen 50 %"},
        {{}, "", true, "Sonido: no hay <root>/sound (vuelve a convertir el disco)"},
    };
    for (const Case& c : cases) {
        TempFolder home;
        fs::path root = kSample;
        if (c.withoutSound) {
            root = home / "copy/SLUS-24680";
            fs::create_directories(root.parent_path());
            fs::copy(kSample, root, fs::copy_options::recursive);
            fs::remove_all(root / "sound");
        }
        if (!c.settings.empty()) home.write("xdg/Sorvanne/settings.json", c.settings);
        std::vector<std::string> args{SORVANNE_BINARY, "--data", root.string(), "--no-ui", "--quit-after", "1"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ProgramResult run = runProgram(args, user(home, display->name()));
        ASSERT_EQ(run.status, 0) << run.err;
        // The expected line on the output is not enough: a failure to start SDL's sound is told on
        // the error stream and must fail the case too.
        EXPECT_EQ(run.err.find("Sonido: SDL no arranca"), std::string::npos) << run.err;
        const auto out = lines(run.out);
        ASSERT_GE(out.size(), 9u) << run.out;
        // The copy's path is known only once its temporary folder exists, so the table holds a
        // mark that is replaced here. The other lines have no mark and pass unchanged.
        const std::string line = std::regex_replace(c.line, std::regex("<root>"), root.string());
        EXPECT_EQ(out[6], line) << run.out;
        EXPECT_EQ(out[8], kControls) << "the game goes on";
    }
}

TEST_F(Window, GameShowsTheCityUntilAskedToEnd) {
    TempFolder home;
    // ChildProcess is handed no environment, so the variables are set in the test's own for the
    // game to inherit.
    ScopedEnv env;
    for (const auto& [name, value] : user(home, display->name()).env) env.set(name, value);
    // Guards status and output, which the callbacks write while the test reads them. These four
    // are declared before the game so that they are destroyed after it, as its callbacks refer to
    // them.
    std::mutex mutex;
    std::condition_variable ended;
    std::optional<int> status;
    std::string output;
    platform::ChildProcess game(
        SORVANNE_BINARY, {"--data", kSample.string(), "--no-ui", "--quit-after", "120"},
        [&](std::string line) {
            std::lock_guard lock(mutex);
            output += line + "\n";
        },
        [&](int s) {
            std::lock_guard lock(mutex);
            status = s;
            ended.notify_all();
        });
    bool shown = false;
    // Up to 600 waits of 100 ms, about a minute, which is well inside the 120 seconds after which
    // the game would quit by itself. The loop also stops early if the game has already ended.
    for (int tries = 0; tries < 600 && !shown; ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (auto screen = display->screen()) shown = showsCity(*screen);
        std::lock_guard lock(mutex);
        if (status) break;
    }
    // Only an expectation, so that a game that never showed the city is still asked to end below.
    EXPECT_TRUE(shown) << output;
    // Asked to end, the game closes as when its window is closed.
    kill(game.pid(), SIGTERM);
    std::unique_lock lock(mutex);
    // The wait lets go of the mutex so the exit callback can take it. The condition is tested
    // before waiting, so an end that came earlier is not missed.
    ASSERT_TRUE(ended.wait_for(lock, std::chrono::seconds(30), [&] { return status.has_value(); })) << output;
    EXPECT_EQ(*status, 0) << output;
}

TEST_F(Window, StaleDataWithoutConverterStillPlaysAtAFixedScale) {
    TempFolder home;
    const fs::path root = staleCopy(home);
    const ProgramResult run = runProgram(
        {installApp(home, false).string(), "--data", root.string(), "--no-ui", "--scale", "0.7", "--quit-after", "2.5"},
        user(home, display->name()));
    ASSERT_EQ(run.status, 0) << run.err;
    const auto out = lines(run.out);
    ASSERT_GE(out.size(), 12u) << run.out;
    // With no converter beside the program, the old folder itself is the one played from.
    EXPECT_EQ(out[0].rfind("Sorvanne · datos: " + root.string() + " · ", 0), 0u) << out[0];
    EXPECT_EQ(out[3], kAI);
    std::smatch stats;
    ASSERT_TRUE(std::regex_match(out[11], stats, kStats)) << out[11];
    EXPECT_EQ(stats[1], "0.70");
    // The product must stay in float: 0.7f times 640 rounds to 448 and 0.7f times 360 to 252.
    // Widened to double, 0.7f falls just short and the cut to int would give 447 and 251.
    EXPECT_EQ(stats[2], std::to_string(int(0.7f * kWidth)));
    EXPECT_EQ(stats[3], std::to_string(int(0.7f * kHeight)));
}

TEST_F(Window, StaleDataIsConvertedAgainThenPlayed) {
    TempFolder home;
    const fs::path root = staleCopy(home);
    auto settings = user(home, display->name());
    settings.env["SORVANNE_TEST_CONVERT"] = "ok";
    const ProgramResult run =
        runProgram({installApp(home, true).string(), "--data", root.string(), "--no-ui", "--quit-after", "1"}, settings);
    ASSERT_EQ(run.status, 0) << run.err;
    // The new conversion goes to the user's data folder, not over the old copy, and the first line
    // printed must name that folder.
    const fs::path converted = home / "xdg/Sorvanne/SLUS-24680";
    EXPECT_FALSE(DataLocator::staleInstall(converted));
    const auto out = lines(run.out);
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out[0].rfind("Sorvanne · datos: " + converted.string() + " · ", 0), 0u) << run.out;
}

// What a program installed by installApp lists when it finds no data: the user's converted data
// folder; the map-data folders it tried above the working folder and beside itself are not listed.
std::string searchedBy(const TempFolder& home) { return (home / "xdg/Sorvanne").string(); }

// Launch failures end before any window opens, so they need no display.
TEST(WindowLaunch, NoDataAndNoConverterListsWhereItLooked) {
    TempFolder home;
    const ProgramResult r = runProgram({installApp(home, false).string()}, user(home, std::nullopt));
    EXPECT_EQ(r.status, 1);
    // Libraries of the window system may have had their say before.
    const size_t at = r.err.find("No encuentro los datos convertidos de tu disco.\n\nBuscado en:\n");
    // Must stop the test here, since substr throws when given npos.
    ASSERT_NE(at, std::string::npos) << r.err;
    const std::string searched = searchedBy(home);
    // Compared up to the end of the error stream, so anything printed after the message fails the
    // test.
    EXPECT_EQ(r.err.substr(at), "No encuentro los datos convertidos de tu disco.\n\nBuscado en:\n" + searched +
                                    "\n\nFaltan los datos convertidos de tu disco: el README explica cómo obtenerlos "
                                    "(«Converting a disc»); después arranca con --data <carpeta>.\n");
    EXPECT_EQ(r.out, "");
}

// The windowless modes keep the short text, each with the folders it tried, and end with status 1.
TEST(WindowlessLaunch, WithoutDataEachModeListsWhereItLookedAndEndsWithOne) {
    // The header differs by mode: the radar and prologue tests print the shorter one. The list of
    // folders after it is the same for all.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"--screenshot", "shot.png"}, "No encuentro datos. Buscado en:"},
        {{"--bench"}, "No encuentro datos. Buscado en:"},
        {{"--audit"}, "No encuentro datos. Buscado en:"},
        {{"--physics-test"}, "No encuentro datos. Buscado en:"},
        {{"--crash-test", "frontal"}, "No encuentro datos. Buscado en:"},
        {{"--radar-test"}, "No encuentro datos:"},
        {{"--movie-test", "all"}, "No encuentro datos. Buscado en:"},
        {{"--race-test", "1.1.1"}, "No encuentro datos. Buscado en:"},
        {{"--traffic-test", "1"}, "No encuentro datos. Buscado en:"},
        {{"--prologue-test"}, "No encuentro datos:"},
    };
    // One home serves every mode, so no run may leave data in it or the next would find some.
    TempFolder home;
    const fs::path app = installApp(home, false);
    for (const auto& [args, header] : cases) {
        SCOPED_TRACE(args[0]);
        std::vector<std::string> command{app.string()};
        command.insert(command.end(), args.begin(), args.end());
        const ProgramResult r = runProgram(command, user(home, std::nullopt));
        EXPECT_EQ(r.status, 1);
        const size_t at = r.err.find(header + "\n");
        ASSERT_NE(at, std::string::npos) << r.err;
        EXPECT_EQ(r.err.substr(at), header + "\n" + searchedBy(home) + "\n");
        EXPECT_EQ(r.out, "");
    }
}

TEST(WindowLaunch, AMistypedDataFolderIsNamedAndTheOneUsedInstead) {
    TempFolder home;
    auto settings = user(home, std::nullopt);
    // Replaces the empty entry from user(), giving the game a good folder to fall back on after
    // the mistyped one.
    settings.env["SORVANNE_DATA"] = kSample.string();
    const ProgramResult r = runSorvanne({"--data", (home / "typo").string()}, settings);
    EXPECT_NE(r.err.find("--data «" + (home / "typo").string() + "» no se usa: la carpeta no existe.\nSe usan los datos de " +
                         kSample.string() + ".\n"),
              std::string::npos)
        << r.err;
    // Without a display the game cannot open its window and names the windowless modes.
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("No se pudo abrir la ventana del juego. Sin pantalla, el programa funciona sin ventana con "
                         "--screenshot <png> o --bench.\n"),
              std::string::npos)
        << r.err;
}

TEST(WindowLaunch, UnreadableWorldIsFatal) {
    TempFolder home;
    const fs::path root = home / "map/SLUS-24680";
    // Valid JSON of the wrong shape, a number where the tiles belong, so the failure comes from
    // the content and not from the syntax. The folder exists, unlike the mistyped one above.
    home.write("map/SLUS-24680/world.json", "{\"tiles\": 3}");
    const ProgramResult r = runSorvanne({"--data", root.string()}, user(home, std::nullopt));
    EXPECT_EQ(r.status, 1);
    // The text stops at the colon, leaving the reason that follows free to change.
    EXPECT_NE(r.err.find("No se pudo leer " + root.string() + "/world.json: "), std::string::npos) << r.err;
}

}  // namespace
}  // namespace sorvanne::test

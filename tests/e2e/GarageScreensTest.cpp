/*
 * Drives the garage menus in a separate process and checks them through captures and printed
 * progress lines. Most tests take a baseline capture of the parked car, repeat the run with one
 * option changed, and measure with changed() how much of the picture moved. A high share proves
 * that a menu or car appeared, a low one that nothing did. The swap tests instead parse the lines
 * the run prints at fixed marks. Each test has its own TempFolder, shared by its runs, so captures
 * within a test need distinct names.
 */
#include "support/RunProgram.h"
#include "support/SampleRun.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace sorvanne::test {
namespace garagescreens {

namespace fs = std::filesystem;

// A run with a user folder of its own, working in it, on a small picture.
ProgramResult runGarage(const TempFolder& home, std::vector<std::string> args) {
    args.insert(args.begin(), {"--data", kMapData, "--size", "160x120"});
    RunSettings settings;
    settings.env = {{"HOME", home.path().string()}, {"XDG_DATA_HOME", (home / "data").string()}};
    settings.workingDirectory = home.path().string();
    return runSorvanne(args, settings);
}

// The safehouse, entered with the car on its spot: its own menu opens once the car has parked.
ProgramResult parkedAtHome(const TempFolder& home, const std::string& shot, std::vector<std::string> more = {}) {
    // The name given here is a stem for the capture, not the final file: "plain.png" is read back
    // as "plain-3-aparcado.png".
    std::vector<std::string> args = {"--garage-test", "SAFEHOUSE_01", "--garage-mode", "inside", "--screenshot",
                                     (home / shot).string()};
    args.insert(args.end(), more.begin(), more.end());
    return runGarage(home, args);
}

// The share of pixels in the box [x0, x1) × [y0, y1) (fractions of the picture) that differ by more
// than a faint shade in some channel.
double changed(const platform::Image& a, const platform::Image& b, float x0, float y0, float x1, float y1) {
    // Pictures of different sizes count as wholly changed, which fails the "nothing moved" checks.
    // It also keeps the shared index below valid for both pictures.
    if (a.width != b.width || a.height != b.height) return 1;
    int differing = 0, all = 0;
    for (int y = int(y0 * float(a.height)); y < int(y1 * float(a.height)); ++y)
        for (int x = int(x0 * float(a.width)); x < int(x1 * float(a.width)); ++x) {
            // One index serves both pictures, as their widths are equal here.
            const size_t i = (size_t(y) * size_t(a.width) + size_t(x)) * 4;
            bool differs = false;
            // A pixel counts once, however many channels differ. A difference of (25, 0, 0)
            // counts, while (24, 24, 24) does not, which leaves room for slight shading noise.
            for (size_t c = 0; c < 3; ++c) differs |= std::abs(int(a.rgba[i + c]) - int(b.rgba[i + c])) > 24;
            differing += differs;
            ++all;
        }
    // A box that covers no pixels gives 0 instead of dividing by zero.
    return all ? double(differing) / all : 0;
}

// One capture without a screen is the baseline for all four. At 160x120 the 0.05 limit means more
// than 960 of the 19200 pixels must differ.
TEST(GarageScreens, EachScreenOpensOverTheParkedRoom) {
    TempFolder home;
    const ProgramResult plain = parkedAtHome(home, "plain.png");
    ASSERT_EQ(plain.status, 0) << plain.err;
    const auto parked = readPicture(home / "plain-3-aparcado.png");
    ASSERT_TRUE(parked);
    for (const char* screen : {"carlot", "customize", "paint", "lightbar"}) {
        SCOPED_TRACE(screen);
        const std::string shot = std::string(screen) + ".png";
        const ProgramResult r = parkedAtHome(home, shot, {"--garage-screen", screen, "--garage-select", "1"});
        ASSERT_EQ(r.status, 0) << r.err;
        // The option's name appears in the error output when its value is refused, so its absence
        // shows that row 1 was accepted on this screen.
        EXPECT_FALSE(contains(r.err, "--garage-select")) << r.err;
        EXPECT_TRUE(contains(r.out, "Fase final: menu · cámara FECameraAngle(")) << r.out;
        const auto shown = readPicture(home / (std::string(screen) + "-3-aparcado.png"));
        ASSERT_TRUE(shown);
        EXPECT_GT(changed(*parked, *shown, 0, 0, 1, 1), 0.05) << "the screen's menu over the room";
    }
}

// The refusal is a warning, not a failure: the run must still end with status 0 and give the same
// picture as one without the option. Under 0.01 means fewer than 192 pixels may differ.
TEST(GarageScreens, ANegativeSelectIsRefusedAndMovesNothing) {
    TempFolder home;
    const ProgramResult still = parkedAtHome(home, "still.png", {"--garage-screen", "carlot"});
    const ProgramResult refused =
        parkedAtHome(home, "refused.png", {"--garage-screen", "carlot", "--garage-select", "-2"});
    ASSERT_EQ(still.status, 0) << still.err;
    ASSERT_EQ(refused.status, 0) << refused.err;
    EXPECT_TRUE(contains(refused.err, "--garage-select: valor no válido «-2»; la selección no se mueve (0…)\n"))
        << refused.err;
    const auto a = readPicture(home / "still-3-aparcado.png"), b = readPicture(home / "refused-3-aparcado.png");
    ASSERT_TRUE(a && b);
    EXPECT_LT(changed(*a, *b, 0, 0, 1, 1), 0.01) << "the same car and menu row";
}

// A screen is named exactly: CARLOT opens none, and the selection still moves the room's own menu.
TEST(GarageScreens, AScreenNotNamedExactlyOpensNoneButTheSelectionStillMoves) {
    // Three runs separate two effects: plain against still shows what the wrong name does, and
    // still against moved shows what the selection does.
    TempFolder home;
    const ProgramResult plain = parkedAtHome(home, "plain.png");
    const ProgramResult still = parkedAtHome(home, "still.png", {"--garage-screen", "CARLOT"});
    const ProgramResult moved = parkedAtHome(home, "moved.png", {"--garage-screen", "CARLOT", "--garage-select", "1"});
    for (const ProgramResult* r : {&plain, &still, &moved}) ASSERT_EQ(r->status, 0) << r->err;
    EXPECT_TRUE(contains(moved.err, "--garage-screen: valor no válido «CARLOT»; hay carlot,")) << moved.err;
    const auto a = readPicture(home / "plain-3-aparcado.png"), b = readPicture(home / "still-3-aparcado.png"),
               c = readPicture(home / "moved-3-aparcado.png");
    ASSERT_TRUE(a && b && c);
    EXPECT_LT(changed(*a, *b, 0, 0, 1, 1), 0.01) << "no screen opened over the room's menu";
    // The menu's middle: its icons and the chosen option's name.
    EXPECT_GT(changed(*b, *c, 0.3f, 0.45f, 0.7f, 0.8f), 0.02) << "the room's menu moved on by one";
}

TEST(GarageScreens, TheSwapTestRecordsTheNextCarDrivingOntoTheSpot) {
    TempFolder home;
    const ProgramResult r = runGarage(home, {"--garage-swap-test", "SAFEHOUSE_01", "--scene-car", "RX8",
                                             "--screenshot", (home / "s.png").string()});
    ASSERT_EQ(r.status, 0) << r.err;
    // Group 1 is the mark and group 2 the phase; distance, speed and sideways offset are checked
    // for format only. The match covers the whole line, so an extra field would drop the line and
    // fail the list of marks.
    const std::regex mark(R"(^  (\d+)  : fase (\d) · falta -?\d+\.\d\d m · \d+\.\d km/h · lateral -?\d+\.\d\d$)");
    std::istringstream lines(r.out);
    std::vector<int> marks, phases;
    for (std::string line; std::getline(lines, line);)
        if (std::smatch m; std::regex_match(line, m, mark)) {
            // The match points into `line`, so its numbers are copied out before the next line is
            // read.
            marks.push_back(std::stoi(m[1]));
            phases.push_back(std::stoi(m[2]));
        }
    // Comparing the whole list checks the count and the order of the marks together.
    EXPECT_EQ(marks, (std::vector<int>{12, 30, 55, 85, 130, 200})) << r.out;
    // Stops the test here if lines are missing, since front() on an empty vector is undefined.
    ASSERT_EQ(phases.size(), 6u) << r.out;
    EXPECT_EQ(phases.front(), 0) << "the camera still looks away at mark 12";
    // Phases may repeat but not fall back, and after the first mark they must have left 0. So 0,
    // 1, 1, 2, 2, 3 would pass and 0, 1, 0 would not.
    for (size_t i = 1; i < phases.size(); ++i) {
        EXPECT_GE(phases[i], phases[i - 1]) << r.out;
        EXPECT_GE(phases[i], 1) << r.out;
    }
    // Either answer about the animation is accepted; what is fixed is that the run ends in the
    // menu phase.
    EXPECT_TRUE(std::regex_search(r.out, std::regex("\nCambio de coche: animando (sí|no) · fase menu\n"))) << r.out;

    const auto before = readPicture(home / "s-swap-0-antes.png"), after = readPicture(home / "s-swap-6.png");
    ASSERT_TRUE(before && after);
    // The captures in between only have to exist; the first and last are the ones compared.
    for (int i = 1; i <= 5; ++i) EXPECT_TRUE(fs::exists(home / ("s-swap-" + std::to_string(i) + ".png"))) << i;
    EXPECT_GT(changed(*before, *after, 0.15f, 0.2f, 0.85f, 0.6f), 0.05) << "another car on the spot";
}

// At the car lot the cars for sale are browsed; the front end comes up even with --no-ui, since
// the menus are what the test drives, and without --screenshot nothing is written.
TEST(GarageScreens, TheSwapTestAtTheLotRunsWithoutCapturesAndDespiteNoUI) {
    TempFolder home;
    const ProgramResult r = runGarage(home, {"--garage-swap-test", "CARLOT_01", "--no-ui"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Looser than the pattern in the test before: it is searched for, not matched whole, and stops
    // after the distance, because only the number of progress lines matters here.
    const std::regex mark(R"(^  (\d+)  : fase \d · falta -?\d+\.\d\d m)");
    std::istringstream lines(r.out);
    int marks = 0;
    for (std::string line; std::getline(lines, line);) marks += std::regex_search(line, mark);
    EXPECT_EQ(marks, 6) << r.out;
    EXPECT_TRUE(std::regex_search(r.out, std::regex("\nCambio de coche: animando (sí|no) · fase menu\n"))) << r.out;
    // Checked twice over: no capture is announced, and no picture lies anywhere under the run's
    // own folder.
    EXPECT_FALSE(contains(r.out, "Captura:")) << r.out;
    for (const auto& entry : fs::recursive_directory_iterator(home.path()))
        EXPECT_NE(entry.path().extension(), ".png") << entry.path();
}

}  // namespace garagescreens
}  // namespace sorvanne::test

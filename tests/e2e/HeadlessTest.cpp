/*
 * Runs the program windowless with command-line options and judges it from outside. Each test
 * makes a temporary folder, passes its arguments to runSorvanne, then checks the exit status, the
 * Spanish text on the two output streams and the picture left in the folder, if there is one.
 * Where the later checks need a run that succeeded, the status is asserted first with the error
 * text attached, so a failed start explains itself. Two tests build a damaged data folder before
 * the run and look at how loading reports it.
 */
#include "platform/image/PNG.h"
#include "support/RunProgram.h"
#include "support/SampleRun.h"
#include "support/TempFolder.h"

#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <nlohmann/json.hpp>

namespace sorvanne::test {
namespace {

TEST(Headless, ScreenshotShowsTheCityBelowTheSky) {
    TempFolder t;
    const std::string png = (t / "shot.png").string();
    const ProgramResult r =
        runSorvanne({"--data", kMapData, "--screenshot", png, "--size", "160x90", "--frames", "0"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(contains(r.out, "Sorvanne sin ventana · " + kMapData + " · 160×90 · GPU ")) << r.out;
    EXPECT_TRUE(contains(r.out, "Carreras: 16 pruebas · 17 bins · 20 hitos · 4 grupos de vallas\n")) << r.out;
    EXPECT_TRUE(contains(r.out, "Carga: ")) << r.out;
    EXPECT_TRUE(contains(r.out, "Vista fija 160×90: GPU med ")) << r.out;
    EXPECT_TRUE(contains(r.out, "Captura: " + png)) << r.out;

    const auto image = readPicture(png);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 160);
    EXPECT_EQ(image->height, 90);
    // Pixels lie row by row, four bytes each, and the fourth is left out of the comparison. With
    // the row length of 160 written in, at(80, 88) starts at byte (88 * 160 + 80) * 4 = 56640.
    auto at = [&](int x, int y) {
        const uint8_t* p = &image->rgba[(size_t(y) * 160 + x) * 4];
        return std::array<int, 3>{p[0], p[1], p[2]};
    };
    EXPECT_NE(at(80, 88), at(80, 1)) << "the street below differs from the sky above";
}

// At a reduced resolution scale the picture is the scaled scene stretched over the target: its
// last row and column continue the rows and columns beside them, never unwritten texels.
TEST(Headless, ReducedScaleEdgesContinueThePicture) {
    TempFolder t;
    const std::string png = (t / "half.png").string();
    const ProgramResult r = runSorvanne(
        {"--data", kMapData, "--screenshot", png, "--size", "160x90", "--scale", "0.5", "--frames", "0"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto image = readPicture(png);
    ASSERT_TRUE(image);
    const int w = image->width, h = image->height;
    // Sum of the absolute red, green and blue differences of two pixels, from 0 to 765. The bytes
    // are promoted to int before subtracting, so a negative step keeps its size: (10, 20, 30)
    // against (13, 18, 30) gives 3 + 2 + 0 = 5.
    auto difference = [&](int x0, int y0, int x1, int y1) {
        const uint8_t* a = &image->rgba[(size_t(y0) * w + x0) * 4];
        const uint8_t* b = &image->rgba[(size_t(y1) * w + x1) * 4];
        return std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]);
    };
    // The inner sums are the yardstick: the same step measured one pixel further in, so the limit
    // follows the content of the picture. They are doubles so that the averages below keep their
    // fractions.
    double lastRow = 0, innerRow = 0, lastColumn = 0, innerColumn = 0;
    for (int x = 0; x < w; ++x) {
        // With 90 rows this compares row 89 with 88, and the next line compares 88 with 87.
        lastRow += difference(x, h - 1, x, h - 2);
        innerRow += difference(x, h - 2, x, h - 3);
    }
    for (int y = 0; y < h; ++y) {
        lastColumn += difference(w - 1, y, w - 2, y);
        innerColumn += difference(w - 2, y, w - 3, y);
    }
    // Garbage would make the edge step far larger than the step one pixel further in.
    EXPECT_LE(lastRow / w, innerRow / w + 6) << "bottom row";
    // A column has h pixels, so its sum is averaged over h, as the row's is over w. The allowance
    // of 6 covers three channels together: with an inner average of 4, the edge may reach 10.
    EXPECT_LE(lastColumn / h, innerColumn / h + 6) << "right column";
}

TEST(Headless, UnwritableScreenshotEndsWithStatusOne) {
    TempFolder t;
    const ProgramResult unwritable =
        runSorvanne({"--data", kMapData, "--screenshot", (t / "no/such/folder/shot.png").string(), "--size", "160x90"});
    // The parent folders of the picture are not created here, so it cannot be written. The run
    // must then fail, name the full path and leave out the line that announces a capture.
    EXPECT_EQ(unwritable.status, 1);
    EXPECT_TRUE(contains(unwritable.err, "no se pudo escribir " + (t / "no/such/folder/shot.png").string()));
    EXPECT_FALSE(contains(unwritable.out, "Captura:"));
}

// Half a second must give exactly 30 frames, which is 60 for each second asked for, however fast
// the machine draws. The picture path is passed on purpose, to show that the benchmark leaves it
// unused.
TEST(Headless, BenchmarkFliesAndWritesNoPicture) {
    TempFolder t;
    const std::string png = (t / "bench.png").string();
    const ProgramResult r =
        runSorvanne({"--data", kMapData, "--bench", "--seconds", "0.5", "--size", "160x90", "--screenshot", png});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(contains(r.out, "Vuelo 30 fotogramas a 160×90: GPU med ")) << r.out;
    EXPECT_FALSE(std::filesystem::exists(png));
}

// Values at the far ends of what the options take run as given: no frame count below one, a
// zero scale, a strong grade, no near tiles, a camera far outside the city, a negative flight.
TEST(AllowanceHeadless, ExtremeValuesRunAsGiven) {
    struct Case {
        std::vector<std::string> args;
        std::string said;
        bool picture;
    };
    const Case cases[] = {
        {{"--frames", "-5", "--scale", "0", "--grade", "3", "--near", "-1", "--cam", "1e7,-1e7,5000,720,-720"},
         "Vista fija 160×90: GPU med ", true},
        {{"--bench", "--seconds", "-3"}, "Vuelo 0 fotogramas a 160×90: GPU med 0.00 ms", false},
    };
    for (const Case& c : cases) {
        // Labels a failure with the second argument, \"-5\" or \"--seconds\", so a new case needs
        // at least two arguments.
        SCOPED_TRACE(c.args[1]);
        TempFolder t;
        const std::string png = (t / "far.png").string();
        std::vector<std::string> args = {"--data", kMapData, "--size", "160x90", "--screenshot", png};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ProgramResult r = runSorvanne(args);
        ASSERT_EQ(r.status, 0) << r.err;
        // The complaint about a value must be absent: a value refused and replaced by a default
        // could also end with status 0.
        EXPECT_FALSE(contains(r.err, "valor no válido")) << r.err;
        EXPECT_TRUE(contains(r.out, c.said)) << r.out;
        // An empty result stands for no picture, which is what the benchmark case expects, so it
        // is compared with the case instead of asserted.
        const auto image = readPicture(png);
        EXPECT_EQ(image.has_value(), c.picture);
        if (image) {
            EXPECT_EQ(std::make_pair(image->width, image->height), std::make_pair(160, 90));
        }
    }
}

// Any count of car-camera numbers asks for the car; only six place the camera.
TEST(Headless, ACarCameraOfFiveNumbersStillLoadsTheCar) {
    TempFolder t;
    const ProgramResult r = runSorvanne({"--data", kMapData, "--screenshot", (t / "shot.png").string(), "--size",
                                         "160x90", "--frames", "1", "--carcam", "-6,0,2,4,0", "--autodrive", "0.5"});
    // The bad camera is reported with its text as given, but it does not end the run: the drive of
    // 0.5 s still takes place and prints its line.
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(contains(r.err, "--carcam: valor no válido «-6,0,2,4,0»")) << r.err;
    EXPECT_TRUE(contains(r.out, "Conducción 0.5 s: ")) << r.out;
}

// A data folder whose world.json does not read: the reader's reason after the file's name, alone.
TEST(Headless, AnUnreadableWorldIsToldAfterItsName) {
    TempFolder t;
    t.write("SLUS-24680/world.json", "{\"disc\":");
    const ProgramResult r = runSorvanne(
        {"--data", (t / "SLUS-24680").string(), "--screenshot", (t / "shot.png").string(), "--size", "160x90"});
    EXPECT_EQ(r.status, 1);
    // The status is 1 without a GPU too, so that check holds either way. The texts below need a
    // run that got as far as reading the data.
    if (contains(r.err, "sin GPU")) GTEST_SKIP() << "no GPU";
    const size_t at = r.err.find("world.json: ");
    ASSERT_NE(at, std::string::npos) << r.err;
    // The file name must open a line, with no prefix before it. Testing for position 0 first keeps
    // at - 1 from wrapping round.
    EXPECT_TRUE(at == 0 || r.err[at - 1] == '\n') << r.err;
    EXPECT_FALSE(contains(r.err, "No encuentro datos")) << r.err;
    EXPECT_EQ(r.out, "");
}

TEST(Headless, WhenEveryNearTileFailsLoadingEndsAtOnceWithTheFarLevels) {
    TempFolder t;
    const auto root = t / "SLUS-24680";
    std::filesystem::copy(kMapData, root, std::filesystem::copy_options::recursive);
    // The tile list comes from the copied world.json, and its \"near\" paths are joined to the
    // copy's root, so the shared sample stays intact. Opening each file for writing empties it
    // before the short text goes in.
    const auto world = nlohmann::json::parse(std::ifstream(root / "world.json"));
    for (const auto& tile : world["tiles"]) std::ofstream(root / tile["near"].get<std::string>()) << "roto\n";

    const ProgramResult r = runSorvanne({"--data", root.string(), "--screenshot", (t / "shot.png").string(), "--size",
                                         "160x90", "--frames", "0"});
    ASSERT_EQ(r.status, 0) << r.err;
    // A failed tile must count as finished: if loading kept waiting for it, the time-out message
    // would appear. The failures are still told, and the picture is still taken.
    EXPECT_FALSE(contains(r.err, "tiempo de carga agotado")) << r.err;
    EXPECT_TRUE(contains(r.err, "casilla T")) << r.err;
    EXPECT_TRUE(contains(r.out, "Captura: ")) << r.out;
}

}  // namespace
}  // namespace sorvanne::test

/*
 * Runs the program's --garage-scene mode as a separate process and judges it by exit status,
 * printed text and, for the car lot, the picture it writes. The tests launch it through runScene,
 * and each keeps one TempFolder as home and working directory, so files written or wrongly left
 * behind can be looked for there afterwards. The camera text in kLotAngle links two tests: the
 * plain car lot must print it, and the run with --fe-angle must not.
 */
#include "support/RunProgram.h"
#include "support/SampleRun.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace sorvanne::test {
namespace garagescene {

namespace fs = std::filesystem;

// A run with a user folder of its own, working in it: the mode must not read or write the user's
// save or tunes, nor leave files behind without --screenshot.
ProgramResult runScene(const TempFolder& home, std::vector<std::string> args) {
    // The shared options go in front of the caller's own. The list was taken by value, so the
    // caller's copy stays as it was.
    args.insert(args.begin(), {"--data", kMapData, "--size", "96x72"});
    RunSettings settings;
    settings.env = {{"HOME", home.path().string()}, {"XDG_DATA_HOME", (home / "data").string()}};
    settings.workingDirectory = home.path().string();
    return runSorvanne(args, settings);
}

// Compared as text, so a change in the number format or field order fails the test as surely as a
// different angle.
const std::string kLotAngle =
    "FECameraAngle(orbitV: 98.0, orbitH: 35.0, radius: 7.0, roll: 0.0, fov: 50.0, lookAt: (0.0, 0.0, 0.5), "
    "animSpeed: 1.8, damping: 6.0, periods: 2)";

TEST(GarageScene, TheCarLotShowsTheRoomWithTheCarAtItsFinalAngle) {
    TempFolder home;
    const fs::path shot = home / "lot.png";
    const ProgramResult r = runScene(home, {"--garage-scene", "car_lot", "--screenshot", shot.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(contains(r.out, "Escena car_lot · interior CAR_LOT · cámara " + kLotAngle + "\n")) << r.out;
    EXPECT_TRUE(contains(r.out, "Captura: " + shot.string() + "\n")) << r.out;
    const auto picture = readPicture(shot);
    ASSERT_TRUE(picture);
    ASSERT_EQ(picture->width, 96);
    ASSERT_EQ(picture->height, 72);
    // Reads red, green and blue and drops alpha. The fixed 96 is the row width, which holds only
    // because the width was asserted first: (2, 69) starts at byte (69 * 96 + 2) * 4 = 26504.
    auto at = [&](int x, int y) {
        const uint8_t* p = &picture->rgba[(size_t(y) * 96 + size_t(x)) * 4];
        return std::array<int, 3>{p[0], p[1], p[2]};
    };
    // Colour distance summed over three channels, from 0 to 765. Two greys 10 levels apart give
    // 30, which would just miss the wall and floor check below.
    auto apart = [](std::array<int, 3> a, std::array<int, 3> b) {
        return std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]);
    };
    // Dark walls above, floor below, on both sides: the room, no sky (the window's light brightens
    // the right wall a little). The silver car in the middle stands out from both.
    EXPECT_LE(apart(at(2, 69), at(93, 69)), 6);
    for (const int x : {2, 93}) {
        EXPECT_GT(apart(at(x, 2), at(x, 69)), 30) << x;
        EXPECT_LT(at(x, 2)[2] - at(x, 2)[0], 30) << x << ": no blue sky";
    }
    EXPECT_GT(apart(at(48, 36), at(2, 2)), 60);
    EXPECT_GT(apart(at(48, 36), at(2, 69)), 60);
    EXPECT_FALSE(fs::exists(home / "data/Sorvanne/garage.json"));
    EXPECT_FALSE(fs::exists(home / "data/Sorvanne/save.json"));
}

// The first loop only proves that each kind starts and reports itself, without a picture. The last
// run then keeps the scene and swaps the camera.
TEST(GarageScene, EveryKindRunsAndAScreenAngleReplacesTheFinalOne) {
    TempFolder home;
    for (const char* kind : {"main_fe", "career_safehouse", "customization_shop", "backroom", "car_lot"}) {
        const ProgramResult r = runScene(home, {"--garage-scene", kind});
        EXPECT_EQ(r.status, 0) << kind << "\n" << r.err;
        EXPECT_TRUE(contains(r.out, std::string("Escena ") + kind + " · interior ")) << r.out;
    }
    const ProgramResult r = runScene(home, {"--garage-scene", "car_lot", "--fe-angle", "mainmenu"});
    EXPECT_EQ(r.status, 0) << r.err;
    // This must hold for the next check to mean anything: a run that printed no camera at all
    // would also lack kLotAngle.
    EXPECT_TRUE(contains(r.out, "Escena car_lot · interior CAR_LOT · cámara FECameraAngle(")) << r.out;
    EXPECT_FALSE(contains(r.out, kLotAngle)) << r.out;
    // Without --screenshot nothing is written.
    for (const auto& entry : fs::recursive_directory_iterator(home.path()))
        EXPECT_NE(entry.path().extension(), ".png") << entry.path();
}

// The message is matched whole, so adding, renaming or reordering a kind means updating the list
// here. Empty of any scene line, the output also shows that the refusal came before a scene was
// reported.
TEST(GarageScene, AnUnknownKindNamesTheFiveThereAre) {
    TempFolder home;
    const ProgramResult r = runScene(home, {"--garage-scene", "attic"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.err,
                         "garaje: tipo desconocido «attic» (main_fe, career_safehouse, customization_shop, backroom, "
                         "car_lot)\n"))
        << r.err;
    EXPECT_FALSE(contains(r.out, "Escena")) << r.out;
}

}  // namespace garagescene
}  // namespace sorvanne::test

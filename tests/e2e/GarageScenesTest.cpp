#include "support/RunProgram.h"
#include "support/SampleRun.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace sorvanne::test {
namespace garagescenes {

// The sample data without its front end, whose garage menus would open on parking and turn the
// camera away from the room; its entries are links into the sample.
std::filesystem::path dataWithoutFrontEnd(const TempFolder& home) {
    const std::filesystem::path data = home / "SLUS-24680";
    std::filesystem::create_directories(data);
    for (const auto& entry : std::filesystem::directory_iterator(kMapData))
        if (entry.path().filename() != "frontend")
            std::filesystem::create_symlink(entry.path(), data / entry.path().filename());
    return data;
}

// The safehouse garage entered with the car put inside, on the smallest picture, its parked
// capture at `shot`-3-aparcado.png.
ProgramResult runInside(const TempFolder& home, const std::filesystem::path& data, const std::string& shot,
                        std::map<std::string, std::optional<std::string>> env = {}) {
    RunSettings settings;
    settings.env = std::move(env);
    settings.env["HOME"] = home.path().string();
    settings.env["XDG_DATA_HOME"] = (home / "data").string();
    settings.workingDirectory = home.path().string();
    return runSorvanne({"--data", data.string(), "--size", "160x120", "--garage-test", "SAFEHOUSE_01", "--garage-mode",
                        "inside", "--screenshot", (home / shot).string()},
                       settings);
}

size_t count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// The summed colour difference of two pictures over the box [x0, x1) × [y0, y1).
double difference(const platform::Image& a, const platform::Image& b, int x0, int x1, int y0, int y1) {
    double sum = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            for (int c = 0; c < 3; ++c) {
                const size_t i = (size_t(y) * size_t(a.width) + size_t(x)) * 4 + size_t(c);
                sum += std::abs(int(a.rgba[i]) - int(b.rgba[i]));
            }
    return sum;
}

TEST(GarageScenes, TheSafehousesWindowLetsInTwoBeamsAndItsShellShowsUnlessSwitchedOff) {
    TempFolder home;
    const std::filesystem::path data = dataWithoutFrontEnd(home);
    const ProgramResult shown = runInside(home, data, "con");
    ASSERT_EQ(shown.status, 0) << shown.err;
    EXPECT_EQ(count(shown.out, "garaje CITY/GARAGES/SAFEHOUSE_01: 2 haces de luz en las ventanas\n"), 1u) << shown.out;
    EXPECT_FALSE(contains(shown.err, "escena de garaje")) << shown.err;

    const ProgramResult off = runInside(home, data, "sin", {{"SORVANNE_SCENE_OFF", ""}});
    ASSERT_EQ(off.status, 0) << off.err;
    const auto with = readPicture(home / "con-3-aparcado.png"), without = readPicture(home / "sin-3-aparcado.png");
    ASSERT_TRUE(with && without);
    for (const platform::Image* picture : {&*with, &*without}) {
        ASSERT_EQ(picture->width, 160);
        ASSERT_EQ(picture->height, 120);
    }
    // The garage camera sees the car against the room's right wall, where the shell puts its
    // window (frame and panes) above the car's front; the beams falling from it come from the
    // effects either way, so only the window's frame, where it hides them, changes around it.
    EXPECT_GT(difference(*with, *without, 100, 160, 24, 48), 60 * 24 * 20) << "the window";
    EXPECT_LT(difference(*with, *without, 0, 60, 0, 120), 60 * 120 / 10) << "the car's rear and the HUD, but for rounding";
}

}  // namespace garagescenes
}  // namespace sorvanne::test

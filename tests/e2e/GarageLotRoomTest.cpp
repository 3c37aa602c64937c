// The sample's car lot as a player drives into it: an even floor on the way in, and the lot's
// menu read back from the picture over the parked car.
#include "platform/image/PNG.h"
#include "support/RunProgram.h"
#include "support/SampleRun.h"
#include "support/TempFolder.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace sorvanne::test {
namespace garagelotroom {

namespace fs = std::filesystem;

constexpr const char* kTesseract = "/usr/bin/tesseract";

int luma(const platform::Image& image, int x, int y) {
    const uint8_t* p = &image.rgba[(size_t(y) * size_t(image.width) + size_t(x)) * 4];
    return (p[0] * 3 + p[1] * 6 + p[2]) / 10;
}

// Dark text on a light ground, as tesseract reads best.
fs::path inverted(const fs::path& png) {
    const auto image = readPicture(png);
    if (!image) return {};
    std::vector<uint8_t> grey(size_t(image->width) * size_t(image->height) * 4, 255);
    for (int y = 0; y < image->height; ++y)
        for (int x = 0; x < image->width; ++x) {
            const size_t i = (size_t(y) * size_t(image->width) + size_t(x)) * 4;
            grey[i] = grey[i + 1] = grey[i + 2] = uint8_t(255 - luma(*image, x, y));
        }
    fs::path out = png;
    out.replace_extension(".ocr.png");
    if (!platform::PNG::write(out, {grey.data(), image->width, image->height, size_t(image->width) * 4}, true)) return {};
    return out;
}

TEST(GarageLotRoom, TheFloorIsEvenOnTheWayInAndTheMenuReadsOverTheParkedCar) {
    TempFolder home;
    RunSettings settings;
    settings.env = {{"HOME", home.path().string()}, {"XDG_DATA_HOME", (home / "data").string()}};
    settings.workingDirectory = home.path().string();
    const ProgramResult r = runSorvanne({"--data", kMapData, "--size", "640x360", "--garage-test", "CARLOT_01",
                                         "--garage-mode", "drive", "--garage-screen", "carlot", "--screenshot",
                                         (home / "lot.png").string()},
                                        settings);
    ASSERT_EQ(r.status, 0) << r.err;

    // Inside, the floor between the minimap and the car: a second surface at the floor's height
    // would cross it in dark and light bands.
    const auto inside = readPicture(home / "lot-2-dentro.png");
    ASSERT_TRUE(inside);
    ASSERT_EQ(inside->width, 640);
    int darkest = 255, lightest = 0;
    for (int y = 300; y < 355; ++y)
        for (int x = 120; x < 220; ++x) {
            darkest = std::min(darkest, luma(*inside, x, y));
            lightest = std::max(lightest, luma(*inside, x, y));
        }
    EXPECT_LT(lightest - darkest, 40) << "from " << darkest << " to " << lightest;

    const fs::path ocr = inverted(home / "lot-3-aparcado.png");
    ASSERT_FALSE(ocr.empty());
    const ProgramResult read =
        runProgram({kTesseract, ocr.string(), "stdout", "-l", "spa+eng", "--psm", "11"}, {{{"OMP_THREAD_LIMIT", "1"}}, std::nullopt});
    ASSERT_EQ(read.status, 0) << read.err;
    for (const char* word : {"CONCESIONARIO", "COMPRAR", "COCHE", "DINERO", "PRECIO"})
        EXPECT_TRUE(contains(read.out, word)) << word << " not read in:\n" << read.out;
}

}  // namespace garagelotroom
}  // namespace sorvanne::test

/*
 * Runs the built program headless on sample data and judges its car by what the run leaves behind:
 * exit status, console text and screenshots. One test compares a picture with the car against one
 * without it; the other two let the car drive itself and read speed and distance from the summary
 * line. The data folder picks the driving model, since the one without physics falls back to
 * arcade driving.
 */
#include "platform/image/PNG.h"
#include "support/RunProgram.h"
#include "support/TempFolder.h"

#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <regex>

namespace sorvanne::test {
namespace {

const std::string kNoPhysics = std::string(SORVANNE_SAMPLE_DIR) + "/variants/no-physics/SLUS-24680";

std::optional<platform::Image> readPNG(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    return platform::PNG::decode(bytes);
}

TEST(Drive, CarWithoutPhysicsStandsInThePictureAndSaysSo) {
    TempFolder t;
    // 320×180: at 160×90 the car changes only a dozen pixels.
    const std::vector<std::string> shot = {"--data", kNoPhysics, "--size", "320x180", "--frames", "0"};
    // Both runs share every argument but the car and the output name, so a pixel that differs can
    // be put down to the car.
    auto with = shot;
    with.insert(with.end(), {"--car", "--screenshot", (t / "car.png").string()});
    auto without = shot;
    without.insert(without.end(), {"--screenshot", (t / "city.png").string()});
    const ProgramResult car = runSorvanne(with, {{{"SORVANNE_DEBUG_CAR", "1"}}, std::nullopt});
    ASSERT_EQ(car.status, 0) << car.err;
    EXPECT_NE(car.err.find("coche: sin physics.json para BMWM3GTRE46: conducción arcade"), std::string::npos) << car.err;
    EXPECT_NE(car.out.find("tramo pieza"), std::string::npos);
    ASSERT_EQ(runSorvanne(without).status, 0);

    const auto a = readPNG(t / "car.png"), b = readPNG(t / "city.png");
    ASSERT_TRUE(a && b);
    int differing = 0;
    // Steps one RGBA pixel at a time and compares red alone: 100 against 108 is let pass, 100
    // against 109 counts. The index runs over the first picture, so both must have the same size.
    for (size_t i = 0; i < a->rgba.size(); i += 4)
        if (std::abs(int(a->rgba[i]) - int(b->rgba[i])) > 8) ++differing;
    EXPECT_GT(differing, 20) << "the car changes the picture";
}

TEST(Drive, AutodriveMovesTheCar) {
    TempFolder t;
    const ProgramResult r = runSorvanne({"--data", kNoPhysics, "--car", "--autodrive", "2", "--size", "160x90",
                                         "--screenshot", (t / "drive.png").string()});
    ASSERT_EQ(r.status, 0) << r.err;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(r.out, m, std::regex("Conducción 2\\.0 s: (\\d+) km/h · recorrido ([0-9.]+) m")))
        << r.out;
    EXPECT_GT(std::stoi(m[1]), 0);
    EXPECT_GT(std::stod(m[2]), 1.0);
    EXPECT_NE(r.out.find("en el suelo: sí"), std::string::npos);
}

TEST(Drive, AutodriveRunsThePhysicsCar) {
    TempFolder t;
    const std::string data = std::string(SORVANNE_SAMPLE_DIR) + "/map-data/SLUS-24680";
    const ProgramResult r = runSorvanne({"--data", data, "--car", "--autodrive", "4", "--size", "160x90",
                                         "--screenshot", (t / "drive.png").string()});
    ASSERT_EQ(r.status, 0) << r.err;
    // Without this check an arcade fallback could reach the figures below and pass for the physics
    // car.
    EXPECT_EQ(r.err.find("conducción arcade"), std::string::npos) << r.err;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(r.out, m, std::regex("Conducción 4\\.0 s: (\\d+) km/h · recorrido ([0-9.]+) m")))
        << r.out;
    // Two seconds of full throttle, then full left lock into the park beside the start: the car
    // keeps its pace through the turn, on its wheels.
    EXPECT_GT(std::stoi(m[1]), 20);
    // 15 m in 4 s is a mean of 3.75 m/s, or 13.5 km/h.
    EXPECT_GT(std::stod(m[2]), 15.0);
    EXPECT_NE(r.out.find("en el suelo: sí"), std::string::npos);
}

}  // namespace
}  // namespace sorvanne::test

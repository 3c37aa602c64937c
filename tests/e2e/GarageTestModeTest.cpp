#include "support/RunProgram.h"
#include "support/SampleRun.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace sorvanne::test {
namespace garagetestmode {

namespace fs = std::filesystem;

const std::string kGarageMods = std::string(SORVANNE_SAMPLE_DIR) + "/variants/garage-mods";

// A run with a user folder of its own, working in it, on a small picture.
ProgramResult runGarage(const TempFolder& home, std::vector<std::string> args,
                        std::optional<std::string> mods = std::nullopt, const std::string& data = kMapData) {
    args.insert(args.begin(), {"--data", data, "--size", "320x240"});
    RunSettings settings;
    settings.env = {{"HOME", home.path().string()},
                    {"XDG_DATA_HOME", (home / "data").string()},
                    {"SORVANNE_MODS", mods}};
    settings.workingDirectory = home.path().string();
    return runSorvanne(args, settings);
}

// The lines of `text` that start with `prefix`, each with its line feed.
std::string linesStarting(const std::string& text, const std::string& prefix) {
    std::istringstream in(text);
    std::string line, kept;
    while (std::getline(in, line))
        if (line.rfind(prefix, 0) == 0) kept += line + "\n";
    return kept;
}

std::string garageFixture(const std::string& name) {
    std::ifstream in(std::string(SORVANNE_SOURCE_DIR) + "/tests/e2e/" + name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(GarageTestMode, ListPlacesEveryGarageInFileOrder) {
    TempFolder home;
    const ProgramResult r = runGarage(home, {"--garage-test", "X", "--garage-mode", "list"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(linesStarting(r.out, "garaje "), garageFixture("garage-list.txt")) << r.out;
    EXPECT_FALSE(contains(r.out, "Captura")) << r.out;
}

// How much redder than blue the picture is, on average.
double warmth(const platform::Image& picture) {
    double sum = 0;
    for (size_t i = 0; i + 3 < picture.rgba.size(); i += 4) sum += double(picture.rgba[i]) - picture.rgba[i + 2];
    return sum / double(picture.rgba.size() / 4);
}

TEST(GarageTestMode, AModsInteriorIsPlacedAndItsTintShowsInTheParkedPicture) {
    TempFolder home;
    const ProgramResult list = runGarage(home, {"--garage-test", "X", "--garage-mode", "list"}, kGarageMods);
    ASSERT_EQ(list.status, 0) << list.err;
    EXPECT_TRUE(contains(list.out, "garaje SAFEHOUSE_01 (muestra): interior CUSTOMIZATION_SHOP · GARAJE_CASA ·")) << list.out;

    const ProgramResult plain = runGarage(
        home, {"--garage-test", "SAFEHOUSE_01", "--garage-mode", "inside", "--screenshot", (home / "plain.png").string()});
    const ProgramResult modded =
        runGarage(home, {"--garage-test", "SAFEHOUSE_01", "--garage-mode", "inside", "--screenshot",
                         (home / "mod.png").string()},
                  kGarageMods);
    ASSERT_EQ(plain.status, 0) << plain.err;
    ASSERT_EQ(modded.status, 0) << modded.err;
    const auto before = readPicture(home / "plain-3-aparcado.png"), after = readPicture(home / "mod-3-aparcado.png");
    ASSERT_TRUE(before && after);
    EXPECT_GT(warmth(*after), warmth(*before) + 20) << "the orange tint";
}

// The sample's interiors are closed rooms, whose front wall stops the car in the doorway: the
// drive is checked as far as the door.
TEST(GarageTestMode, TheAutopilotOpensTheDoorAndEveryCaptureOfTheDriveIsTaken) {
    TempFolder home;
    const fs::path shot = home / "out" / "g.png";
    fs::create_directories(shot.parent_path());
    const ProgramResult r = runGarage(home, {"--garage-test", "SAFEHOUSE_01", "--screenshot", shot.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(contains(r.out, "garaje SAFEHOUSE_01: closed → opening\n")) << r.out;
    EXPECT_TRUE(contains(r.out, "Fase final: ")) << r.out;
    EXPECT_TRUE(contains(r.out, " · cámara FECameraAngle(orbitV: ")) << r.out;
    EXPECT_TRUE(contains(r.out, "Captura: " + (shot.parent_path() / "g-1-fuera.png").string() + "\n")) << r.out;
    const auto outside = readPicture(shot.parent_path() / "g-1-fuera.png");
    ASSERT_TRUE(outside);
    EXPECT_EQ(outside->width, 320);
    EXPECT_EQ(outside->height, 240);
    EXPECT_TRUE(fs::exists(shot.parent_path() / "g-3-aparcado.png"));
    EXPECT_FALSE(fs::exists(home / "data/Sorvanne/garage.json"));
    EXPECT_FALSE(fs::exists(home / "data/Sorvanne/save.json"));
}

TEST(GarageTestMode, InsideStartsOnTheSpotParksAndTakesOnlyTheLastCapture) {
    TempFolder home;
    const fs::path shot = home / "g.png";
    const ProgramResult r =
        runGarage(home, {"--garage-test", "CARLOT_01", "--garage-mode", "inside", "--screenshot", shot.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(linesStarting(r.out, "garaje CARLOT_01: "),
              "garaje CARLOT_01: closed → inside\n"
              "garaje CARLOT_01: inside → parked\n"
              "garaje CARLOT_01: parked → menu\n")
        << r.out << "parked, the car lot's menu opens";
    EXPECT_TRUE(contains(r.out, "Fase final: menu · cámara FECameraAngle(")) << r.out;
    EXPECT_FALSE(contains(r.out, "Aparcado en")) << r.out;
    EXPECT_TRUE(fs::exists(home / "g-3-aparcado.png"));
    EXPECT_FALSE(fs::exists(home / "g-1-fuera.png"));
    EXPECT_FALSE(fs::exists(home / "g-2-dentro.png"));
}

TEST(GarageTestMode, AnUnknownZoneOrAFolderWithoutGaragesEndsWithStatus1) {
    TempFolder home;
    const ProgramResult unknown = runGarage(home, {"--garage-test", "ATICO", "--garage-mode", "inside"});
    EXPECT_EQ(unknown.status, 1);
    EXPECT_TRUE(contains(unknown.err, "No existe la zona «ATICO»\n")) << unknown.err;

    TempFolder bare;
    for (const auto& entry : fs::directory_iterator(kMapData))
        if (entry.path().filename() != "garages.json")
            fs::create_symlink(entry.path(), bare / entry.path().filename().string());
    const ProgramResult none = runGarage(home, {"--garage-test", "SAFEHOUSE_01"}, std::nullopt, bare.path().string());
    EXPECT_EQ(none.status, 1);
    EXPECT_TRUE(contains(none.err, "garajes: falta garages.json o interiors/\n")) << none.err;
}

}  // namespace garagetestmode
}  // namespace sorvanne::test

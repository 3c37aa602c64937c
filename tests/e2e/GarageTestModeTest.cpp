#include "support/RunProgram.h"
#include "support/SampleRun.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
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
    args.insert(args.begin(), {"--data", data, "--size", "160x120"});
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

// The autopilot drives through the door onto the spot and comes to rest there. The phase machine
// parks the car only while it stands within 4 m of the spot, in the room, so the phase lines say
// where the car ended up.
TEST(GarageTestMode, TheAutopilotParksInTheRoomAndEveryCaptureOfTheDriveIsTaken) {
    TempFolder home;
    const fs::path shot = home / "out" / "g.png";
    fs::create_directories(shot.parent_path());
    const ProgramResult r = runGarage(home, {"--garage-test", "SAFEHOUSE_01", "--screenshot", shot.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(linesStarting(r.out, "garaje SAFEHOUSE_01: "),
              "garaje SAFEHOUSE_01: closed → opening\n"
              "garaje SAFEHOUSE_01: opening → inside\n"
              "garaje SAFEHOUSE_01: inside → parked\n"
              "garaje SAFEHOUSE_01: parked → menu\n")
        << r.out << "parked, the safehouse's menu opens";
    // Parked well before the drive gives up at 40 s, and before the final line.
    const std::string parked = linesStarting(r.out, "Aparcado en ");
    int seconds = -1;
    ASSERT_EQ(std::sscanf(parked.c_str(), "Aparcado en %d s\n", &seconds), 1) << r.out;
    EXPECT_LT(seconds, 20) << parked;
    EXPECT_LT(r.out.find(parked), r.out.find("Fase final: ")) << r.out;
    // The camera has glided to the safehouse menu's view of the car.
    EXPECT_TRUE(contains(r.out, "Fase final: menu · cámara FECameraAngle(orbitV: 99.0, orbitH: 200.0, radius: 6.0, "))
        << r.out;

    const fs::path folder = shot.parent_path();
    EXPECT_EQ(linesStarting(r.out, "Captura: "), "Captura: " + (folder / "g-1-fuera.png").string() + "\n" +
                                                     "Captura: " + (folder / "g-2-dentro.png").string() + "\n" +
                                                     "Captura: " + (folder / "g-3-aparcado.png").string() + "\n");
    for (const char* name : {"g-1-fuera.png", "g-2-dentro.png", "g-3-aparcado.png"}) {
        const auto picture = readPicture(folder / name);
        ASSERT_TRUE(picture) << name;
        EXPECT_EQ(picture->width, 160) << name;
        EXPECT_EQ(picture->height, 120) << name;
        // The car below the middle and the room beyond it, never a wall right before the camera.
        EXPECT_GT(variation(*picture, 0.35, 0.45, 0.3, 0.35), 12) << name << ": the car";
        EXPECT_GT(variation(*picture, 0.3, 0.15, 0.4, 0.3), 12) << name << ": what lies beyond it";
    }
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
    // The lot's first car has driven in, begun as the menu opened, when the camera still stood
    // where the chase camera had been: it comes back there (the chase's field of view and
    // damping), over the 1.1 s of its way back.
    const size_t camera = r.out.find("Fase final: menu · cámara FECameraAngle(");
    ASSERT_NE(camera, std::string::npos) << r.out;
    const std::string pose = r.out.substr(camera, r.out.find('\n', camera) - camera);
    EXPECT_TRUE(contains(pose, ", roll: 0.0, fov: 70.0, ")) << pose;
    EXPECT_TRUE(pose.ends_with(", animSpeed: 1.1, damping: 8.0, periods: 1)")) << pose;
    EXPECT_FALSE(contains(r.out, "Aparcado en")) << r.out;
    EXPECT_TRUE(fs::exists(home / "g-3-aparcado.png"));
    EXPECT_FALSE(fs::exists(home / "g-1-fuera.png"));
    EXPECT_FALSE(fs::exists(home / "g-2-dentro.png"));
}

// A capture whose folder is a file fails the run at once, in each garage mode that captures.
TEST(GarageTestMode, ACaptureThatCannotBeWrittenEndsWithStatus1) {
    TempFolder home;
    home.write("file", "");
    const std::string shot = (home / "file" / "g.png").string();
    const struct {
        std::vector<std::string> args;
        std::string first;
    } cases[] = {
        {{"--garage-test", "SAFEHOUSE_01", "--garage-mode", "inside"}, "g-3-aparcado.png"},
        {{"--garage-test", "SAFEHOUSE_01"}, "g-1-fuera.png"},
        {{"--garage-swap-test", "SAFEHOUSE_01"}, "g-swap-0-antes.png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.first);
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--screenshot", shot});
        const ProgramResult r = runGarage(home, args);
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_TRUE(contains(r.err, "no se pudo escribir " + (home / "file" / c.first).string())) << r.err;
        EXPECT_FALSE(contains(r.out, "Captura: ")) << r.out;
    }
}

TEST(GarageTestMode, AnUnknownZoneOrAFolderWithoutGaragesEndsWithStatus1) {
    TempFolder home;
    const ProgramResult unknown = runGarage(home, {"--garage-test", "ATICO", "--garage-mode", "inside"});
    EXPECT_EQ(unknown.status, 1);
    EXPECT_TRUE(contains(unknown.err, "No existe la zona «ATICO»\n--garage-test: valor no válido «ATICO»; hay ")) << unknown.err;
    EXPECT_TRUE(contains(unknown.err, "SAFEHOUSE_01")) << unknown.err;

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

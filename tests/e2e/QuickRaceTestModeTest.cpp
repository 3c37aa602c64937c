#include "support/RunProgram.h"
#include "support/SampleRun.h"
#include "support/TempFolder.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace sorvanne::test {
namespace quickrace_test_mode_test {

namespace fs = std::filesystem;

TEST(QuickRaceTestMode, TheWalkReachesTheRaceAndKeepsTheChosenCar) {
    TempFolder t;
    RunSettings settings;
    settings.env = {{"SDL_AUDIODRIVER", "dummy"}, {"XDG_DATA_HOME", (t / "user").string()}};
    const ProgramResult r = runSorvanne(
        {"--data", kMapData, "--quickrace-test", "--size", "320x240", "--screenshot", (t / "qr.png").string()}, settings);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    for (const char* line : {"\n1 · menu · MainMenu_Sub · -\n", "\n4b · menu · Track_Options · QRTrackOptions\n",
                             "\n6.1 · menu · Car_Select · QRCarSelect\n", "\n7 · game ·  · - · sesión ",
                             "\nCarrera rápida: recorrido completo hasta la salida\n"})
        EXPECT_TRUE(contains(r.out, line)) << line << "\n" << r.out;
    for (const char* shot : {"1-menu", "3-pista", "4-opciones", "6-coche1", "7-carrera", "8-carrera"})
        EXPECT_TRUE(fs::exists(t / (std::string("qr-") + shot + ".png"))) << shot;
    std::ifstream in(t / "user/Sorvanne/settings.json");
    const nlohmann::json stored = nlohmann::json::parse(in, nullptr, false);
    ASSERT_TRUE(stored.contains("quickRace")) << stored.dump();
    EXPECT_EQ(stored["quickRace"]["cars"].size(), 1u);
}

TEST(QuickRaceTestMode, WithoutRacesNoRaceIsReached) {
    TempFolder t;
    fs::copy(kMapData, t / "data", fs::copy_options::recursive);
    for (const auto& entry : fs::recursive_directory_iterator(t / "data"))
        if (entry.path().filename() == "races.json") fs::remove(entry.path());
    RunSettings settings;
    settings.env = {{"SDL_AUDIODRIVER", "dummy"}};
    const ProgramResult r = runSorvanne({"--data", (t / "data").string(), "--quickrace-test", "--size", "64x48",
                                         "--screenshot", (t / "qr.png").string()},
                                        settings);
    EXPECT_EQ(r.status, 2) << r.out << r.err;
    EXPECT_TRUE(contains(r.out, "\nCarrera rápida: NO llegó a la carrera\n")) << r.out;
}

}  // namespace quickrace_test_mode_test
}  // namespace sorvanne::test

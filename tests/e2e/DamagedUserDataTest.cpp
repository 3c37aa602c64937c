// The player's own files written by a later version, met by the runs that read and write them:
// each says once what this build does not understand (the settings keep it, the save and the
// tunes leave it out of their next write) and ends with its exit status.
#include "platform/window/VirtualDisplay.h"
#include "support/DamagedFiles.h"
#include "support/TempFolder.h"
#include "support/UserRun.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace sorvanne::test {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

size_t timesSaid(const std::string& err, const std::string& line) {
    size_t told = 0;
    for (size_t at = err.find(line); at != std::string::npos; at = err.find(line, at + 1)) ++told;
    return told;
}

// A career in bin 12 whose rival's movie is not yet seen: continuing it saves it at once.
Json careerInBin12(int version) {
    return {{"bestTimes", Json::object()}, {"bossRacesWon", Json::array()}, {"bounty", 900},
            {"cars", {"M3GTRCAREERSTART"}}, {"cash", 12345}, {"challengesDone", Json::array()},
            {"currentBin", 12}, {"currentCar", "M3GTRCAREERSTART"}, {"lastSaved", "2026-01-01T00:00:00Z"},
            {"milestonesDone", Json::array()}, {"racesWon", {"SPRINT_AVENIDA"}}, {"rivalsDefeated", {15, 14, 13}},
            {"version", version}, {"garageSlots", {{"norte", 2}}}, {"crew", {"Ana", "Iker"}}};
}

// The career runs only in the windowed game: on a private X server, three seconds.
TEST(DamagedData, TheCareerTellsWhatItDoesNotUnderstandInTheSaveAndTheTunes) {
    const std::unique_ptr<VirtualDisplay> display = VirtualDisplay::start(320, 180);
    if (!display) GTEST_SKIP() << "Xvfb no está instalado";
    const std::string later = careerInBin12(7).dump(2), current = careerInBin12(1).dump(2);
    const std::string tunes = R"({"cars": {"M3GTRCAREERSTART": {"kit": 0, "neon": "azul"}}, "version": 2})";
    struct Case {
        const char* name;
        std::string save, garage;
        std::string told;  // @ stands for the user folder
        bool saveKeptAsItIs;
    };
    const Case cases[] = {
        {"a save of version 7", later, "",
         "Partida: @/save.json es de la versión 7, posterior a la de este programa (1); se juega sin guardarla y el "
         "archivo queda como está (una carrera nueva lo guardará aparte como @/save.json.bad)\n",
         true},
        {"a save of this version with keys of a later one", current, "",
         "Partida: @/save.json tiene claves que este programa no conoce («crew», «garageSlots»); se ignoran y no "
         "se escriben al guardar\n",
         false},
        {"tunes with keys of a later version", current, tunes,
         "@/garage.json tiene claves que este programa no conoce («version», «cars.M3GTRCAREERSTART.neon»); se "
         "ignoran y no se escriben al guardar\n",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TempFolder home;
        const fs::path user = home / "xdg/Sorvanne";
        fs::create_directories(user);
        writeText(user / "save.json", c.save);
        if (!c.garage.empty()) writeText(user / "garage.json", c.garage);
        const ProgramResult r =
            runWithin30s(home, {"--data", kSample.string(), "--career", "--quit-after", "3"},
                         {{"DISPLAY", display->name()}, {"SORVANNE_NO_ALERT", "1"}, {"NO_AT_BRIDGE", "1"}});
        expectEndedWithStatus(r);
        EXPECT_EQ(r.status, 0) << r.err;
        std::string told = c.told;
        for (size_t at; (at = told.find('@')) != std::string::npos;) told.replace(at, 1, user.string());
        EXPECT_EQ(timesSaid(r.err, told), 1u) << r.err;
        if (!c.garage.empty()) {
            EXPECT_EQ(contentsOf(user / "garage.json"), c.garage) << "no tune changed, nothing written";
        }
        if (c.saveKeptAsItIs) {
            EXPECT_EQ(contentsOf(user / "save.json"), c.save);
            EXPECT_FALSE(fs::exists(user / "save.json.bad"));
            continue;
        }
        const Json saved = Json::parse(contentsOf(user / "save.json"));
        EXPECT_EQ(saved["moviesSeen"], Json::array({"BLACKLIST_12"})) << "the career saved";
        EXPECT_FALSE(saved.contains("garageSlots"));
        EXPECT_FALSE(saved.contains("crew"));
    }
}

TEST(DamagedData, AQuickRaceKeepsTheSettingsALaterVersionWrote) {
    const TempFolder home;
    const fs::path file = home / "xdg/Sorvanne/settings.json";
    fs::create_directories(file.parent_path());
    // Numbers past 64 bits, which the game's own reader would hold as doubles.
    const std::string voiceChat =
        R"("voiceChat": {"on": true, "serie": 123456789012345678901234567890, "desde": -9223372036854775809})";
    writeText(file, "{" + voiceChat + R"(, "quickRace": {"laps": 2, "ghost": {"best": 61.5}}})");
    const ProgramResult r = runWithin30s(home, {"--data", kSample.string(), "--quickrace-test", "--size", "64x48",
                                                "--screenshot", (home / "qr.png").string()});
    expectEndedWithStatus(r);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(timesSaid(r.err, file.string() + " tiene claves que este programa no conoce («voiceChat»); se conservan "
                                               "tal cual al guardar\n"),
              1u)
        << r.err;
    EXPECT_NE(contentsOf(file).find("\n  " + voiceChat + "\n}"), std::string::npos) << "as it was written";
    const Json saved = Json::parse(contentsOf(file));
    // The quick race's own key is its record as it ran, in place of what was there.
    EXPECT_TRUE(saved["quickRace"].contains("mode")) << "the quick race saved its own";
    EXPECT_FALSE(saved["quickRace"].contains("ghost"));
    EXPECT_FALSE(fs::exists(file.string() + ".bad"));
}

}  // namespace
}  // namespace sorvanne::test

// One copy of the sample folder carrying, in several files at once, values its readers must take as
// written at their far ends: a negative lap count, more than seven opponents, a stray segment index,
// a profile without lanes, a heat-table name without its level, a short gear-efficiency table. The
// game's windowless modes run on it as on the sample: the race is raced, traffic and police drive,
// and nothing reports a file as unusable.
#include "support/DamagedFiles.h"
#include "support/RunProgram.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace sorvanne::test {
namespace allowed_extremes_test {

namespace fs = std::filesystem;
using Json = nlohmann::json;

Json readJson(const fs::path& file) { return Json::parse(std::ifstream(file)); }
void writeJson(const fs::path& file, const Json& value) { writeText(file, value.dump()); }

// The sample with the allowed extremes written into it.
fs::path extremesCopy(const TempFolder& t) {
    return damagedCopy(t, [](const fs::path& root) {
        Json races = readJson(root / "races.json");
        for (Json& event : races["events"]) {
            if (event["id"] != "CIRCUITO_RAPIDO") continue;
            event["laps"] = -3;            // at least one lap is run
            event["knockoutsPerLap"] = -1;
            const Json first = event["opponents"][0];
            while (event["opponents"].size() < 9) event["opponents"].push_back(first);  // all of them race
            event["timeLimit"] = 1e30;
        }
        writeJson(root / "races.json", races);

        Json roads = readJson(root / "roads.json");
        roads["nodes"][0]["segments"].push_back(99999);  // no such segment: passed by
        roads["profiles"][3]["lanes"] = Json::array();   // a node of this profile has no lanes
        roads["profiles"][0]["lanes"][0]["width"] = 250.0;
        writeJson(root / "roads.json", roads);

        Json ai = readJson(root / "ai.json");
        ai["heatTable"].insert(ai["heatTable"].begin() + 1, "sin_nivel");  // skipped: later levels move down
        writeJson(root / "ai.json", ai);

        Json physics = readJson(root / "physics.json");
        for (auto& [key, vehicle] : physics["vehicles"].items())
            if (vehicle.contains("transmission") && vehicle["transmission"].contains("GEAR_EFFICIENCY"))
                vehicle["transmission"]["GEAR_EFFICIENCY"] = Json::array({0.8, 1.0});  // later gears use 1
        writeJson(root / "physics.json", physics);
    });
}

TEST(AllowedExtremes, TheGameRunsOnValuesItsReadersTakeAsWritten) {
    const TempFolder t;
    const fs::path root = extremesCopy(t);
    const struct {
        const char* name;
        std::vector<std::string> mode;
        std::vector<int> statuses;
        std::vector<std::string> says;
    } runs[] = {
        {"carrera", {"--race-test", "CIRCUITO_RAPIDO", "--autodrive", "--seconds", "6", "--no-ui", "--size", "64x48"}, {0, 2},
         {"(CIRCUITO_RAPIDO): 10 corredores", "Rendimiento"}},
        {"tráfico", {"--traffic-test", "6", "--size", "64x48"}, {0},
         {"IA: 148 segmentos · 2 patrones de tráfico · 5 niveles de calor", "Tráfico: "}},
        {"física", {"--physics-test", "RX8"}, {0}, {"RX8 · 1320.0 kg", "punta "}},
    };
    for (const auto& run : runs) {
        SCOPED_TRACE(run.name);
        const ProgramResult r = runOnCopy(t, root, run.mode, {{"SDL_AUDIODRIVER", "dummy"}});
        if (r.err.find("sin GPU Vulkan") != std::string::npos) GTEST_SKIP() << "no hay GPU Vulkan";
        EXPECT_NE(std::find(run.statuses.begin(), run.statuses.end(), r.status), run.statuses.end())
            << r.status << "\n" << r.out << r.err;
        for (const std::string& line : run.says) EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
        const std::string all = r.out + r.err;
        for (const char* file : {"races.json", "roads.json", "ai.json", "physics.json"})
            for (const char* refused : {"no se pudo leer", "inutiliz", "no disponible", "arcade"})
                EXPECT_EQ(all.find(std::string(file) + ": " + refused), std::string::npos) << file << " " << refused
                                                                                          << "\n" << all;
        EXPECT_EQ(all.find("arcade"), std::string::npos) << "a short gear table keeps the car's physics\n" << all;
    }
}

}  // namespace allowed_extremes_test
}  // namespace sorvanne::test

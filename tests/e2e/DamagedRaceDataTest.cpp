// races.json of the sample folder with extreme values: every race mode that meets them runs them as
// written, says in one line naming the file and the event what a bound leaves out, and ends with
// its status within 30 s and a gigabyte of memory, never a signal or a hang.
#include "support/DamagedFiles.h"
#include "support/RunProgram.h"
#include "support/SampleRun.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace sorvanne::test {
namespace damaged_race_data_test {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// `timeout` says so with this status when a run outlives its time.
constexpr int kTimedOut = 124;

// The program on `root`, ended after 30 s and refused any data memory (heap and private mappings)
// past 1 GiB. The address space is left free: the software GPU reserves far more than it uses.
ProgramResult runBounded(const TempFolder& t, const fs::path& root, const std::vector<std::string>& mode) {
    std::vector<std::string> args = {"/usr/bin/prlimit", "--data=1073741824", "--", "/usr/bin/timeout", "30",
                                     SORVANNE_BINARY,    "--data",            root.string()};
    args.insert(args.end(), mode.begin(), mode.end());
    RunSettings settings;
    settings.env = {{"HOME", t.path().string()},
                    {"XDG_DATA_HOME", (t / "xdg").string()},
                    {"XDG_CACHE_HOME", std::string(SORVANNE_SAMPLE_DIR) + "/test-cache"},
                    {"SDL_AUDIODRIVER", "dummy"}};
    return runProgram(args, settings);
}

// The index of the event `id` in the file.
size_t indexOf(const Json& races, const std::string& id) {
    for (size_t i = 0; i < races["events"].size(); ++i)
        if (races["events"][i]["id"] == id) return i;
    ADD_FAILURE() << "no event " << id;
    return 0;
}

struct Case {
    std::string name;
    std::function<void(Json& races)> damage;
    std::vector<std::string> mode;
    std::vector<std::string> says;  // each in the run's output; @ stands for "<races.json>: events["
};

// Each case on its own damaged copy of the sample folder.
void expectEachSays(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder t;
        const fs::path root = damagedCopy(t, [&](const fs::path& folder) {
            Json races = Json::parse(std::ifstream(folder / "races.json"));
            c.damage(races);
            writeText(folder / "races.json", races.dump());
        });
        const ProgramResult r = runBounded(t, root, c.mode);
        if (r.err.find("sin GPU Vulkan") != std::string::npos) GTEST_SKIP() << "no hay GPU Vulkan";
        EXPECT_NE(r.status, kTimedOut) << "still running after 30 s";
        EXPECT_GE(r.status, 0) << "ended by a signal\n" << r.err;
        EXPECT_LT(r.status, 128) << r.err;
        const std::string all = r.out + r.err;
        for (std::string line : c.says) {
            if (const size_t at = line.find('@'); at != std::string::npos)
                line.replace(at, 1, (root / "races.json").string() + ": events[");
            EXPECT_NE(all.find(line), std::string::npos) << line << "\n" << all;
        }
    }
}

const std::string kPrologue = "PROLOGO_16.1.0";
const std::vector<std::string> kRaceTest = {"--race-test", "16.1.0", "--autodrive", "--size", "64x48", "--seconds", "3"};

TEST(DamagedData, ARollingStartAtAnyFiniteSpeedStartsAtItAndTheRaceRuns) {
    const auto rolling = [](double mph) {
        return [mph](Json& races) {
            Json& event = races["events"][indexOf(races, kPrologue)];
            event["rollingStart"] = true;
            event["initialSpeed"] = mph;
        };
    };
    const std::vector<std::string> split = {"--split-test", "1", "--race", "16.1.0", "--size", "64x48", "--seconds", "3"};
    expectEachSays({
        {"1e6 mph, race test", rolling(1e6), kRaceTest, {"\nRendimiento "}},
        {"1e12 mph, race test", rolling(1e12), kRaceTest, {"\nRendimiento "}},
        {"1e20 mph, race test", rolling(1e20), kRaceTest, {"\nRendimiento "}},
        {"3e38 mph, race test", rolling(3e38), kRaceTest, {"\nRendimiento "}},
        {"1e6 mph, split screen", rolling(1e6), split, {"\nRendimiento "}},
    });
}

TEST(DamagedData, ACircuitOfAThousandLapsOfTwentyThousandCheckpointsRunsWhatTheRouteLaysOut) {
    const std::string circuit = "CIRCUITO_RAPIDO";
    // The lap's own gates over and over: a 0.7 MB file.
    const auto huge = [circuit](Json& races) {
        Json& event = races["events"][indexOf(races, circuit)];
        const Json lap = event["checkpoints"];
        Json many = Json::array();
        for (size_t k = 0; many.size() < 20000; ++k) many.push_back(lap[k % lap.size()]);
        event["checkpoints"] = many;
        event["laps"] = 1000;
    };
    const std::string at =
        std::to_string(indexOf(Json::parse(std::ifstream(kSample / "races.json")), circuit)) + "] «" + circuit + "»";
    // Every checkpoint is read; the route lays out one lap of as many gates as it holds.
    const std::vector<std::string> raced = {
        "@" + at + ": 1000 vueltas de 20001 puertas pasan de lo que traza la ruta: se corren 1",
        "@" + at + ": la ruta traza 10000 de las 20001 puertas; las demás se miden al final de la ruta",
        "\nRendimiento "};
    expectEachSays({
        {"race test", huge, {"--race-test", "15.1.1", "--autodrive", "--size", "64x48", "--seconds", "3"}, raced},
        {"route audit", huge, {"--race-audit"}, {"\nRutas: "}},
    });
}

TEST(DamagedData, TwoEventsClaimingOneKeyAreToldAndTheLookupKeepsItsRule) {
    const std::vector<std::string> sprint = {"--race-test", "1.1.1", "--autodrive", "--size", "64x48", "--seconds", "1"};
    const Json sample = Json::parse(std::ifstream(kSample / "races.json"));
    const size_t first = indexOf(sample, "SPRINT_AVENIDA"), other = indexOf(sample, "CIRCUITO_RAPIDO");
    const std::string firstAt = std::to_string(first) + "] «SPRINT_AVENIDA»";
    expectEachSays({
        // A later id takes the key over.
        {"a second SPRINT_AVENIDA id",
         [other](Json& races) { races["events"][other]["id"] = "SPRINT_AVENIDA"; },
         {"--race-test", "SPRINT_AVENIDA", "--autodrive", "--size", "64x48", "--seconds", "1"},
         {"@" + std::to_string(other) + "] «SPRINT_AVENIDA» repite el id de events[" + firstAt +
              ": la clave «SPRINT_AVENIDA» lleva a la última",
          "\nCarrera 15.1.1 (SPRINT_AVENIDA): "}},
        // An eventId only fills a free key: the first keeps it.
        {"a second 1.1.1 eventId",
         [other](Json& races) { races["events"][other]["eventId"] = "1.1.1"; },
         sprint,
         {"@" + std::to_string(other) + "] «CIRCUITO_RAPIDO».eventId «1.1.1» ya es clave de events[" + firstAt +
              ": se queda con esa",
          "\nCarrera 1.1.1 (SPRINT_AVENIDA): "}},
    });
}

// Each opponent of a missing preset is told with what came of it: a fallback car it races, or none
// after the list's draws, and then it stays out; the grid holds the player and those that race.
TEST(DamagedData, OpponentsWhosePresetDoesNotExistAreToldAndRaceAFallbackCarOrStayOut) {
    const Json sample = Json::parse(std::ifstream(kSample / "races.json"));
    const std::string opponents = ": events[" + std::to_string(indexOf(sample, kPrologue)) + "] «" + kPrologue +
                                  "».opponents[";
    for (const int count : {7, 12}) {
        SCOPED_TRACE(std::to_string(count) + " opponents of a missing preset");
        TempFolder t;
        const fs::path root = damagedCopy(t, [&](const fs::path& folder) {
            Json races = Json::parse(std::ifstream(folder / "races.json"));
            Json& event = races["events"][indexOf(races, kPrologue)];
            event["opponents"] = Json::array();
            for (int k = 0; k < count; ++k)
                event["opponents"].push_back({{"name", "FANTASMA_" + std::to_string(k)}, {"preset", "NO_EXISTE"}});
            writeText(folder / "races.json", races.dump());
        });
        const ProgramResult r = runBounded(t, root, kRaceTest);
        if (r.err.find("sin GPU Vulkan") != std::string::npos) GTEST_SKIP() << "no hay GPU Vulkan";
        EXPECT_GE(r.status, 0) << r.err;
        EXPECT_LT(r.status, 128) << r.err;
        const std::string all = r.out + r.err;
        int racing = 0;
        for (int k = 0; k < count; ++k) {
            const std::string told = (root / "races.json").string() + opponents + std::to_string(k) + "] «FANTASMA_" +
                                     std::to_string(k) + "»: no existe el preset «NO_EXISTE»; ";
            const bool races = contains(all, told + "corre con ");
            racing += races;
            EXPECT_TRUE(races || contains(all, told + "ningún coche de reserva en 10 intentos: se queda fuera\n"))
                << k << "\n" << all;
        }
        EXPECT_GT(racing, 0) << all;
        EXPECT_TRUE(contains(all, "\nCarrera 16.1.0 (" + kPrologue + "): " + std::to_string(racing + 1) + " corredores"))
            << all;
    }
}

}  // namespace damaged_race_data_test
}  // namespace sorvanne::test

#include "support/RunProgram.h"
#include "support/SampleRun.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

namespace sorvanne::test {
namespace fxTestMode {

namespace fs = std::filesystem;

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// A data folder of an empty world and, when given, this effects.json.
fs::path folderWith(const TempFolder& t, const std::optional<nlohmann::json>& effects) {
    t.write("data/world.json", R"({"disc":"X","tiles":[]})");
    if (effects) t.write("data/effects.json", effects->dump());
    return t / "data";
}

TEST(FxTestMode, StatsCountsTheSampleLibraryAndStepsItsFiveGroups) {
    const ProgramResult r = runSorvanne({"--data", kMapData, "--fx-test", "stats"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::vector<std::string> lines = linesOf(r.out);
    ASSERT_EQ(lines.size(), 7u) << r.out;
    EXPECT_EQ(lines[0].rfind("efectos: 8 emisores, 7 grupos, 2 en el mundo, 0 destellos, 3 capas de parámetros (", 0), 0u)
        << lines[0];
    EXPECT_EQ(lines[1], "emisores 8 · curvas singulares 2 · tamaños negativos en algún punto 1");
    // 120 particles a second for 2 s, none old enough to die.
    EXPECT_EQ(lines[2], "fxenv_fog_fe1: 240 partículas tras 2 s");
    const char* const rest[] = {"fxtd_sk_asphalt", "fxcar_nos", "fxenv_small_steam2", "fxcar_impactl"};
    for (size_t i = 0; i < std::size(rest); ++i) {
        const std::string& line = lines[3 + i];
        const std::string head = std::string(rest[i]) + ": ";
        ASSERT_EQ(line.rfind(head, 0), 0u) << line;
        size_t digits = 0;
        const int count = std::stoi(line.substr(head.size()), &digits);
        EXPECT_GT(count, 0) << line;
        EXPECT_EQ(line.substr(head.size() + digits), " partículas tras 2 s") << line;
    }
}

TEST(FxTestMode, StatsFailsWithoutALibraryAndNamesMissingGroups) {
    {
        TempFolder t;
        const ProgramResult r = runSorvanne({"--data", folderWith(t, std::nullopt).string(), "--fx-test", "stats"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err,
                  "efectos: no hay effects.json (datos anteriores al formato 9): sin partículas ni destellos del mundo\n"
                  "sin effects.json\n");
        EXPECT_EQ(r.out, "");
    }
    TempFolder t;
    nlohmann::json effects = {{"library", {{"emitterData", {{"puff", {{"Life", 1}}}}}}}};
    for (const char* group : {"fxenv_fog_fe1", "fxtd_sk_asphalt", "fxenv_small_steam2", "fxcar_impactl"})
        effects["library"]["emitterGroups"][group] = {{"Emitters", {"puff"}}};
    effects["library"]["emitterGroups"]["fxcar_nos"] = {{"Emitters", {"flame"}}};  // no such emitter
    const ProgramResult r = runSorvanne({"--data", folderWith(t, effects).string(), "--fx-test", "stats"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> lines = linesOf(r.out);
    ASSERT_EQ(lines.size(), 7u) << r.out;
    EXPECT_EQ(lines[1], "emisores 1 · curvas singulares 1 · tamaños negativos en algún punto 0");
    EXPECT_EQ(lines[2], "fxenv_fog_fe1: 0 partículas tras 2 s");
    EXPECT_EQ(lines[4], "fxcar_nos: no existe");
}

TEST(FxTestMode, AnUnknownKindIsRefusedBeforeAnythingIsRead) {
    const ProgramResult r = runSorvanne({"--data", "/no/such/folder", "--fx-test", "smoke"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "--fx-test: burnout | street | pursuit | stats\n");
    EXPECT_EQ(r.out, "");
}

}  // namespace fxTestMode
}  // namespace sorvanne::test

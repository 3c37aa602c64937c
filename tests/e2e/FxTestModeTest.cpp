#include "support/RunProgram.h"
#include "support/SampleRun.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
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
    EXPECT_EQ(lines[0].rfind("efectos: 8 emisores, 8 grupos, 3 en el mundo, 0 destellos, 4 capas de parámetros (", 0), 0u)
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

// The mean absolute RGB difference of two pictures of one size inside a rectangle of fractions.
double meanDifference(const platform::Image& a, const platform::Image& b, float x0, float y0, float x1, float y1) {
    double sum = 0;
    int n = 0;
    for (int y = int(y0 * float(a.height)); y < int(y1 * float(a.height)); ++y)
        for (int x = int(x0 * float(a.width)); x < int(x1 * float(a.width)); ++x, ++n)
            for (int c = 0; c < 3; ++c) {
                const size_t i = (size_t(y) * size_t(a.width) + size_t(x)) * 4 + size_t(c);
                sum += std::abs(int(a.rgba[i]) - int(b.rgba[i]));
            }
    return n ? sum / (3.0 * n) : 0;
}

RunSettings withFx(const char* value) {
    RunSettings settings;
    settings.env["SORVANNE_FX"] = value;
    return settings;
}

// Looking east along the road y = 100 at the smoke 30 m ahead, in the light-fog half.
const std::vector<std::string> kStreet = {"--data", kMapData, "--fx-test", "street", "--cam", "190,100,4,0,-2",
                                          "--size", "320x240", "--frames", "30"};

TEST(FxTestMode, StreetDrawsTheSmokeAndMeasuresWithAndWithout) {
    TempFolder t;
    fs::create_directories(t / "out");
    std::vector<std::string> args = kStreet;
    args.insert(args.end(), {"--screenshot", (t / "out/fx.png").string()});
    const ProgramResult shown = runSorvanne(args);
    ASSERT_EQ(shown.status, 0) << shown.err;
    std::smatch m;
    const std::regex line(R"(Calle: GPU med [0-9.]+ ms \(sin efectos [0-9.]+\) · ([0-9]+) partículas · 0 destellos · ([0-9]+) grupos vivos)");
    ASSERT_TRUE(std::regex_search(shown.out, m, line)) << shown.out;
    EXPECT_GT(std::stoi(m[1]), 0);
    EXPECT_GE(std::stoi(m[2]), 1);
    EXPECT_TRUE(contains(shown.out, "Captura: " + (t / "out/fx-calle.png").string())) << shown.out;
    const auto drawn = readPicture(t / "out/fx-calle.png");
    ASSERT_TRUE(drawn);
    EXPECT_EQ(drawn->width, 320);

    TempFolder h;
    args = kStreet;
    args.insert(args.end(), {"--screenshot", (h / "fx.png").string()});
    const ProgramResult hidden = runSorvanne(args, withFx("hide"));
    ASSERT_EQ(hidden.status, 0) << hidden.err;
    ASSERT_TRUE(std::regex_search(hidden.out, m, line)) << hidden.out;
    EXPECT_EQ(m[1], "0") << "simulated, not drawn";
    const auto withoutFx = readPicture(h / "fx-calle.png");
    ASSERT_TRUE(withoutFx);
    // The smoke rises from the road in the middle of the picture.
    EXPECT_GT(meanDifference(*drawn, *withoutFx, 0.46f, 0.42f, 0.54f, 0.6f), 8.0);
}

TEST(FxTestMode, DrawingKindsNeedTheEffects) {
    const ProgramResult r = runSorvanne(kStreet, withFx("0"));
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.err, "efectos no disponibles (falta effects.json o SORVANNE_FX=0)\n")) << r.err;
    EXPECT_FALSE(contains(r.out, "Calle:"));
}

// The zone fog and tint of the dense-fog east half reach a plain screenshot; hidden effects leave
// the renderer's own.
TEST(FxTestMode, ZoneFogAndTintReachTheHeadlessScreenshot) {
    TempFolder t;
    auto shot = [&](const std::string& name, const RunSettings& settings) {
        const std::string png = (t / name).string();
        const ProgramResult r = runSorvanne(
            {"--data", kMapData, "--cam", "600,500,6,0,-2", "--screenshot", png, "--size", "160x120", "--frames", "0"},
            settings);
        EXPECT_EQ(r.status, 0) << r.err;
        return readPicture(png);
    };
    const auto zone = shot("zone.png", {});
    const auto plain = shot("plain.png", withFx("hide"));
    ASSERT_TRUE(zone && plain);
    EXPECT_GT(meanDifference(*zone, *plain, 0, 0, 1, 1), 2.0);
}

}  // namespace fxTestMode
}  // namespace sorvanne::test

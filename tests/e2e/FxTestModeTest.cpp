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
    EXPECT_EQ(lines[0].rfind("efectos: 8 emisores, 8 grupos, 3 en el mundo, 5 destellos, 4 capas de parámetros (", 0), 0u)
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
    {
        // One that is there but unusable is told by its reader, then as missing.
        TempFolder t;
        const ProgramResult r = runSorvanne({"--data", folderWith(t, nlohmann::json::array()).string(), "--fx-test", "stats"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err,
                  "efectos: effects.json no es un objeto JSON\n"
                  "efectos: no hay effects.json (datos anteriores al formato 9): sin partículas ni destellos del mundo\n"
                  "sin effects.json\n");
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
    // A group that makes nothing is none to step; what it lacks is named where the file is read.
    EXPECT_EQ(lines[4], "fxcar_nos: no existe");
    EXPECT_TRUE(contains(r.err, "effects.json: library.emitterGroups.fxcar_nos.Emitters nombra emisores que no existen "
                                "(«flame»): el grupo queda sin emisores\n"))
        << r.err;
}

TEST(FxTestMode, AnUnknownKindIsRefusedOnceTheEngineIsBuilt) {
    const ProgramResult r = runSorvanne({"--data", kMapData, "--fx-test", "smoke", "--size", "64x48"});
    if (contains(r.err, "sin GPU Vulkan")) GTEST_SKIP() << "no hay GPU Vulkan";
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.ends_with("--fx-test: burnout | street | pursuit | stats\n")) << r.err;
    // The engine has read the effects library by then.
    EXPECT_TRUE(contains(r.out, "efectos: 8 emisores, 8 grupos")) << r.out;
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
                                          "--size", "160x120", "--frames", "30"};

TEST(FxTestMode, StreetDrawsTheSmokeAndMeasuresWithAndWithout) {
    TempFolder t;
    fs::create_directories(t / "out");
    std::vector<std::string> args = kStreet;
    args.insert(args.end(), {"--screenshot", (t / "out/fx.png").string()});
    const ProgramResult shown = runSorvanne(args);
    ASSERT_EQ(shown.status, 0) << shown.err;
    std::smatch m;
    const std::regex line(R"(Calle: GPU med [0-9.]+ ms \(sin efectos [0-9.]+\) · ([0-9]+) partículas · [0-9]+ destellos · ([0-9]+) grupos vivos)");
    ASSERT_TRUE(std::regex_search(shown.out, m, line)) << shown.out;
    EXPECT_GT(std::stoi(m[1]), 0);
    EXPECT_GE(std::stoi(m[2]), 1);
    EXPECT_TRUE(contains(shown.out, "Captura: " + (t / "out/fx-calle.png").string())) << shown.out;
    const auto drawn = readPicture(t / "out/fx-calle.png");
    ASSERT_TRUE(drawn);
    EXPECT_EQ(drawn->width, 160);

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

// The mean brightness of a picture and the share of its pixels that are white.
std::pair<double, double> brightnessAndWhite(const platform::Image& image) {
    double sum = 0;
    size_t white = 0;
    const size_t pixels = size_t(image.width) * size_t(image.height);
    for (size_t i = 0; i < pixels; ++i) {
        const uint8_t* p = &image.rgba[i * 4];
        sum += 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2];
        white += p[0] >= 250 && p[1] >= 250 && p[2] >= 250;
    }
    return {sum / double(pixels), double(white) / double(pixels)};
}

// The zone tints of the sample city, written as a converted disc writes them (0…255), cast the
// daylight picture: neither a white screen nor a dark one, in either half of the city.
TEST(FxTestMode, TheZoneTintKeepsTheCityInDaylight) {
    TempFolder t;
    for (const char* cam : {"190,100,4,0,-2", "600,500,6,0,-2"}) {
        SCOPED_TRACE(cam);
        const std::string png = (t / (std::string(cam) + ".png")).string();
        const ProgramResult r = runSorvanne(
            {"--data", kMapData, "--cam", cam, "--screenshot", png, "--size", "160x120", "--frames", "0"});
        ASSERT_EQ(r.status, 0) << r.err;
        const auto picture = readPicture(png);
        ASSERT_TRUE(picture);
        const auto [brightness, white] = brightnessAndWhite(*picture);
        EXPECT_GT(brightness, 60.0);
        EXPECT_LT(brightness, 200.0);
        EXPECT_LT(white, 0.05);
    }
}

// The particle and flare counts of a measurement line.
std::optional<std::pair<int, int>> measured(const std::string& out, const std::string& label) {
    std::smatch m;
    const std::regex line(label + R"(: GPU med [0-9.]+ ms \(sin efectos [0-9.]+\) · ([0-9]+) partículas · ([0-9]+) destellos · [0-9]+ grupos vivos)");
    if (!std::regex_search(out, m, line)) return std::nullopt;
    return std::pair(std::stoi(m[1]), std::stoi(m[2]));
}

TEST(FxTestMode, BurnoutSmokesAtTheRearWheels) {
    auto run = [](const fs::path& out, const RunSettings& settings) {
        return runSorvanne({"--data", kMapData, "--fx-test", "burnout", "--size", "160x120", "--frames", "10",
                            "--screenshot", (out / "b.png").string()},
                           settings);
    };
    TempFolder t;
    const ProgramResult shown = run(t.path(), {});
    ASSERT_EQ(shown.status, 0) << shown.err;
    const std::vector<std::string> lines = linesOf(shown.out);
    std::smatch m;
    std::vector<std::string> frames;
    for (const std::string& l : lines)
        if (std::regex_match(l, m, std::regex(R"(  ([0-9]+): [0-9]+ km/h · patinaje -?[0-9.]+ m/s · partículas ([0-9]+))")))
            frames.push_back(l);
    ASSERT_EQ(frames.size(), 5u) << shown.out;
    ASSERT_TRUE(std::regex_search(frames.back(), m, std::regex(R"(^  120: .* partículas ([0-9]+)$)"))) << frames.back();
    EXPECT_GT(std::stoi(m[1]), 0) << "smoke by the last frame line";
    // The sample car launches off its spinning wheels too slowly to reach the nitrous's 10 mph in
    // the 46 frames it is given; the pipes' flames are the car effects' unit tests' to show.
    EXPECT_TRUE(std::regex_search(shown.out, std::regex(R"(\nnitro: [0-9]+ km/h · (nitro encendido|sin nitro)\n)")))
        << shown.out;
    for (const char* label : {"Quemada", "Nitro"}) {
        const auto counts = measured(shown.out, label);
        ASSERT_TRUE(counts) << label << "\n" << shown.out;
        EXPECT_GT(counts->first, 0) << label;
    }

    TempFolder h;
    const ProgramResult hidden = run(h.path(), withFx("hide"));
    ASSERT_EQ(hidden.status, 0) << hidden.err;
    // The rear wheels stand in the middle of the picture.
    const auto drawn = readPicture(t / "b-quemada.png"), plain = readPicture(h / "b-quemada.png");
    ASSERT_TRUE(drawn && plain);
    const double smoke = meanDifference(*drawn, *plain, 0.3f, 0.3f, 0.7f, 0.8f);
    EXPECT_GT(smoke, 8.0);
    EXPECT_LT(smoke, 50.0) << "a haze the car shows through, not a white wall";
    EXPECT_TRUE(readPicture(t / "b-nitro.png"));
}

TEST(FxTestMode, StreetStandsTheCarBeforeTheTrafficLights) {
    const ProgramResult r =
        runSorvanne({"--data", kMapData, "--fx-test", "street", "--size", "160x120", "--frames", "10"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(contains(r.out, "calle: 3 semáforos cerca de (305.7, 194.3, 5.0)\n")) << r.out;
    const auto counts = measured(r.out, "Calle");
    ASSERT_TRUE(counts) << r.out;
    EXPECT_GT(counts->second, 0);
    EXPECT_FALSE(contains(r.out, "Captura")) << "no captures without --screenshot";

    // The sample without its world flares: nothing placed, no lights counted.
    TempFolder t;
    for (const auto& entry : fs::directory_iterator(kMapData))
        if (entry.path().filename() != "effects.json") fs::create_symlink(entry.path(), t / entry.path().filename().string());
    std::ifstream in(fs::path(kMapData) / "effects.json");
    nlohmann::json effects = nlohmann::json::parse(in);
    effects.erase("flares");
    t.write("effects.json", effects.dump());
    const ProgramResult none = runSorvanne({"--data", t.path().string(), "--fx-test", "street", "--size", "160x120", "--frames", "10"});
    ASSERT_EQ(none.status, 0) << none.err;
    EXPECT_TRUE(contains(none.out, "calle: 0 semáforos cerca de (0.0, 0.0, 0.0)\n")) << none.out;
}

// Glowing red, or glowing blue brighter than the pale sky and with less red in it.
int lightBarPixels(const platform::Image& picture) {
    int n = 0;
    for (size_t i = 0; i + 3 < picture.rgba.size(); i += 4) {
        const int r = picture.rgba[i], g = picture.rgba[i + 1], b = picture.rgba[i + 2];
        if ((r > 240 && g < 160 && b < 160) || (b > 240 && r < 150)) ++n;
    }
    return n;
}

TEST(FxTestMode, PursuitShowsTheParkedCopsLightBars) {
    auto run = [](const fs::path& out, const RunSettings& settings) {
        return runSorvanne({"--data", kMapData, "--fx-test", "pursuit", "--cam", "400,300,0,90", "--size", "160x120",
                            "--frames", "10", "--screenshot", (out / "p.png").string()},
                           settings);
    };
    TempFolder t;
    const ProgramResult r = run(t.path(), {});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(contains(r.err, "--cam:")) << r.err;  // its four numbers place the car
    const auto counts = measured(r.out, "Persecución");
    ASSERT_TRUE(counts) << r.out;
    EXPECT_GT(counts->second, 0);
    const auto drawn = readPicture(t / "p-persecucion.png");
    ASSERT_TRUE(drawn);
    EXPECT_GT(lightBarPixels(*drawn), 50);
}

}  // namespace fxTestMode
}  // namespace sorvanne::test

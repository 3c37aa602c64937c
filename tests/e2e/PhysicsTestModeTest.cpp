/*
 * Runs the physics bench as a separate process and checks its report line by line. The output is
 * split into lines whose number and order are fixed, so the tests address them by index, and
 * tracing may only add lines to that base of 11. Most figures are checked for format rather than
 * value, with real limits on ordinary cornering alone. Other tests cover cars the bench cannot
 * start with and engine values near the limit of a float, the latter on an edited copy of the
 * sample data.
 */
#include "support/RunProgram.h"
#include "support/TempFolder.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>

namespace sorvanne::test {
namespace {

const std::string kData = std::string(SORVANNE_SAMPLE_DIR) + "/map-data/SLUS-24680";

// A final newline adds no empty entry: "a\nb\n" gives 2 lines and an empty text gives 0. Blank
// lines in between do count, which matters to the exact totals checked below.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

TEST(PhysicsTestMode, BenchesTheDefaultCarOnAFlatPlane) {
    const ProgramResult r = runSorvanne({"--data", kData, "--physics-test"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto out = lines(r.out);
    // One title, six report lines, the data path and three extra lines. ASSERT is needed because
    // the indexing up to out[10] relies on this size.
    ASSERT_EQ(out.size(), 11u) << r.out;
    EXPECT_EQ(out[0], "Prueba de física · BMWM3GTRE46 · 1450.0 kg · paso 1/60 s · plano sin muros");
    // The six report lines, each whole in its own format; the bench's extras after them.
    const char* const formats[] = {
        R"(Reposo: compresión del\. -?[0-9]+\.[0-9]{3} / tras\. -?[0-9]+\.[0-9]{3} m \(estática calculada -?[0-9]+\.[0-9]{3} / )"
        R"(-?[0-9]+\.[0-9]{3}\) · ruedas en el suelo 4 · deriva [0-9]+\.[0-9]{3} m)",
        R"(Aceleración: 0–60 mph -?[0-9]+\.[0-9]{2} s · 0–100 km/h [0-9]+\.[0-9]{2} s · 0–200 km/h -?[0-9]+\.[0-9]{2} s · )"
        R"(1/4 milla -?[0-9]+\.[0-9]{2} s · punta [0-9]+\.[0-9] km/h \([0-9]+\.[0-9] mph\) en marcha -?[0-9]+ a [0-9]+ rpm)",
        R"(Frenada 100→0 km/h: [0-9]+\.[0-9] m en [0-9]+\.[0-9]{2} s)",
        R"(Curva a fondo \(gas 0,6\): [0-9]+\.[0-9] km/h · giro -?[0-9]+\.[0-9] °/s · aceleración lateral [0-9]+\.[0-9]{2} g · )"
        R"(deriva -?[0-9]+\.[0-9]°)",
        R"(Freno de mano a 100 km/h \(0,6 s\) y gas: deriva máxima [0-9]+\.[0-9]° · estado de derrape máx\. -?[0-9]+ · )"
        R"([0-9]+\.[0-9] km/h al final)",
        R"(Con NOS: 0–200 km/h -?[0-9]+\.[0-9]{2} s \(sin NOS -?[0-9]+\.[0-9]{2} s\) · nitro restante -?[0-9]+ %)",
    };
    // The offset of 1 skips the title. regex_match must consume the whole line, so "nan" or "inf"
    // in place of a figure fails, and so does a minus sign where the format has no -?, as in the
    // 0–100 km/h time.
    for (size_t i = 0; i < 6; ++i) EXPECT_TRUE(std::regex_match(out[i + 1], std::regex(formats[i]))) << out[i + 1];
    EXPECT_EQ(out[7], "Datos: " + kData);
    std::smatch m;
    // Ordinary cornering grips at about 1 g and keeps every wheel down.
    const std::regex ordinary("^Curva normal \\(dirección 0,3, gas 0,3\\): desde 50 km/h ([0-9.]+) g · desde 100 km/h "
                              "([0-9.]+) g · balanceo máx. [0-9.]+° · ruedas en el suelo mín. ([0-9])$");
    ASSERT_TRUE(std::regex_search(out[8], m, ordinary)) << out[8];
    EXPECT_EQ(m[3], "4") << out[8];
    for (const std::string& g : {m[1].str(), m[2].str()}) {
        EXPECT_GT(std::stod(g), 0.8) << out[8];
        EXPECT_LT(std::stod(g), 1.2) << out[8];
    }
    // Full-throttle cornering may lift wheels, so 0 to 4 on the ground is accepted, unlike the
    // ordinary corner above, which requires 4.
    EXPECT_TRUE(std::regex_match(out[9], std::regex("Actitud en la curva a fondo: balanceo máx. [0-9.]+° · ruedas en el suelo mín. [0-4]")))
        << out[9];
    EXPECT_TRUE(std::regex_match(out[10], std::regex("Actitud en el freno de mano: balanceo máx. [0-9.]+° · ruedas en el suelo mín. [0-4]")))
        << out[10];
}

TEST(PhysicsTestMode, TracesTheRestAndAccelerationRuns) {
    const ProgramResult r = runSorvanne({"--data", kData, "--physics-test", "--physics-trace"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::regex trace("^t +[0-9.]+ · +[0-9.]+ km/h · +[0-9]+ rpm · marcha -?[0-9]+ · c( [-0-9.]+){4} · carga( [-0-9]+){4} · "
                           "tracc( [-0-9.]+){4} · y [-0-9.]+$");
    const auto out = lines(r.out);
    std::vector<std::string> rest;
    int traces = 0;
    for (const std::string& line : out) {
        if (!std::regex_match(line, trace)) continue;
        ++traces;
        // Seven characters hold the label and time, as in "t  0.50". The rest run is traced first,
        // so its times fill these four places.
        if (rest.size() < 4) rest.push_back(line.substr(0, 7));
    }
    EXPECT_EQ(rest, (std::vector<std::string>{"t  0.00", "t  0.50", "t  1.00", "t  1.50"}));
    // Rest: 4; acceleration: after the first step, then every 0.5 s of the 60 s run.
    EXPECT_GT(traces, 4 + 100);
    // 60 s at one line per 0.5 s is about 120 lines, so a total from 105 to 128 passes, leaving
    // room for the extra first step and for rounding at the end.
    EXPECT_LT(traces, 4 + 125);
    // Tracing must leave the usual 11 lines in place and add nothing but lines that match the
    // trace pattern.
    EXPECT_EQ(out.size(), size_t(11 + traces));
}

TEST(PhysicsTestMode, ACarWithoutAPhysicsRecordOrModelFailsWithItsLine) {
    const ProgramResult r = runSorvanne({"--data", kData, "--physics-test", "TRAFVAN"});
    EXPECT_EQ(r.status, 1);
    // Both lines must appear together and in this order, though other messages may surround them.
    // Standard output stays empty because the bench stops before its title.
    EXPECT_NE(r.err.find("TRAFVAN no tiene registro de física en " + kData +
                         "/physics.json: la conversión del disco lo escribe (README, «Converting a disc»)\n"
                         "sin physics.json: genera map-data con tools/ (physics-attribs)\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.out, "");

    const ProgramResult unknown = runSorvanne({"--data", kData, "--physics-test", "NOCAR"});
    EXPECT_EQ(unknown.status, 1);
    EXPECT_TRUE(unknown.err.ends_with("la prueba no empieza\nno se pudo cargar NOCAR\n")) << unknown.err;
    EXPECT_EQ(unknown.out, "");
}

// Engine speeds far out of scale are read as written; every figure of the bench stays a number,
// and what overflows is told once, naming the value.
TEST(PhysicsTestMode, FarOutEngineSpeedsGiveNumbers) {
    // 3e38 still fits a float, whose maximum is about 3.4e38, but merely doubling it overflows to
    // infinity.
    const struct {
        const char* key;
        float value;
        const char* named;
    } cases[] = {
        {"IDLE", 3e38f, "engine.IDLE = 3e+38"},
        {"RED_LINE", 3e38f, "engine.RED_LINE = 3e+38"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        TempFolder t;
        const std::filesystem::path root = t / "datos";
        // A full copy, because physics.json is rewritten below and the sample is shared with the
        // other tests.
        std::filesystem::copy(kData, root, std::filesystem::copy_options::recursive);
        nlohmann::json physics = nlohmann::json::parse(std::ifstream(root / "physics.json"));
        // The bench runs without a car name here, so the edit has to go to its default car, stored
        // under a lower-case key.
        physics["vehicles"]["bmwm3gtre46"]["engine"][c.key] = c.value;
        // The temporary stream closes at the end of this statement, so the file is complete before
        // the program starts.
        std::ofstream(root / "physics.json", std::ios::trunc) << physics.dump();

        const ProgramResult r = runSorvanne({"--data", root.string(), "--physics-test"});
        ASSERT_EQ(r.status, 0) << r.err;
        // The figures, without the data folder's name (its random part could spell anything).
        std::string lower = r.out;
        // This must come before lower-casing, or a folder name with capitals would no longer be
        // found. Each pass shortens the text, so the loop ends.
        for (size_t at; (at = lower.find(root.string())) != std::string::npos;) lower.erase(at, root.string().size());
        // The unsigned char parameter matters: the report has UTF-8 bytes above 0x7F, which can be
        // negative as char, and std::tolower is undefined for those.
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char ch) { return std::tolower(ch); });
        EXPECT_EQ(lower.find("nan"), std::string::npos) << r.out;
        EXPECT_EQ(lower.find("inf"), std::string::npos) << r.out;
        EXPECT_EQ(lines(r.out).size(), 11u) << r.out;
        const std::string told = "las cuentas del motor se desbordan con " + std::string(c.named);
        const size_t at = r.err.find(told);
        // The warning may be absent, but once present it must not occur again; the second search
        // starts one character past the first hit.
        if (at != std::string::npos) {
            EXPECT_EQ(r.err.find(told, at + 1), std::string::npos) << "told once\n" << r.err;
        }
    }
}

}  // namespace
}  // namespace sorvanne::test

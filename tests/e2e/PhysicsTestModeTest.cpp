#include "support/RunProgram.h"

#include <gtest/gtest.h>
#include <regex>
#include <sstream>

namespace sorvanne::test {
namespace {

const std::string kData = std::string(SORVANNE_SAMPLE_DIR) + "/map-data/SLUS-24680";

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
    ASSERT_EQ(out.size(), 8u) << r.out;
    EXPECT_EQ(out[0], "Prueba de física · " + kData + " · BMWM3GTRE46 · 1450.0 kg · paso 1/60 s · plano sin muros");
    const char* starts[] = {"Reposo: compresión del. ", "Aceleración: 0–60 mph ", "Frenada 100→0 km/h: ",
                            "Curva normal (dirección 0,3, gas 0,3): ", "Curva a fondo (gas 0,6): ",
                            "Freno de mano a 100 km/h (0,6 s) y gas: ", "Con NOS: 0–200 km/h "};
    for (size_t i = 0; i < 7; ++i) EXPECT_EQ(out[i + 1].rfind(starts[i], 0), 0u) << out[i + 1];
    EXPECT_NE(out[1].find("ruedas en el suelo 4"), std::string::npos) << out[1];
    std::smatch m;
    ASSERT_TRUE(std::regex_search(out[2], m, std::regex("0–100 km/h (-?[0-9.]+) s"))) << out[2];
    EXPECT_GT(std::stod(m[1]), 0);
    // Ordinary cornering grips at about 1 g and keeps every wheel down.
    const std::regex ordinary("desde 50 km/h ([0-9.]+) g · desde 100 km/h ([0-9.]+) g · balanceo máx. [0-9.]+° · "
                              "ruedas en el suelo mín. ([0-9])$");
    ASSERT_TRUE(std::regex_search(out[4], m, ordinary)) << out[4];
    EXPECT_EQ(m[3], "4") << out[4];
    for (const std::string& g : {m[1].str(), m[2].str()}) {
        EXPECT_GT(std::stod(g), 0.8) << out[4];
        EXPECT_LT(std::stod(g), 1.2) << out[4];
    }
    for (size_t i : {5, 6}) EXPECT_TRUE(std::regex_search(out[i], std::regex("balanceo máx. [0-9.]+° · ruedas en el suelo mín. [0-4]$"))) << out[i];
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
        if (rest.size() < 4) rest.push_back(line.substr(0, 7));
    }
    EXPECT_EQ(rest, (std::vector<std::string>{"t  0.00", "t  0.50", "t  1.00", "t  1.50"}));
    // Rest: 4; acceleration: after the first step, then every 0.5 s of the 60 s run.
    EXPECT_GT(traces, 4 + 100);
    EXPECT_LT(traces, 4 + 125);
    EXPECT_EQ(out.size(), size_t(8 + traces));
}

TEST(PhysicsTestMode, ACarWithoutAPhysicsRecordFails) {
    const ProgramResult r = runSorvanne({"--data", kData, "--physics-test", "TRAFVAN"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("TRAFVAN no tiene registro de física en " + kData +
                         "/physics.json: la conversión del disco lo escribe (README, «Converting a disc»)\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.out, "");
}

}  // namespace
}  // namespace sorvanne::test

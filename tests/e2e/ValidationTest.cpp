#include "platform/GPUTesting.h"
#include "support/RunProgram.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>
#include <sstream>

namespace sorvanne::test {
namespace {

const std::string kData = std::string(SORVANNE_SAMPLE_DIR) + "/map-data/SLUS-24680";

// A short windowless drive and screenshot under the validation layer with synchronisation
// validation and best practices: errors, hazards and images read before anything wrote them are
// all reported as "Vulkan: " lines (best-practice advice as "Vulkan (aviso): ").
TEST(Validation, ADriveAndScreenshotRaiseNoErrorHazardOrReadOfUnwrittenImage) {
    const auto device = gpuDevice();
    if (!device) GTEST_SKIP() << "no hay ningún dispositivo Vulkan 1.3 en esta máquina";
    if (!device->validationEnabled()) GTEST_SKIP() << "la capa de validación no está instalada";
    TempFolder t;
    RunSettings settings;
    settings.env["SORVANNE_VALIDATION"] = "1";
    const ProgramResult r =
        runSorvanne({"--data", kData, "--drive", "--autodrive", "0.5", "--frames", "2", "--scale", "0.7",
                     "--screenshot", (t / "shot.png").string(), "--size", "160x90"},
                    settings);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("Vulkan (aviso): "), std::string::npos) << "the layer did not run";
    std::istringstream lines(r.err);
    for (std::string line; std::getline(lines, line);) EXPECT_NE(line.rfind("Vulkan: ", 0), 0u) << line;
}

}  // namespace
}  // namespace sorvanne::test

#include "support/RunProgram.h"
#include "support/SampleRun.h"
#include "support/TempFolder.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <regex>

namespace sorvanne::test {
namespace radarTestMode {

namespace fs = std::filesystem;

// One run: the new career's bin 15 in free roam, then a forced pursuit; the four captures beside
// the --screenshot path, and nothing of the player's save touched.
TEST(RadarTestMode, CountsTheMinimapOutsideAndDuringAPursuitAndCapturesBoth) {
    TempFolder home;
    const fs::path shots = home / "shots";
    fs::create_directories(shots);
    const ProgramResult r = runSorvanne({"--radar-test", "--data", kMapData, "--size", "160x90", "--screenshot",
                                         (shots / "r.png").string()},
                                        {.env = {{"HOME", home.path().string()},
                                                 {"XDG_DATA_HOME", (home / "data").string()},
                                                 {"SDL_AUDIODRIVER", "dummy"}},
                                         .workingDirectory = std::nullopt});
    ASSERT_EQ(r.status, 0) << r.out << r.err;

    std::smatch m;
    ASSERT_TRUE(std::regex_search(r.out, m, std::regex("\nRadar en el bin 15: (\\d+) lugares · ([^\n]*)\n"))) << r.out;
    EXPECT_GT(std::stoi(m[1]), 0) << "the safehouse, the garages and the bin's race at least";
    EXPECT_TRUE(std::regex_match(m[2].str(), std::regex("([a-zA-Z]+ \\d+)(, [a-zA-Z]+ \\d+)*"))) << m[2];
    EXPECT_TRUE(contains(m[2], "safehouse 1")) << m[2];
    EXPECT_TRUE(std::regex_search(r.out, std::regex("\nPolicía en el radar fuera de persecución: \\d+ \\(el original: 0\\)\n")))
        << r.out;
    EXPECT_TRUE(std::regex_search(r.out, std::regex("\nEn persecución: [1-9]\\d* policías en el radar · \\d+ trampas\n")))
        << r.out;

    for (const char* name : {"r-libre.png", "r-persecucion.png", "r-persecucion2.png", "r-persecucion3.png"}) {
        const auto picture = readPicture(shots / name);
        ASSERT_TRUE(picture) << name;
        EXPECT_EQ(picture->width, 160) << name;
        EXPECT_EQ(picture->height, 90) << name;
    }
    EXPECT_FALSE(fs::exists(home / "data" / "Sorvanne" / "save.json")) << "the test never saves the career";
}

// A set-up that fails ends with status 1 and captures nothing; the radar and prologue tests tell
// unreadable game data as data not found, with the places searched and no line of its own.
TEST(RadarTestMode, AnUnreadableDataFolderIsToldAsNoDataAndEndsTheRunWithOne) {
    for (const char* mode : {"--radar-test", "--prologue-test"}) {
        SCOPED_TRACE(mode);
        TempFolder t;
        const fs::path root = t / "SLUS-24680";
        t.write("SLUS-24680/world.json", "{");
        const ProgramResult r = runSorvanne({mode, "--data", root.string(), "--size", "160x90", "--screenshot",
                                             (t / "r.png").string()},
                                            {.env = {{"HOME", t.path().string()},
                                                     {"XDG_DATA_HOME", (t / "data").string()},
                                                     {"SDL_AUDIODRIVER", "dummy"}},
                                             .workingDirectory = std::nullopt});
        EXPECT_EQ(r.status, 1);
        // Libraries of the GPU may have had their say before.
        const size_t at = r.err.find("No encuentro datos:\n");
        ASSERT_NE(at, std::string::npos) << r.err;
        EXPECT_EQ(r.err.substr(at), "No encuentro datos:\n" + root.string() + "\n");
        EXPECT_FALSE(contains(r.err, "No se pudo leer")) << r.err;
        EXPECT_FALSE(contains(r.out, "Radar en el bin")) << r.out;
        EXPECT_FALSE(fs::exists(t / "r-libre.png"));
    }
}

}  // namespace radarTestMode
}  // namespace sorvanne::test

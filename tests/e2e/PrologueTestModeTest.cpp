// The whole prologue on the sample city, played by the prologue test mode: one run, checked from
// its report, its captures and the user folder it must leave alone.
#include "support/RunProgram.h"
#include "support/SampleRun.h"
#include "support/TempFolder.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>

namespace sorvanne::test {
namespace prologuetestmode {

namespace fs = std::filesystem;

// The report line that starts with `prefix`; empty when there is none.
std::string lineStarting(const std::string& text, const std::string& prefix) {
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        if (line.starts_with(prefix)) return line;
    return {};
}

TEST(PrologueTestMode, PlaysTheWholePrologueAndPassesEveryCheck) {
    TempFolder home;
    const fs::path shots = home / "shots";
    fs::create_directories(shots);
    RunSettings settings;
    settings.env = {{"HOME", home.path().string()},
                    {"XDG_DATA_HOME", (home / "xdg").string()},
                    {"SORVANNE_DATA", std::nullopt},
                    {"SDL_AUDIODRIVER", "dummy"}};
    // Five whole races and the garage scenes, thousands of frames: drawn small, since the software
    // GPU's time grows with the pixels of each.
    const ProgramResult r = runSorvanne({"--prologue-test", "--data", kMapData, "--size", "64x48", "--screenshot",
                                         (shots / "p.png").string()},
                                        settings);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(contains(r.out, "\n── Prólogo: comprobaciones\n")) << r.out;
    EXPECT_EQ(countOf(r.out, "\n  ✔ "), 10) << r.out;
    EXPECT_EQ(countOf(r.out, "\n  ✘ "), 0) << r.out;
    EXPECT_TRUE(contains(r.out, "\n  pasos: race:16.1.0 → race:16.2.2 → race:16.2.3 → race:16.1.1 → race:16.2.1 → "
                                "carlot → drive → done\n"))
        << r.out;
    const std::string career = lineStarting(r.out, "  partida: bin 15 · ");
    EXPECT_FALSE(career.empty()) << r.out;
    EXPECT_FALSE(contains(career, "M3GTRCAREERSTART")) << career;
    EXPECT_TRUE(std::regex_search(r.out, std::regex("\n  [0-9]+ fotogramas \\([0-9]+\\.[0-9] min simulados\\)\n")))
        << r.out;

    for (const char* name : {"p-16.1.0.png", "p-16.2.2.png", "p-16.2.3.png", "p-16.1.1.png", "p-16.2.1.png",
                             "p-concesionario.png", "p-gps.png", "p-final.png"}) {
        const std::optional<platform::Image> picture = readPicture(shots / name);
        if (!picture) {
            ADD_FAILURE() << "no capture " << name;
            continue;
        }
        EXPECT_EQ(picture->width, 64) << name;
        EXPECT_EQ(picture->height, 48) << name;
    }
    std::ifstream log(shots / "p.log");
    const std::string kept((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(contains(kept, "== paso: done")) << kept;

    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(home.path()))
        EXPECT_NE(entry.path().filename(), "save.json") << entry.path();
}

}  // namespace prologuetestmode
}  // namespace sorvanne::test

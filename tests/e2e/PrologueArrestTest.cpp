// The last prologue race on the sample city: its engine blows and the police arrest the player.
// Each text must reach the screen and stay there a while, not be overwritten in the frame it came.
#include "support/RunProgram.h"
#include "support/SampleRun.h"
#include "support/TempFolder.h"

#include <filesystem>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <iterator>
#include <sstream>
#include <string>

namespace sorvanne::test {
namespace prologuearrest {

namespace fs = std::filesystem;

std::string readText(const fs::path& path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The front end's record of the drawn objects, of the race's last frame after `seconds`.
struct Shown {
    ProgramResult run;
    std::string drawn;
};

Shown raceFor(const fs::path& folder, const std::string& seconds) {
    RunSettings settings;
    settings.env = {{"HOME", folder.string()},
                    {"XDG_DATA_HOME", (folder / "xdg").string()},
                    {"SDL_AUDIODRIVER", "dummy"},
                    {"SORVANNE_FE_DUMP", "1"}};
    const fs::path shot = folder / ("s" + seconds + ".png");
    Shown shown{runSorvanne({"--data", kMapData, "--race-test", "16.2.1", "--autodrive", "--opponents", "0",
                             "--seconds", seconds, "--size", "160x90", "--screenshot", shot.string()},
                            settings),
                {}};
    shown.drawn = readText(folder / ("s" + seconds + "-finish.txt"));
    return shown;
}

// The drawn text line that shows exactly `text`; empty when none does.
std::string drawnLine(const std::string& drawn, const std::string& text) {
    std::istringstream in(drawn);
    for (std::string line; std::getline(in, line);)
        if (contains(line, "\"" + text + "\"")) return line;
    return {};
}

// The racing starts three seconds into the run and the engine blows ten seconds later; the
// police's text comes three seconds after that. Each run ends 1.5 s after the text it looks for,
// the other one not on the screen.
TEST(PrologueArrest, TheBlownEngineAndThenTheArrestEachStayOnTheScreen) {
    TempFolder home;
    const char* arrest = "Policía: Quedas detenido. Al concesionario: entra despacio y para en la plaza marcada";
    const struct {
        const char* seconds;
        const char* shown;
        const char* gone;
    } cases[] = {{"14.5", "¡El motor ha reventado!", arrest}, {"17.5", arrest, "¡El motor ha reventado!"}};
    std::vector<std::future<Shown>> runs;
    for (const auto& c : cases) {
        const fs::path folder = home / c.seconds;
        fs::create_directories(folder);
        runs.push_back(std::async(std::launch::async, [folder, seconds = std::string(c.seconds)] {
            return raceFor(folder, seconds);
        }));
    }
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.seconds);
        const Shown shown = runs[i].get();
        // The race is still on when the run's time is up: abandoned, its outcome ends the run well.
        EXPECT_EQ(shown.run.status, 0) << shown.run.err;
        EXPECT_TRUE(contains(shown.run.out, "\nTiempo de prueba agotado (" + std::string(c.seconds).substr(0, 2) +
                                                " s) sin terminar la carrera\n"))
            << shown.run.out;
        EXPECT_TRUE(contains(shown.run.out, "\n  motor reventado\n")) << shown.run.out;
        const std::string line = drawnLine(shown.drawn, c.shown);
        EXPECT_FALSE(line.empty()) << shown.drawn;
        EXPECT_FALSE(contains(line, " a0 ")) << line;
        EXPECT_TRUE(drawnLine(shown.drawn, c.gone).empty()) << shown.drawn;
    }
}

}  // namespace prologuearrest
}  // namespace sorvanne::test

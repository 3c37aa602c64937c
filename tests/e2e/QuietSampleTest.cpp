// The sample folder a newcomer plays: it starts, races and carries a career without a word about
// its own files on standard error, where every warning goes.
#include "platform/window/VirtualDisplay.h"
#include "support/RunProgram.h"
#include "support/SampleRun.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace sorvanne::test {
namespace {

// The lines of standard error, less the one the test machine says of itself: SDL's dummy audio
// driver opens one device, and refuses the music a second.
std::vector<std::string> warnings(const std::string& err) {
    std::vector<std::string> out;
    std::istringstream lines(err);
    for (std::string line; std::getline(lines, line);)
        if (line != "Música: SDL no arranca: Audio device already open") out.push_back(line);
    return out;
}

// A run of the sample folder with a user of its own, on `display` when one is given.
ProgramResult runSample(const TempFolder& home, const std::vector<std::string>& mode, const VirtualDisplay* display) {
    RunSettings settings;
    settings.env = {{"HOME", home.path().string()}, {"SDL_AUDIODRIVER", "dummy"}, {"SORVANNE_NO_ALERT", "1"}};
    if (display) settings.env.insert({{"DISPLAY", display->name()}, {"NO_AT_BRIDGE", "1"}});
    std::vector<std::string> args = {"--data", kMapData};
    args.insert(args.end(), mode.begin(), mode.end());
    return runSorvanne(args, settings);
}

TEST(QuietSample, StartsAndRacesWithoutAWarning) {
    const TempFolder home;
    const std::vector<std::string> modes[] = {
        {"--screenshot", (home / "shot.png").string(), "--size", "160x90"},
        {"--race-test", "1.1.1", "--autodrive", "--size", "64x48"},
    };
    for (const auto& mode : modes) {
        SCOPED_TRACE(mode[0]);
        const ProgramResult r = runSample(home, mode, nullptr);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(warnings(r.err), std::vector<std::string>{}) << r.out;
    }
}

// A new career, as a newcomer meets it in the windowed game: on a private X server, three seconds.
TEST(QuietSample, ANewCareerStartsWithoutAWarning) {
    const std::unique_ptr<VirtualDisplay> display = VirtualDisplay::start(320, 180);
    if (!display) GTEST_SKIP() << "Xvfb no está instalado";
    const TempFolder home;
    const ProgramResult r = runSample(home, {"--career", "--quit-after", "3"}, display.get());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(warnings(r.err), std::vector<std::string>{}) << r.out;
}

}  // namespace
}  // namespace sorvanne::test

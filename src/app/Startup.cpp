#include "app/Startup.h"

#include "ai/AIOptions.h"
#include "app/App.h"
#include "app/AppIcon.h"
#include "app/Audit.h"
#include "app/CrashTestMode.h"
#include "app/Fatal.h"
#include "app/Headless.h"
#include "app/HeliTestMode.h"
#include "app/Options.h"
#include "app/PhysicsTestMode.h"
#include "app/RaceAudit.h"
#include "app/RaceTestMode.h"
#include "app/TrafficTestMode.h"
#include "core/CommandLine.h"
#include "core/DiscProbe.h"
#include "core/Warn.h"
#include "crash/CrashOptions.h"
#include "garage/GarageTestOptions.h"
#include "race/RaceTestOptions.h"
#include "split/MPTestOptions.h"

#include <cstdio>

namespace sorvanne {
namespace {

using Mode = ModeChoice::Mode;
using Arguments = std::vector<std::string>;

// Answers --probe; none when the option is absent.
std::optional<int> runProbe(const Arguments& arguments) {
    if (!CommandLine::present(arguments, "--probe")) return std::nullopt;
    const auto image = CommandLine::valueAfter(arguments, "--probe");
    if (!image) {
        warn("--probe: falta la imagen de disco");
        return 2;
    }
    if (auto why = DiscProbe::unreadable(*image)) {
        warn("--probe: " + *image + ": " + *why);
        return 2;
    }
    const auto result = DiscProbe::probe(*image);
    if (!result) {
        std::printf("no es una ISO de PS2 reconocible\n");
        return 2;
    }
    std::printf("%s · %s\n", result->serial.c_str(), DiscProbe::knownText(result->kind).value_or("desconocido").c_str());
    return 0;
}

// Matchers: the mode's choice when the command line asks for it.
using Match = std::optional<ModeChoice> (*)(const Arguments&, const Options&);
// Runners: the exit status of a mode that is built; null for one that is not yet.
using Run = int (*)(const Options&, const ModeChoice&);

std::optional<ModeChoice> flag(Mode mode, const Arguments& a, const char* option) {
    if (CommandLine::present(a, option)) return ModeChoice{mode};
    return std::nullopt;
}

std::optional<ModeChoice> withArgument(Mode mode, std::optional<std::string> argument) {
    if (argument) return ModeChoice{mode, *argument};
    return std::nullopt;
}

struct ModeEntry {
    Mode mode;
    const char* name;
    Match match;
    Run run;
};

// The windowless modes in the order they are tried, then the game; the first that matches runs.
const ModeEntry kModes[] = {
    {Mode::physicsTest, "--physics-test",
     [](const Arguments& a, const Options&) -> std::optional<ModeChoice> {
         if (!CommandLine::present(a, "--physics-test")) return std::nullopt;
         return ModeChoice{Mode::physicsTest, CommandLine::optionalValueAfter(a, "--physics-test").value_or("BMWM3GTRE46")};
     },
     [](const Options& o, const ModeChoice& c) { return runPhysicsTest(o, c.argument); }},
    {Mode::raceTest, "--race-test",
     [](const Arguments& a, const Options&) {
         return withArgument(Mode::raceTest, RaceTestOptions::value(a, "--race-test"));
     },
     [](const Options& o, const ModeChoice& c) { return runRaceTest(o, c.argument); }},
    {Mode::garageTest, "--garage-test",
     [](const Arguments& a, const Options&) {
         return withArgument(Mode::garageTest, GarageTestOptions::value(a, "--garage-test"));
     },
     nullptr},
    {Mode::garageScene, "--garage-scene",
     [](const Arguments& a, const Options&) {
         return withArgument(Mode::garageScene, GarageSceneTestOptions::value(a, "--garage-scene"));
     },
     nullptr},
    {Mode::garageSwapTest, "--garage-swap-test",
     [](const Arguments& a, const Options&) {
         return withArgument(Mode::garageSwapTest, GarageSceneTestOptions::value(a, "--garage-swap-test"));
     },
     nullptr},
    {Mode::radarTest, "--radar-test",
     [](const Arguments& a, const Options&) { return flag(Mode::radarTest, a, "--radar-test"); }, nullptr},
    {Mode::prologueTest, "--prologue-test",
     [](const Arguments& a, const Options&) { return flag(Mode::prologueTest, a, "--prologue-test"); }, nullptr},
    {Mode::careerTest, "--career-test",
     [](const Arguments& a, const Options&) { return flag(Mode::careerTest, a, "--career-test"); }, nullptr},
    {Mode::splitTest, "--split-test",
     [](const Arguments& a, const Options&) -> std::optional<ModeChoice> {
         if (auto players = MPTestOptions::splitTest(a)) return ModeChoice{Mode::splitTest, "", double(*players)};
         return std::nullopt;
     },
     nullptr},
    {Mode::quickraceTest, "--quickrace-test",
     [](const Arguments& a, const Options&) { return flag(Mode::quickraceTest, a, "--quickrace-test"); }, nullptr},
    {Mode::raceAudit, "--race-audit",
     [](const Arguments& a, const Options&) { return flag(Mode::raceAudit, a, "--race-audit"); },
     [](const Options& o, const ModeChoice&) { return runRaceAudit(o); }},
    {Mode::crashTest, "--crash-test",
     [](const Arguments& a, const Options&) { return withArgument(Mode::crashTest, CrashOptions::crashTest(a)); },
     [](const Options& o, const ModeChoice& c) { return runCrashTest(o, c.argument); }},
    {Mode::heliTest, "--heli-test",
     [](const Arguments& a, const Options&) -> std::optional<ModeChoice> {
         if (auto seconds = CrashOptions::heliTest(a)) return ModeChoice{Mode::heliTest, "", *seconds};
         return std::nullopt;
     },
     [](const Options& o, const ModeChoice& c) { return runHeliTest(o, c.number); }},
    {Mode::trafficTest, "--traffic-test",
     [](const Arguments& a, const Options&) -> std::optional<ModeChoice> {
         if (auto value = AIOptions::value(a, "--traffic-test"))
             if (auto seconds = readDouble(*value)) return ModeChoice{Mode::trafficTest, "", *seconds};
         return std::nullopt;
     },
     [](const Options& o, const ModeChoice& c) { return runTrafficTest(o, c.number); }},
    // Any other option of a subsystem this version lacks: nothing it asks for could happen.
    {Mode::unbuilt, "",
     [](const Arguments&, const Options& o) -> std::optional<ModeChoice> {
         if (o.unbuilt.empty()) return std::nullopt;
         return ModeChoice{Mode::unbuilt, o.unbuilt.front()};
     },
     nullptr},
    {Mode::audit, "--audit", [](const Arguments& a, const Options&) { return flag(Mode::audit, a, "--audit"); },
     [](const Options& o, const ModeChoice&) { return runAudit(o); }},
    {Mode::makeIcon, "--make-icon",
     [](const Arguments& a, const Options&) { return flag(Mode::makeIcon, a, "--make-icon"); },
     [](const Options& o, const ModeChoice&) { return AppIcon::runCLI(o.arguments); }},
    {Mode::headless, "--screenshot / --bench",
     [](const Arguments&, const Options& o) -> std::optional<ModeChoice> {
         if (o.screenshot || o.bench) return ModeChoice{Mode::headless};
         return std::nullopt;
     },
     [](const Options& o, const ModeChoice&) { return runHeadless(o); }},
    {Mode::game, "el juego con ventana",
     [](const Arguments&, const Options&) -> std::optional<ModeChoice> { return ModeChoice{Mode::game}; },
     [](const Options& o, const ModeChoice&) { return AppDelegate(o).run(); }},
};

const ModeEntry& entryFor(Mode mode) {
    for (const ModeEntry& entry : kModes)
        if (entry.mode == mode) return entry;
    return kModes[std::size(kModes) - 1];
}

}  // namespace

ModeChoice selectMode(const std::vector<std::string>& arguments, const Options& options) {
    for (const ModeEntry& entry : kModes)
        if (auto choice = entry.match(arguments, options)) return *choice;
    return {Mode::game};
}

int runMain(int argc, char** argv) {
    markMainThread();
    const Arguments arguments(argv, argv + argc);
    if (auto status = runProbe(arguments)) return *status;

    const Options options = Options::parse(arguments);
    const ModeChoice choice = selectMode(arguments, options);
    const ModeEntry& entry = entryFor(choice.mode);
    if (entry.run) return entry.run(options, choice);
    // Modes arrive with the subsystems that run them; until then say so plainly.
    const std::string name = choice.mode == Mode::unbuilt ? choice.argument : entry.name;
    warn("Sorvanne: " + name + " aún no está disponible en esta versión.");
    return 1;
}

}  // namespace sorvanne

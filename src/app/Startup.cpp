#include "app/Startup.h"

#include "ai/AIOptions.h"
#include "app/App.h"
#include "app/AppIcon.h"
#include "app/AudioTests.h"
#include "app/CareerTestMode.h"
#include "app/Audit.h"
#include "app/CrashTestMode.h"
#include "app/Fatal.h"
#include "app/FxTestMode.h"
#include "app/GarageSceneMode.h"
#include "app/GarageSwapTestMode.h"
#include "app/GarageTestMode.h"
#include "app/Headless.h"
#include "app/HeliTestMode.h"
#include "app/MovieTestMode.h"
#include "app/Options.h"
#include "app/PhysicsTestMode.h"
#include "app/PrologueTestMode.h"
#include "app/QuickRaceTestMode.h"
#include "app/RaceAudit.h"
#include "app/RaceTestMode.h"
#include "app/RadarTestMode.h"
#include "app/MusicTestMode.h"
#include "app/SoundDumpMode.h"
#include "app/SoundTestMode.h"
#include "app/TrafficTestMode.h"
#include "core/CommandLine.h"
#include "core/DiscProbe.h"
#include "core/FileWrite.h"
#include "core/Warn.h"
#include "platform/FileReplace.h"
#include "platform/Log.h"
#include "crash/CrashOptions.h"
#include "garage/GarageTestOptions.h"
#include "race/RaceTestOptions.h"
#include "split/MPTestOptions.h"
#include "app/SplitTestMode.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace sorvanne {
namespace {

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
        std::printf("no es una ISO de PS2 reconocible\n");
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

// Matchers: the mode's argument and number when the command line asks for it (the row fills in
// the mode); `option` is the row's own.
using Match = std::optional<ModeChoice> (*)(const Arguments&, const Options&, const char* option);
// Runners: the mode's exit status.
using Run = int (*)(const Options&, const ModeChoice&);

// A mode its option asks for by being there.
std::optional<ModeChoice> given(const Arguments& a, const Options&, const char* option) {
    if (CommandLine::present(a, option)) return ModeChoice{};
    return std::nullopt;
}

std::optional<ModeChoice> withArgument(std::optional<std::string> argument) {
    if (argument) return ModeChoice{.argument = *argument};
    return std::nullopt;
}

std::optional<ModeChoice> withNumber(std::optional<double> number) {
    if (number) return ModeChoice{.number = *number};
    return std::nullopt;
}

// The garage scene and its swap test read a scene name alike.
std::optional<ModeChoice> garageScene(const Arguments& a, const Options&, const char* option) {
    return withArgument(GarageSceneTestOptions::value(a, option));
}

struct ModeRow {
    const char* mode;  // see ModeChoice::mode
    Match match;
    Run run;
};

// The windowless modes in the order they are tried, then the game; the first that matches runs.
// The first kEarlyModes rows are tried before the music test and before the help is looked for.
constexpr size_t kEarlyModes = 2;
const ModeRow kModes[] = {
    {"--fx-test",
     [](const Arguments& a, const Options&, const char* option) {
         return withArgument(CommandLine::valueAfter(a, option));
     },
     [](const Options& o, const ModeChoice& c) { return runFxTest(o, c.argument); }},
    {"--movie-test",
     [](const Arguments& a, const Options&, const char* option) -> std::optional<ModeChoice> {
         if (!CommandLine::present(a, option)) return std::nullopt;
         return ModeChoice{.argument = CommandLine::optionalValueAfter(a, option).value_or("STORYFMV_BLA134")};
     },
     [](const Options& o, const ModeChoice& c) { return runMovieTest(o, c.argument); }},
    {"--physics-test",
     [](const Arguments& a, const Options&, const char* option) -> std::optional<ModeChoice> {
         if (!CommandLine::present(a, option)) return std::nullopt;
         return ModeChoice{.argument = CommandLine::optionalValueAfter(a, option).value_or("BMWM3GTRE46")};
     },
     [](const Options& o, const ModeChoice& c) { return runPhysicsTest(o, c.argument); }},
    {"--race-test",
     [](const Arguments& a, const Options&, const char* option) {
         return withArgument(RaceTestOptions::value(a, option));
     },
     [](const Options& o, const ModeChoice& c) { return runRaceTest(o, c.argument); }},
    {"--garage-test",
     [](const Arguments& a, const Options&, const char* option) {
         return withArgument(GarageTestOptions::value(a, option));
     },
     [](const Options& o, const ModeChoice& c) { return runGarageTest(o, c.argument); }},
    {"--garage-scene", garageScene,
     [](const Options& o, const ModeChoice& c) { return runGarageSceneTest(o, c.argument); }},
    {"--garage-swap-test", garageScene,
     [](const Options& o, const ModeChoice& c) { return runGarageSwapTest(o, c.argument); }},
    {"--radar-test", given, [](const Options& o, const ModeChoice&) { return runRadarTest(o); }},
    {"--prologue-test", given, [](const Options& o, const ModeChoice&) { return runPrologueTest(o); }},
    {"--career-test", given, [](const Options& o, const ModeChoice&) { return runCareerTest(o); }},
    {"--split-test",
     [](const Arguments& a, const Options&, const char*) -> std::optional<ModeChoice> {
         if (auto players = MPTestOptions::splitTest(a)) return ModeChoice{.number = double(*players)};
         return std::nullopt;
     },
     [](const Options& o, const ModeChoice& c) { return runSplitTest(o, int(c.number)); }},
    {"--quickrace-test", given, [](const Options& o, const ModeChoice&) { return runQuickRaceTest(o); }},
    {"--race-audit", given, [](const Options& o, const ModeChoice&) { return runRaceAudit(o); }},
    {"--crash-test",
     [](const Arguments& a, const Options&, const char*) { return withArgument(CrashOptions::crashTest(a)); },
     [](const Options& o, const ModeChoice& c) { return runCrashTest(o, c.argument); }},
    {"--heli-test",
     [](const Arguments& a, const Options&, const char*) { return withNumber(CrashOptions::heliTest(a)); },
     [](const Options& o, const ModeChoice& c) { return runHeliTest(o, c.number); }},
    {"--traffic-test",
     [](const Arguments& a, const Options&, const char*) { return withNumber(AIOptions::trafficTest(a)); },
     [](const Options& o, const ModeChoice& c) { return runTrafficTest(o, c.number); }},
    {"--audit", given, [](const Options& o, const ModeChoice&) { return runAudit(o); }},
    {"--make-icon", given,
     [](const Options& o, const ModeChoice&) { return AppIcon::runCLI(o.arguments); }},
    {"headless",
     [](const Arguments&, const Options& o, const char*) -> std::optional<ModeChoice> {
         if (o.screenshot || o.bench) return ModeChoice{};
         return std::nullopt;
     },
     [](const Options& o, const ModeChoice&) { return runHeadless(o); }},
    {"game",
     [](const Arguments&, const Options&, const char*) -> std::optional<ModeChoice> { return ModeChoice{}; },
     [](const Options& o, const ModeChoice&) { return AppDelegate(o).run(); }},
};

// The first row that matches, with its choice; the game's row matches every command line.
std::pair<const ModeRow*, ModeChoice> firstMatch(const Arguments& arguments, const Options& options) {
    for (const ModeRow& row : kModes)
        if (auto choice = row.match(arguments, options, row.mode)) {
            choice->mode = row.mode;
            return {&row, *choice};
        }
    return {&kModes[std::size(kModes) - 1], ModeChoice{}};
}

// The probe, the tests that read the raw command line, then the first mode that matches.
int runChosenMode(const Arguments& arguments) {
    if (auto status = runProbe(arguments)) return *status;
    // The audio, sound and music tests read their own options from the raw command line, before
    // parsing, in this order.
    if (auto status = AudioTests::handle(arguments)) return *status;
    if (auto status = SFXTests::handle(arguments)) return *status;
    if (auto status = SFXTests::handleDrive(arguments)) return *status;
    for (size_t i = 0; i < kEarlyModes; ++i)
        if (auto choice = kModes[i].match(arguments, Options{}, kModes[i].mode)) {
            choice->mode = kModes[i].mode;
            return kModes[i].run(Options::parse(arguments, Options::Help::ignored), *choice);
        }
    if (auto status = MusicTests::handle(arguments)) return *status;

    const Options options = Options::parse(arguments);
    const auto [row, choice] = firstMatch(arguments, options);
    return row->run(options, choice);
}

bool standardOutputClosed = false;

// A standard stream the program was started without is held by /dev/null opened for reading, so
// that writing to it fails as it would closed, and no file opened later takes its place.
void holdClosedStandardStreams() {
    for (const int stream : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (fcntl(stream, F_GETFD) != -1 || errno != EBADF) continue;
        if (stream == STDOUT_FILENO) standardOutputClosed = true;
        const int held = open("/dev/null", O_RDONLY);
        if (held >= 0 && held != stream) {
            dup2(held, stream);
            close(held);
        }
    }
}

// Standard output is what most windowless modes make: when any of it could not be written, the
// run says so and fails, whatever it found and however it ends (a return, exit, fatal).
void failWhenStandardOutputFailed() {
    const bool flushed = std::fflush(stdout) == 0;
    const int code = errno;
    if (flushed && !std::ferror(stdout)) return;
    // The reason of a write that failed earlier is gone; the last one's is told.
    const std::string why = standardOutputClosed ? ": está cerrada" : !flushed ? ": " + systemReason(code) : "";
    std::fprintf(stderr, "no se pudo escribir la salida estándar%s\n", why.c_str());
    std::fflush(stderr);
    // exit already holds the status it was given: only ending here makes the run a failure.
    std::_Exit(1);
}

}  // namespace

ModeChoice selectMode(const std::vector<std::string>& arguments, const Options& options) {
    return firstMatch(arguments, options).second;
}

int runMain(int argc, char** argv) {
    markMainThread();
    holdClosedStandardStreams();
    std::atexit(failWhenStandardOutputFailed);
    platform::keepRunningPastFileSizeLimits();
    platform::setLogSink([](const std::string& message) { warn(message); });
    const int status = runChosenMode(Arguments(argv, argv + argc));
    // Output asked for that could not be written was told where it failed; the run is no success.
    return status == 0 && outputFailed() ? 1 : status;
}

}  // namespace sorvanne

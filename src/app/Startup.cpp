#include "app/Startup.h"

#include "ai/AIOptions.h"
#include "app/App.h"
#include "app/AppIcon.h"
#include "app/Audit.h"
#include "app/Fatal.h"
#include "app/Headless.h"
#include "app/Options.h"
#include "core/CommandLine.h"
#include "core/DiscProbe.h"
#include "crash/CrashOptions.h"
#include "app/PhysicsTest.h"
#include "garage/GarageTestOptions.h"
#include "race/RaceTestOptions.h"
#include "split/MPTestOptions.h"

#include <cstdio>

namespace sorvanne {
namespace {

using Mode = ModeChoice::Mode;

// Answers --probe; none when the option is absent.
std::optional<int> runProbe(const std::vector<std::string>& arguments) {
    if (!CommandLine::present(arguments, "--probe")) return std::nullopt;
    // With no image after it there is nothing to recognise.
    const auto image = CommandLine::valueAfter(arguments, "--probe");
    const auto result = image ? DiscProbe::probe(*image) : std::nullopt;
    if (!result) {
        std::printf("no es una ISO de PS2 reconocible\n");
        return 2;
    }
    std::printf("%s · %s\n", result->serial.c_str(), DiscProbe::knownText(result->kind).value_or("desconocido").c_str());
    return 0;
}

const char* modeName(Mode mode) {
    switch (mode) {
        case Mode::physicsTest: return "--physics-test";
        case Mode::raceTest: return "--race-test";
        case Mode::garageTest: return "--garage-test";
        case Mode::garageScene: return "--garage-scene";
        case Mode::garageSwapTest: return "--garage-swap-test";
        case Mode::radarTest: return "--radar-test";
        case Mode::prologueTest: return "--prologue-test";
        case Mode::careerTest: return "--career-test";
        case Mode::splitTest: return "--split-test";
        case Mode::quickraceTest: return "--quickrace-test";
        case Mode::raceAudit: return "--race-audit";
        case Mode::crashTest: return "--crash-test";
        case Mode::heliTest: return "--heli-test";
        case Mode::trafficTest: return "--traffic-test";
        case Mode::audit: return "--audit";
        case Mode::makeIcon: return "--make-icon";
        case Mode::headless: return "--screenshot / --bench";
        case Mode::game: return "el juego con ventana";
    }
    return "";
}

}  // namespace

ModeChoice selectMode(const std::vector<std::string>& arguments, const Options& options) {
    auto has = [&](const char* option) { return CommandLine::present(arguments, option); };
    if (has("--physics-test"))
        return {Mode::physicsTest, CommandLine::optionalValueAfter(arguments, "--physics-test").value_or("BMWM3GTRE46")};
    if (auto key = RaceTestOptions::value("--race-test")) return {Mode::raceTest, *key};
    if (auto zone = GarageTestOptions::value("--garage-test")) return {Mode::garageTest, *zone};
    if (auto kind = GarageSceneTestOptions::value("--garage-scene")) return {Mode::garageScene, *kind};
    if (auto zone = GarageSceneTestOptions::value("--garage-swap-test")) return {Mode::garageSwapTest, *zone};
    if (has("--radar-test")) return {Mode::radarTest};
    if (has("--prologue-test")) return {Mode::prologueTest};
    if (has("--career-test")) return {Mode::careerTest};
    if (auto players = MPTestOptions::splitTest()) return {Mode::splitTest, "", double(*players)};
    if (has("--quickrace-test")) return {Mode::quickraceTest};
    if (has("--race-audit")) return {Mode::raceAudit};
    if (auto scenario = CrashOptions::crashTest()) return {Mode::crashTest, *scenario};
    if (auto seconds = CrashOptions::heliTest()) return {Mode::heliTest, "", *seconds};
    if (auto value = AIOptions::value("--traffic-test"))
        if (auto seconds = readDouble(*value)) return {Mode::trafficTest, "", *seconds};
    if (has("--audit")) return {Mode::audit};
    if (has("--make-icon")) return {Mode::makeIcon};
    if (options.screenshot || options.bench) return {Mode::headless};
    return {Mode::game};
}

int runMain(int argc, char** argv) {
    markMainThread();
    CommandLine::set(std::vector<std::string>(argv, argv + argc));
    const auto& arguments = CommandLine::arguments();

    if (auto status = runProbe(arguments)) return *status;

    options = Options::parse(arguments);
    const ModeChoice choice = selectMode(arguments, options);
    if (choice.mode == Mode::audit) return runAudit(options);
    if (choice.mode == Mode::makeIcon) return AppIcon::runCLI(arguments);
    if (choice.mode == Mode::headless) return runHeadless(options);
    if (choice.mode == Mode::game) return AppDelegate(options).run();
    if (choice.mode == Mode::physicsTest) return runPhysicsTest(options, choice.argument);
    // Modes arrive with the subsystems that run them; until then say so plainly.
    std::fprintf(stderr, "Sorvanne: %s aún no está disponible en esta versión.\n", modeName(choice.mode));
    return 1;
}

}  // namespace sorvanne

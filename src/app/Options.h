#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace sorvanne {

// --cam: where the free camera starts, in the window and in every windowless run that draws.
struct CameraStart {
    float x = 0, y = 0, z = 0;  // metres
    float heading = 0, pitch = 0;  // degrees
    bool operator==(const CameraStart&) const = default;
};

// The parsed command line; every mode receives its own copy.
struct Options {
    std::optional<std::string> data;
    std::optional<std::string> disc;
    std::optional<float> grade;
    std::optional<CameraStart> camera;  // from the first five numbers of --cam; none with fewer
    std::vector<float> camNumbers;      // every number of --cam: some runs need fewer, some exactly five
    std::optional<std::string> camText; // --cam's value as given, for saying that a run leaves it unused
    // The run starts from --cam's first three numbers too (the test rigs, the effects test's pursuit).
    bool camStarts = false;
    bool drive = false;
    bool car = false;
    double autodrive = 0;  // seconds
    std::optional<std::vector<float>> carCam;
    std::optional<float> scale;
    std::optional<double> quitAfter;  // seconds
    std::optional<std::string> screenshot;
    bool bench = false;
    std::pair<int, int> size{1920, 1080};
    int64_t frames = 30;  // any whole number; the runs bound the count they run
    double seconds = 20;
    bool noUI = false;
    std::optional<std::string> uiTest;  // the interface test's screen
    double uiTime = 2500;               // ms the interface animates before the capture
    // The whole argument list, for modes that look their own options up in it.
    std::vector<std::string> arguments;

    // Reads every option (index 0, the executable, is skipped) as the option table says; writes
    // Config's command-line settings. "-h"/"--help" prints the help text and exits 0. Unknown
    // arguments, and options with a missing value or one outside its range, are reported on
    // standard error; the options of the modes are stepped over with their values.
    // The effects and movie tests take over before the help: for them it is ignored.
    enum class Help { printsAndExits, ignored };
    static Options parse(const std::vector<std::string>& arguments, Help help = Help::printsAndExits);
};

// The help text, every line ending in a line end.
const std::string& helpText();

}  // namespace sorvanne

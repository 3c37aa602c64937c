#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace sorvanne {

// An option the parser only steps over, read later by its own mode or by a subsystem: how many
// values follow it, and whether this version has what reads it.
enum class Arity { none, value, optionalValue, two };
struct SkippedOption {
    Arity arity;
    bool built;
};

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
    bool drive = false;
    bool car = false;
    double autodrive = 0;  // seconds
    std::optional<std::vector<float>> carCam;
    std::optional<float> scale;
    std::optional<double> quitAfter;  // seconds
    std::optional<std::string> screenshot;
    bool bench = false;
    std::pair<int, int> size{1920, 1080};
    int frames = 30;
    double seconds = 20;
    bool noUI = false;
    std::optional<std::string> uiTest;  // the interface test's screen
    double uiTime = 2500;               // ms the interface animates before the capture
    // The whole argument list, for modes that look their own options up in it.
    std::vector<std::string> arguments;
    // Options of subsystems this version does not have yet, in the order given.
    std::vector<std::string> unbuilt;

    // Reads every option (index 0, the executable, is skipped); writes Config's command-line
    // settings. "-h"/"--help" prints the help text and exits 0. Unknown arguments, and known
    // options with a missing or unusable value, are reported on standard error and skipped.
    static Options parse(const std::vector<std::string>& arguments);
};

// The help text, every line ending in a line end.
const std::string& helpText();

}  // namespace sorvanne

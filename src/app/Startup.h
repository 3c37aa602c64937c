#pragma once

#include "app/Options.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sorvanne {

// What main runs after parsing: the first windowless mode whose option is given, else the game.
struct ModeChoice {
    // The row chosen: the option that asks for its mode, or for the rows no option of their own
    // asks for, "headless" or "game".
    std::string mode = "game";
    std::string argument{};  // car, event key, zone, kind or scenario
    double number = 0;       // players or seconds
};

// Reads the process's command line (CommandLine) and the parsed options.
ModeChoice selectMode(const std::vector<std::string>& arguments, const Options& options);

// The process entry: probe, test handlers, parsing, then the chosen mode. Returns the exit status.
int runMain(int argc, char** argv);

}  // namespace sorvanne

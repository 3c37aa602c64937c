#pragma once

#include <string>
#include <vector>

namespace sorvanne {

// What main runs after parsing: the first windowless mode whose option is given, else the game.
struct ModeChoice {
    enum class Mode {
        physicsTest, raceTest, garageTest, garageScene, garageSwapTest, radarTest, prologueTest,
        careerTest, splitTest, quickraceTest, raceAudit, crashTest, heliTest, trafficTest, unbuilt, audit,
        makeIcon, headless, game
    };
    Mode mode = Mode::game;
    std::string argument{};  // car, event key, zone, kind, scenario or the option not built yet
    double number = 0;       // players or seconds
};

struct Options;

// Reads the process's command line (CommandLine) and the parsed options.
ModeChoice selectMode(const std::vector<std::string>& arguments, const Options& options);

// The process entry: probe, test handlers, parsing, then the chosen mode. Returns the exit status.
int runMain(int argc, char** argv);

}  // namespace sorvanne

#pragma once

#include <memory>

namespace sorvanne {

class WindowlessRun;
struct Options;

// The engine every race mode runs on: the GPU, the data folder, its game data and an engine
// drawing off-screen (with its AI world and race system). None after saying on standard error
// what is missing.
std::unique_ptr<WindowlessRun> makeTestEngine(const Options& options);

// The route audit (--race-audit): builds the racing line of every event that has a start and a
// gate and compares its length with the event's own figure. Prints the "Rutas: " summary and the
// twelve events furthest off; exit status 0, or 1 without races or a road graph.
int runRaceAudit(const Options& options);

}  // namespace sorvanne

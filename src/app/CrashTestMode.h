#pragma once

#include <string>
#include <vector>

namespace sorvanne {

struct Options;

// The crash test (--crash-test [ESC]): on a straight road near the safehouse, scripted crashes
// (head-on with traffic, side rams into a police car, a police PIT, a line of props, a pursuit
// breaker collapsing on two police cars, and the cost of crash physics in traffic), every frame
// drawn off-screen; prints a summary line per scenario and, with --screenshot, saves captures and a
// JSON report beside the given path. Returns the exit status: 0 after the report; 1 when the GPU,
// the data, crash physics, the player's car or a straight road is missing, when a scenario asked
// for could not run (its record says why), or when the report cannot be written.
int runCrashTest(const Options& options, const std::string& scenarios);

// The scenarios of the argument in the order to run them: "all" is the six, anything else is split
// at commas, empty pieces dropped.
std::vector<std::string> crashTestScenarios(const std::string& argument);

}  // namespace sorvanne

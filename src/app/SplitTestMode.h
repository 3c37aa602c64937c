#pragma once

// The split-screen test (--split-test N): N players on the race's autopilot race windowless on
// one off-screen target per display, display 0 drawn by the engine's frame and the others by its
// renderDisplay. Prints the set-up, standings and timing lines; with --screenshot it saves
// captures and a JSON report named after the given path; with --unplug-test it takes player 2's
// pad away and gives it back.

namespace sorvanne {

struct Options;

// Exit status 0 after a run, 1 when the run cannot be set up.
int runSplitTest(const Options& options, int players);

}  // namespace sorvanne

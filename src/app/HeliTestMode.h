#pragma once

namespace sorvanne {

struct Options;

// The helicopter test (--heli-test [seconds]): on the crash test rig, a scripted car runs the road
// from the rig's start, a pursuit is forced after half a second and the police helicopter is made
// to join it; for the given simulated seconds the camera looks from behind the car at the
// helicopter, and the run counts how long it flew, how near it came and how often it saw the car.
// Prints a log every two seconds and a summary; with --screenshot, captures and <base>-heli.json.
// Returns the exit status: 0 after the report, 1 when the command line leaves the helicopter out, the rig, a model or a road near the start is missing, or the report
// cannot be written.
int runHeliTest(const Options& options, double seconds);

}  // namespace sorvanne

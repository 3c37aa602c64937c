#pragma once

namespace sorvanne {

struct Options;

// The traffic test (--traffic-test N): on the crash test rig (crash physics optional), a scripted
// car drives the sample or game city's roads from the rig's start for N simulated seconds among
// the traffic and police, every frame rendered off-screen; prints the traffic, police, lane and
// timing figures and, with --screenshot, saves three frames and a JSON report beside the given
// path. Returns the exit status: 0 after the report, 1 when the GPU, the
// data, the engine, the AI, the test car or a road near the start is missing, or the report
// cannot be written.
int runTrafficTest(const Options& options, double seconds);

}  // namespace sorvanne

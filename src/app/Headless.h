#pragma once

namespace sorvanne {

struct Options;

// The windowless run (--screenshot, --bench): loads the city, then benchmarks a flight or draws a
// fixed view, with an optional scripted drive first. Returns the exit status.
int runHeadless(const Options& options);

}  // namespace sorvanne

#pragma once

#include <string>

namespace sorvanne {

struct Options;

// The physics bench (--physics-test [car]): one car's vehicle on an endless flat plane without walls
// — rest, acceleration, braking, cornering, a handbrake turn and a nitrous run — printed on standard
// output, with a line of wheel and engine state at regular times under --physics-trace. Returns the
// exit status: 0 when the bench ran, 1 when the GPU, the data, the car or its physics record is missing.
int runPhysicsTest(const Options& options, const std::string& carName);

}  // namespace sorvanne

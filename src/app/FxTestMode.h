#pragma once

#include <string>

namespace sorvanne {

struct Options;

// --fx-test KIND: the windowless effects test. "stats" checks the data folder's effects library
// and steps five of its groups without drawing; "street" draws the free camera's street and
// measures the GPU time with and without the effects; "burnout" and "pursuit" come with the car
// effects and light flares. Returns the exit status.
int runFxTest(const Options& options, const std::string& kind);

}  // namespace sorvanne

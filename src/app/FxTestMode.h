#pragma once

#include <string>

namespace sorvanne {

struct Options;

// --fx-test KIND: the windowless effects test. "stats" checks the data folder's effects library
// and steps five of its groups without drawing; "burnout" spins the player's car on the spot and
// fires its nitrous, "street" stands it before the traffic lights (or the free camera at --cam),
// "pursuit" parks three cops with their light bars on behind it; each captures and measures the
// GPU time with and without the effects. Returns the exit status.
int runFxTest(const Options& options, const std::string& kind);

}  // namespace sorvanne

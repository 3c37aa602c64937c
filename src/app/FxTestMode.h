#pragma once

#include <string>

namespace sorvanne {

struct Options;

// --fx-test KIND: the windowless effects test. "stats" checks the data folder's effects library
// and steps five of its groups without drawing; the drawing kinds come with the effects overlay.
// Returns the exit status.
int runFxTest(const Options& options, const std::string& kind);

}  // namespace sorvanne

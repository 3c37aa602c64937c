#pragma once

namespace sorvanne {

class Engine;
struct Options;

// The view options the window and every drawing windowless mode take alike: the colour grade and
// the --cam camera (the window takes its first five numbers; a windowless run only exactly five).
void applyViewOptions(Engine& engine, const Options& options, bool exactlyFive);

}  // namespace sorvanne

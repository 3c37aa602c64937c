#pragma once

namespace sorvanne {

class Engine;
struct Options;

// The view options the window and every drawing windowless mode take alike: the colour grade and
// the --cam camera.
void applyViewOptions(Engine& engine, const Options& options);

}  // namespace sorvanne

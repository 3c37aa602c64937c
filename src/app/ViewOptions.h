#pragma once

namespace sorvanne {

class Engine;
struct Options;

// The view options the window and every drawing windowless mode take alike: the colour grade and
// the --cam camera (the window takes its first five numbers; a windowless run only exactly five).
// A --cam that no use of the run takes is said on standard error.
void applyViewOptions(Engine& engine, const Options& options, bool exactlyFive);

// Says on standard error that --cam is ignored when its count suits nothing the run takes it for:
// the view five numbers (exactly five with `exactlyFive`), a start point (`Options::camStarts`)
// three or more.
void tellUnusedCam(const Options& options, bool exactlyFive);

}  // namespace sorvanne

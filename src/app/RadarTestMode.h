#pragma once

#include <memory>
#include <string>
#include <vector>

namespace sorvanne {

struct HudIcon;
struct Options;
class WindowlessRun;

// The radar test (--radar-test): a new career at bin 15, then what the minimap shows in free roam
// and during a forced pursuit, with captures <base>-libre.png, -persecucion.png,
// -persecucion2.png and -persecucion3.png (base: the --screenshot path without its extension,
// else /tmp/radar). Exit status 0 after the captures; 1, after the scaffold's message, when the
// GPU, the data or the engine is missing.
int runRadarTest(const Options& options);

namespace RadarTest {

// The run the test steps: the options' data folder and size, every frame at resolution scale 1
// whatever --scale says. None after the scaffold's message.
std::unique_ptr<WindowlessRun> start(const Options& options);

// The icons counted per kind, kinds in ascending order of their names: "carLot 1, sprint 2".
std::string kindCounts(const std::vector<HudIcon>& icons);

}  // namespace RadarTest
}  // namespace sorvanne

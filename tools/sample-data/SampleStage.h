#pragma once

#include "SampleFiles.h"

namespace sample {

// fe-cameras.json: the front-end stage's entry and final poses per kind, the quick-race default,
// the poses of the menu screens and the cars the car lot and quick race list.
void writeFECameras(const fs::path& dataFolder);
// Presets whose paints, rims, spoilers and vinyls the garage's tunes borrow, added to presets.json
// (written before), with the WHEELS and SPOILERS models and the vinyl image they name.
void writeTuningPresets(const fs::path& dataFolder);

}  // namespace sample

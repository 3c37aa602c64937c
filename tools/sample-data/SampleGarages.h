#pragma once

#include "SampleFiles.h"

namespace sample {

// garages.json and the roller-door texture in the data folder, and under OUT/variants/garage-mods
// two mod folders that restyle the safehouse garage (point SORVANNE_MODS there).
void writeGarages(const fs::path& dataFolder, const fs::path& out);

// A garage door on a block's face: its centre on the ground and half its width.
struct GarageDoor {
    float x, y, halfWidth;
};
// The doors of garages.json. The block walls are split at each, so a garage entered there hides
// only the piece across its doorway and the rest of the face still blocks.
std::vector<GarageDoor> garageDoors();

}  // namespace sample

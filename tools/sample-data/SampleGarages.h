#pragma once

#include "SampleFiles.h"
#include "SamplePNG.h"

#include <array>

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

// What the street sees of a garage: a low front built out of its block up to the door, with the
// door recessed in it and a coloured band over it. Lengths in metres in the door's frame: x out of
// the door, y to its left.
struct GarageFront {
    const char* name;
    GarageDoor door;
    float outX, outY;
    float doorHeight;
    float left, right;  // the front's sides: y of its left edge (positive) and right edge (negative)
    float depth;        // from the door plane back to the block's building
    float height;
    std::array<float, 4> wall, band;
};
std::vector<GarageFront> garageFronts();
// The slatted steel of the roller doors.
Picture rollerDoorPicture();

}  // namespace sample

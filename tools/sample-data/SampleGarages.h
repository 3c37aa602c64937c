#pragma once

#include "SampleFiles.h"

namespace sample {

// garages.json and the roller-door texture in the data folder, and under OUT/variants/garage-mods
// two mod folders that restyle the safehouse garage (point SORVANNE_MODS there).
void writeGarages(const fs::path& dataFolder, const fs::path& out);

}  // namespace sample

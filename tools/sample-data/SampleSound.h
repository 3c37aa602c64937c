#pragma once

#include <filesystem>

namespace sample {

// sound/: the sound index, its banks and engine banks.
void writeSound(const std::filesystem::path& dataFolder);
// variants/no-sound: a copy of the finished data folder without sound/.
void writeSoundVariant(const std::filesystem::path& out);

}  // namespace sample

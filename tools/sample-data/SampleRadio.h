#pragma once

#include <filesystem>

namespace sample {

// radio/: the speech clips COPSPEECH.BIG and their index radio.json.
void writeRadio(const std::filesystem::path& dataFolder);

}  // namespace sample

#pragma once

#include <filesystem>

namespace sample {

// radio/: the speech clips COPSPEECH.BIG and their index radio.json; each distinct clip also
// loose under OUT/speech/, as seeds for the fuzzer.
void writeRadio(const std::filesystem::path& dataFolder, const std::filesystem::path& out);

}  // namespace sample

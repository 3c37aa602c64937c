#pragma once

#include <filesystem>
#include <string>

namespace sorvanne::AudioTests {

// The output folder of the audio test modes: ".build/<name>/" under the working directory,
// created with its parents (a failure to create it is left to the writes that follow).
std::filesystem::path outDir(const std::string& name);

}  // namespace sorvanne::AudioTests

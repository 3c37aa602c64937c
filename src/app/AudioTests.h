#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace sorvanne::AudioTests {

// The output folder of the audio test modes: ".build/<name>/" under the working directory,
// created with its parents (a failure to create it is left to the writes that follow).
std::filesystem::path outDir(const std::string& name);

// The exit status of the pad test mode the raw command line asks for, before option parsing;
// none when it asks for none (or for --radio-test first, which its own mode row runs).
std::optional<int> handle(const std::vector<std::string>& arguments);

}  // namespace sorvanne::AudioTests

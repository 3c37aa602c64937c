#pragma once

#include <optional>
#include <string>
#include <vector>

namespace sorvanne::AIOptions {

// The argument after the option's first occurrence in the argument list; none when absent or last.
std::optional<std::string> value(const std::vector<std::string>& arguments, const std::string& option);

// --traffic-max N, then --no-traffic, then --no-police into AIConfig; values that do not read
// leave the setting as it was.
void apply(const std::vector<std::string>& arguments);

// The starting heat of --heat, when its value reads as a finite number.
std::optional<float> heat(const std::vector<std::string>& arguments);
// A starting heat in the open world's range: 1 up to AIConfig::maxOpenWorldHeat.
float clampHeat(float heat);

}  // namespace sorvanne::AIOptions

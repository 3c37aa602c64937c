#pragma once

#include <optional>
#include <string>
#include <vector>

namespace sorvanne::RaceTestOptions {

// The argument after the option's first occurrence in the argument list; none when absent or last.
std::optional<std::string> value(const std::vector<std::string>& arguments, const std::string& option);

// "--opponents" as a whole number with an optional sign, clamped to its option's range; none when
// absent or not a whole number.
std::optional<int> opponents(const std::vector<std::string>& arguments);

}  // namespace sorvanne::RaceTestOptions

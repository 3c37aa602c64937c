#pragma once

#include <optional>
#include <string>

namespace sorvanne::RaceTestOptions {

// The argument after the option's first occurrence in the command line; none when absent or last.
std::optional<std::string> value(const std::string& option);

}  // namespace sorvanne::RaceTestOptions

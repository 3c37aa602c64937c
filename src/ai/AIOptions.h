#pragma once

#include <optional>
#include <string>
#include <vector>

namespace sorvanne::AIOptions {

// The argument after the option's first occurrence in the argument list; none when absent or last.
std::optional<std::string> value(const std::vector<std::string>& arguments, const std::string& option);

}  // namespace sorvanne::AIOptions

#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sorvanne {

// Single-option lookups in an argument list (index 0 is the executable).
namespace CommandLine {

// True when one argument equals the option exactly.
bool present(const std::vector<std::string>& arguments, std::string_view option);

// The argument after the option's first occurrence; none when absent or last.
std::optional<std::string> valueAfter(const std::vector<std::string>& arguments, std::string_view option);

// Like valueAfter, but only an argument that does not begin with "-".
std::optional<std::string> optionalValueAfter(const std::vector<std::string>& arguments,
                                              std::string_view option);

}  // namespace CommandLine

// Whole-text number reading: no blanks, the entire text must be the number.
std::optional<float> readFloat(std::string_view text);
std::optional<double> readDouble(std::string_view text);
std::optional<int> readInt(std::string_view text);

}  // namespace sorvanne

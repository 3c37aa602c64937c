#pragma once

#include <optional>
#include <string>
#include <vector>

namespace sorvanne::MPTestOptions {

// The player count after "--split-test", clamped to its option's range; none when absent or not
// a whole number.
std::optional<int> splitTest(const std::vector<std::string>& arguments);

}  // namespace sorvanne::MPTestOptions

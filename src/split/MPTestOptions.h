#pragma once

#include <optional>
#include <string>
#include <vector>

namespace sorvanne::MPTestOptions {

// The integer after "--split-test", or none.
std::optional<int> splitTest(const std::vector<std::string>& arguments);

}  // namespace sorvanne::MPTestOptions

#pragma once

#include <optional>

namespace sorvanne::MPTestOptions {

// The integer after "--split-test", or none.
std::optional<int> splitTest();

}  // namespace sorvanne::MPTestOptions

#pragma once

#include <optional>
#include <string>
#include <vector>

namespace sorvanne::MPTestOptions {

// The player count after "--split-test", clamped to its option's range; none when absent or not
// a whole number.
std::optional<int> splitTest(const std::vector<std::string>& arguments);

// The displays of "--displays D" for a run of `players`: min(D, players), and 1 when absent, below
// 1, "all" or no whole number (said).
int displays(const std::vector<std::string>& arguments, int players);

}  // namespace sorvanne::MPTestOptions

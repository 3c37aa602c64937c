#pragma once

#include <optional>
#include <string>
#include <vector>

namespace sorvanne::CrashOptions {

// None without "--crash-test"; else the next argument unless it begins with "-", else "all".
std::optional<std::string> crashTest(const std::vector<std::string>& arguments);

// None without "--heli-test"; else the next argument read as a decimal number, else (said when
// there is one) 60 seconds.
std::optional<double> heliTest(const std::vector<std::string>& arguments);

}  // namespace sorvanne::CrashOptions

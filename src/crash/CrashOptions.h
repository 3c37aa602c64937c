#pragma once

#include <optional>
#include <string>

namespace sorvanne::CrashOptions {

// None without "--crash-test"; else the next argument unless it begins with "-", else "all".
std::optional<std::string> crashTest();

// None without "--heli-test"; else the next argument read as a number, else 60 seconds.
std::optional<double> heliTest();

}  // namespace sorvanne::CrashOptions

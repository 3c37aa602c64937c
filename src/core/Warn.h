#pragma once

#include <string>

namespace sorvanne {

// Something went wrong and the program goes on: one line on standard error. Readers refuse with
// Error, and what ends the program goes through fatal.
void warn(const std::string& message);

}  // namespace sorvanne

#pragma once

#include <string>
#include <string_view>

namespace sorvanne {

// Case of ASCII letters only, for the data's keys and names; text shown to players goes through
// the platform's Unicode case mapping instead.
std::string asciiUpper(std::string_view text);
std::string asciiLower(std::string_view text);

}  // namespace sorvanne

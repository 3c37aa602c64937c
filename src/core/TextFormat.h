#pragma once

#include <string>

namespace sorvanne {

// printf into a string as long as the text needs; the attribute lets the compiler check every
// call's arguments against its pattern.
std::string format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));

}  // namespace sorvanne

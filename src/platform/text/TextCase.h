#pragma once

#include <string>
#include <string_view>

namespace sorvanne::platform {

// The Unicode scalars of UTF-8 text after the full upper-case mapping of no particular locale
// (ß becomes SS). Invalid sequences count as U+FFFD.
std::u32string upperCaseScalars(std::string_view utf8);

// UTF-8 text after the same upper-case mapping.
std::string upperCase(std::string_view utf8);

// UTF-8 text after the full lower-case mapping of no particular locale. Invalid sequences become
// U+FFFD.
std::string lowerCase(std::string_view utf8);

}  // namespace sorvanne::platform

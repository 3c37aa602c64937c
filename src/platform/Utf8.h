#pragma once

#include <string>
#include <string_view>

namespace sorvanne::platform {

// The bytes as UTF-8 text, each invalid sequence replaced by U+FFFD.
std::string decodeUTF8(std::string_view bytes);

}  // namespace sorvanne::platform

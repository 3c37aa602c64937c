#pragma once

#include <string_view>

namespace sorvanne {

// A path taken from a data file may only name something inside the data folder: relative and
// without ".." components.
bool isSafeRelativePath(std::string_view path);

}  // namespace sorvanne

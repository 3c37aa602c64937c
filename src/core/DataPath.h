#pragma once

#include <string_view>

namespace sorvanne {

// A path taken from a data file may only name something inside the data folder: relative and
// without ".." components.
bool isSafeRelativePath(std::string_view path);

// A name taken from a data file that becomes one file name inside a known folder: not empty, not "."
// or "..", and without a slash, backslash or NUL that could reach another folder or cut the name.
bool isPlainFileName(std::string_view name);

}  // namespace sorvanne

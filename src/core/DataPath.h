#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace sorvanne {

// A path taken from a data file may only name something inside the data folder: relative and
// without ".." components.
bool isSafeRelativePath(std::string_view path);

// A path relative to a folder, standardised ("a/../b" is "b"), when it names something inside the
// folder; none when it is absolute, climbs out, names the folder itself or holds a NUL. Open the
// path given back: the folders of the one given might be links that lead elsewhere.
std::optional<std::filesystem::path> standardInside(const std::filesystem::path& path);

// A name taken from a data file that becomes one file name inside a known folder: not empty, not "."
// or "..", and without a slash, backslash or NUL that could reach another folder or cut the name.
bool isPlainFileName(std::string_view name);

}  // namespace sorvanne

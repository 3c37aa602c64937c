/*
 * Checks relative paths and file names by their text alone, without touching the disk.
 */
#include "core/DataPath.h"

namespace sorvanne {

bool isSafeRelativePath(std::string_view path) {
    if (path.empty() || path.front() == '/') return false;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        // Whole components are compared, so "a..b" passes and "a/.." does not.
        if (path.substr(start, end - start) == "..") return false;
        start = end + 1;
    }
    return true;
}

std::optional<std::filesystem::path> standardInside(const std::filesystem::path& path) {
    if (path.empty() || path.has_root_path() || path.native().find('\0') != std::string::npos) return std::nullopt;
    std::filesystem::path normal = path.lexically_normal();
    // Normalising moves any climb to the front: "a/../../b" becomes "../b".
    if (normal == "." || *normal.begin() == "..") return std::nullopt;
    return normal;
}

bool isPlainFileName(std::string_view name) {
    // The explicit length 3 keeps the NUL in the set.
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

}  // namespace sorvanne

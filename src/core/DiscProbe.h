#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace sorvanne {

// Tells a PS2 disc image and its serial from the ISO 9660 root directory's SYSTEM.CNF.
namespace DiscProbe {

enum class Kind { pal, ntscU, untested };

struct Result {
    std::string serial;  // "SLUS-24680"
    Kind kind = Kind::untested;
};

// Why the image cannot be read at all (missing, not a regular file, no permission); none when
// it can. Only regular files are opened: a FIFO or device would block or never end.
std::optional<std::string> unreadable(const std::filesystem::path& image);

// None when the file is not a recognisable PS2 image; reads at most 137,216 bytes.
std::optional<Result> probe(const std::filesystem::path& image);

// The display text of a known disc ("PAL · SLES-57912"); none for an untested one.
std::optional<std::string> knownText(Kind kind);

}  // namespace DiscProbe
}  // namespace sorvanne

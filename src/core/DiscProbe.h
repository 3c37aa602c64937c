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

// Whether a file of this type reads like an image, by offset: a regular file or a disc drive's
// block device. A pipe or a character device gives what comes next, wherever the probe asks.
bool readsLikeAnImage(std::filesystem::file_type type);

// Why the image cannot be read at all (missing, neither a regular file nor a disc drive, no
// permission); none when it can.
std::optional<std::string> unreadable(const std::filesystem::path& image);

// None when the file is not a recognisable PS2 image; reads at most 137,216 bytes.
std::optional<Result> probe(const std::filesystem::path& image);

// The display text of a known disc ("PAL · SLES-57912"); none for an untested one.
std::optional<std::string> knownText(Kind kind);

}  // namespace DiscProbe
}  // namespace sorvanne

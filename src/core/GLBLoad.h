#pragma once

#include "core/GLB.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace sorvanne {

// What GLB::load does with a file it cannot read or parse.
struct GLBFailure {
    enum class Kind : uint8_t { raise, warn, quiet };
    Kind kind;
    std::string who;  // starts the warning line

    // Throws the Error that says why, after the file's path.
    static GLBFailure raise() { return {Kind::raise, {}}; }
    // One line on standard error, "<who>: no se pudo leer <path>", then ": " and why for a file that
    // was read but is not a whole GLB; and none.
    static GLBFailure warn(std::string who) { return {Kind::warn, std::move(who)}; }
    // None, for callers that tell it their own way or not at all.
    static GLBFailure quiet() { return {Kind::quiet, {}}; }
};

namespace GLB {

// The file at `path` mapped (read when it cannot be) and parsed, its external images resolved
// against its folder; none when it cannot be, unless `onFailure` raises. Geometry left out for having no
// place in space is told in one warning naming the file (after `who`), once per path. Thread-safe.
std::optional<GLBFile> load(const std::filesystem::path& path, const GLBFailure& onFailure);

}  // namespace GLB
}  // namespace sorvanne

#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace sorvanne {

// Replaces `file` with `bytes` as platform::replaceFile does: the old file or the new one, never
// half; through a symbolic link to its target; the file's permission bits kept; folders created.
// Throws Error with the reason in Spanish ("no se pudo crear la carpeta …: permiso denegado").
void writeFileAtomically(const std::filesystem::path& file, std::string_view bytes);

// The Spanish reason of a system error code: the system's own text follows the C locale.
std::string systemReason(int code);

}  // namespace sorvanne

#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace sorvanne {

// Writes `bytes` to a temporary file beside `file`, flushes it to disk and renames it over `file`,
// so a reader sees the old file or the new one, never half of one, and a failure leaves the old
// file as it was. Missing folders above it are created. Throws Error with the reason in Spanish
// ("no se pudo crear la carpeta …: permiso denegado").
void writeFileAtomically(const std::filesystem::path& file, std::string_view bytes);

// The Spanish reason of a system error code: the system's own text follows the C locale.
std::string systemReason(int code);

}  // namespace sorvanne

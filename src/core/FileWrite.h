#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace sorvanne {

// Replaces `file` with `bytes` as platform::replaceFile does: the old file or the new one, never
// half; through a symbolic link to its target; the file's permission bits kept; folders created.
// Throws Error with the reason in Spanish ("no se pudo crear la carpeta …: permiso denegado").
void writeFileAtomically(const std::filesystem::path& file, std::string_view bytes);

// Writes a file a run was asked for (a capture, a report, a recording, a dump) as
// writeFileAtomically does, into a folder that must be there unless `makeFolders`. A failure is
// told once a file ("no se pudo escribir <file>: <why>") and marks the run's output failed; false then.
bool writeOutput(const std::filesystem::path& file, std::string_view bytes, bool makeFolders = false);

// Whether any output of this process could not be written: a windowless mode then ends non-zero,
// whatever it found.
bool outputFailed();

// Where a file the game cannot use is kept before it is written over: file.bad, or when a kept
// copy is already there, the first free of file.bad.2, file.bad.3, …; no kept copy is lost.
std::filesystem::path freeAsidePath(const std::filesystem::path& file);

// Moves `file` to freeAsidePath(file) and returns where; none when there is no file. Throws Error
// ("no se pudo apartar …: permiso denegado") when it cannot be moved.
std::optional<std::filesystem::path> moveAside(const std::filesystem::path& file);

// The Spanish reason of a system error code: the system's own text follows the C locale.
std::string systemReason(int code);

}  // namespace sorvanne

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

// Where a file the game cannot use is kept for the player: file.bad, or when a kept copy is
// already there, the first free of file.bad.2, file.bad.3, …; no kept copy is lost. A kept copy
// that holds the file's bytes already is where it is kept, so a file is never kept twice (after a
// write that failed, or by the next run).
std::filesystem::path asidePath(const std::filesystem::path& file);

// writeFileAtomically, keeping first what is at `file` at asidePath(file). A regular file is
// copied, so it stays under its name until its replacement is in place; what cannot be copied (a
// folder, a FIFO, a link to nothing, a file that cannot be read or is over 64 MiB) is moved, and
// moved back when the write fails. Throws Error as writeFileAtomically does, or "no se pudo apartar
// FILE como ASIDE: REASON" when it cannot be kept; what was at `file` is then there as it was.
void replaceKeepingAside(const std::filesystem::path& file, std::string_view bytes);

// The Spanish reason of a system error code: the system's own text follows the C locale.
std::string systemReason(int code);

}  // namespace sorvanne

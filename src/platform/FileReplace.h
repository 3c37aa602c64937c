#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace sorvanne::platform {

// Why a replaceFile call failed: the step and the system's error code.
struct ReplaceFailure {
    enum class Step {
        makeFolder,  // `where`: the folder that could not be created
        followLink,  // `where`: the link that could not be followed
        makeTemp,    // `where`: the folder the temporary file should go in
        writeTemp,
        rename,
        syncFolder,  // renamed, but the folder's entry may not be on disk yet
    };
    Step step;
    int code;
    std::filesystem::path where;
};

enum class Links {
    follow,   // a symbolic link is followed to the regular file it names, which is replaced
    replace,  // a symbolic link is replaced, as caches whose readers never follow one need
};

// Puts `bytes` in `file` so that a reader, or a crash, sees the old contents or the new, never
// half: a temporary file beside the target is written and synced, renamed over it, and the
// folder synced. A link followed may dangle (its file is made); a link to anything but a regular
// file is replaced. The file keeps its permission bits (a new one gets the process's usual ones).
// Missing folders above the target are created. A failure leaves the old file as it was and no
// temporary file behind.
std::optional<ReplaceFailure> replaceFile(const std::filesystem::path& file, std::string_view bytes,
                                          Links links = Links::follow);

// Puts `bytes` in a new file `file` with the permission bits `mode`, whole or not at all as
// replaceFile does, in a folder that must be there; something already at `file` is left as it is,
// a failure at Step::rename with EEXIST.
std::optional<ReplaceFailure> createFile(const std::filesystem::path& file, std::string_view bytes, unsigned mode);

// Renames `from` to `to` only when nothing is at `to`: 0, or the system's error code (EEXIST when
// something is).
int renameWithoutReplacing(const std::filesystem::path& from, const std::filesystem::path& to);

// Called once at start-up: a write past a file-size limit (a quota, ulimit -f) then fails as any
// failed write does, told by its caller, instead of ending the process with SIGXFSZ.
void keepRunningPastFileSizeLimits();

}  // namespace sorvanne::platform

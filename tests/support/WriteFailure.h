#pragma once

// Writes that fail as on a full disk, for the tests of the player's files.

#include "platform/FileReplace.h"

#include <sys/resource.h>

namespace sorvanne::test {

// While this lives, no file this process writes grows past `bytes`: a write past it fails as one
// on a full disk does (the program ignores the signal the kernel sends, as the game does). What a
// test captures to a file meanwhile must stay below it.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        platform::keepRunningPastFileSizeLimits();
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        rlimit lowered = saved_;
        lowered.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &lowered);
    }
    ~FileSizeLimit() { ::setrlimit(RLIMIT_FSIZE, &saved_); }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit saved_{};
};

}  // namespace sorvanne::test

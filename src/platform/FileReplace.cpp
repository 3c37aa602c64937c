#include "platform/FileReplace.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace sorvanne::platform {
namespace {

namespace fs = std::filesystem;

// As many links as the kernel follows in one path before it calls it a loop.
constexpr int kMaxLinks = 40;

ReplaceFailure failure(ReplaceFailure::Step step, int code, fs::path where = {}) { return {step, code, std::move(where)}; }

// The file a chain of symbolic links ends at (itself when it is none); a link may dangle.
std::optional<fs::path> followLinks(fs::path file, int& code) {
    for (int hops = 0; hops <= kMaxLinks; ++hops) {
        struct stat info {};
        // Nothing there, or a path that cannot be: the steps below say why, not this one.
        if (::lstat(file.c_str(), &info) != 0) return file;
        if (!S_ISLNK(info.st_mode)) return file;
        std::error_code ec;
        const fs::path next = fs::read_symlink(file, ec);
        if (ec) {
            code = ec.value();
            return std::nullopt;
        }
        file = next.is_absolute() ? next : file.parent_path() / next;
    }
    code = ELOOP;
    return std::nullopt;
}

bool writeAll(int fd, std::string_view bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += size_t(n);
    }
    return true;
}

// A temporary file of our own beside `file`, opened for writing; -1 with errno set when none
// can be made. Created with 0666 so the umask gives a new file the usual bits.
int makeTemporary(const fs::path& file, fs::path& temporary) {
    static std::atomic<unsigned> counter{0};
    const std::string stem = "." + file.filename().string() + "." + std::to_string(::getpid()) + ".";
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary = file.parent_path() / (stem + std::to_string(counter++));
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

int syncFolder(const fs::path& folder) {
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    int code = 0;
    // Some file systems cannot sync a folder at all; nothing more can be done there.
    if (::fsync(fd) != 0 && errno != EINVAL && errno != EROFS) code = errno;
    ::close(fd);
    return code;
}

// Writes `bytes` into a temporary file beside `target`, with `mode`'s permission bits when given,
// and puts it at `target` with `place` (a rename that returns 0 or the system's error code). The
// data is on disk before it bears the name, and the name before this returns; a failure leaves
// `target` as it was and no temporary file behind.
template <class Place>
std::optional<ReplaceFailure> writeBeside(const fs::path& target, std::string_view bytes, std::optional<mode_t> mode,
                                          Place place) {
    using Step = ReplaceFailure::Step;
    const fs::path folder = target.parent_path();
    fs::path temporary;
    const int fd = makeTemporary(target, temporary);
    if (fd < 0) return failure(Step::makeTemp, errno, folder.empty() ? fs::path(".") : folder);
    auto abandon = [&](Step step, int why, bool open) {
        if (open) ::close(fd);
        ::unlink(temporary.c_str());
        return failure(step, why);
    };
    if (mode && ::fchmod(fd, *mode) != 0) return abandon(Step::writeTemp, errno, true);
    if (!writeAll(fd, bytes) || ::fsync(fd) != 0) return abandon(Step::writeTemp, errno, true);
    if (::close(fd) != 0) return abandon(Step::writeTemp, errno, false);
    if (const int why = place(temporary, target)) return abandon(Step::rename, why, false);
    if (const int why = syncFolder(folder)) return failure(Step::syncFolder, why, folder);
    return std::nullopt;
}

}  // namespace

std::optional<ReplaceFailure> replaceFile(const fs::path& file, std::string_view bytes, Links links) {
    using Step = ReplaceFailure::Step;
    int code = 0;
    std::optional<fs::path> target = file;
    if (links == Links::follow) {
        target = followLinks(file, code);
        if (!target) return failure(Step::followLink, code, file);
        // A link to a device or a folder names no file of the player's: the link is replaced.
        struct stat info {};
        if (*target != file && ::stat(target->c_str(), &info) == 0 && !S_ISREG(info.st_mode)) target = file;
    }

    const fs::path folder = target->parent_path();
    if (!folder.empty()) {
        std::error_code ec;
        fs::create_directories(folder, ec);
        if (ec) return failure(Step::makeFolder, ec.value(), folder);
    }

    // The file keeps who may read it; a settings file made private stays private.
    std::optional<mode_t> mode;
    struct stat old {};
    if (::stat(target->c_str(), &old) == 0 && S_ISREG(old.st_mode)) mode = old.st_mode & 07777;
    return writeBeside(*target, bytes, mode, [](const fs::path& from, const fs::path& to) {
        return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
    });
}

std::optional<ReplaceFailure> createFile(const fs::path& file, std::string_view bytes, unsigned mode) {
    return writeBeside(file, bytes, mode_t(mode & 07777), renameWithoutReplacing);
}

int renameWithoutReplacing(const fs::path& from, const fs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // A file system without the flag: a hard link fails as the rename would when `to` is taken.
    if (::link(from.c_str(), to.c_str()) != 0) return errno;
    if (::unlink(from.c_str()) != 0) {
        const int why = errno;
        ::unlink(to.c_str());
        return why;
    }
    return 0;
}

void keepRunningPastFileSizeLimits() { std::signal(SIGXFSZ, SIG_IGN); }

}  // namespace sorvanne::platform

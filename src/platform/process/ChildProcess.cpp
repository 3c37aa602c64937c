/*
 * Runs a program and hands its output lines and exit status to two handlers. The constructor
 * spawns it, opens a pidfd and starts the reader thread, which polls the pipe and the pidfd,
 * passes lines on, reaps the program and reports its end. The destructor signals a program that
 * still runs and joins that thread. They share released_, which silences the handlers, and
 * reaped_, guarded by mutex_.
 */
#include "platform/process/ChildProcess.h"

#include "platform/process/LineBuffer.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

extern char** environ;

namespace sorvanne::platform {
namespace {

constexpr auto kGrace = std::chrono::seconds(3);

std::system_error errnoError(int code, const char* what) {
    return std::system_error(code, std::generic_category(), what);
}

// Direct system calls: glibc 2.36's <sys/pidfd.h> lacks C linkage for C++.
int openPidfd(pid_t pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }
void sendSignal(int pidfd, int signal) { syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0); }

// Exit code 3 stays 3; death by SIGKILL (9) gives 137.
int statusOf(int wait) {
    if (WIFEXITED(wait)) return WEXITSTATUS(wait);
    if (WIFSIGNALED(wait)) return 128 + WTERMSIG(wait);
    return -1;
}

}  // namespace

ChildProcess::ChildProcess(const std::filesystem::path& executable, const std::vector<std::string>& arguments,
                           LineHandler onLine, ExitHandler onExit)
    : onLine_(std::move(onLine)), onExit_(std::move(onExit)) {
    int pipeEnds[2];
    if (pipe2(pipeEnds, O_CLOEXEC) != 0) throw errnoError(errno, "pipe2");

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 2);
    // Keeps descriptors this process has open without close-on-exec from reaching the program.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);

    std::vector<std::string> strings{executable.string()};
    strings.insert(strings.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // The pointers lead into `strings`, which must not change or go before the spawn.
    for (std::string& s : strings) argv.push_back(s.data());
    argv.push_back(nullptr);

    const int spawned = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // While this writing end stayed open, the reader would never see the end of the output.
    close(pipeEnds[1]);
    if (spawned != 0) {
        close(pipeEnds[0]);
        throw errnoError(spawned, "posix_spawn");
    }
    output_ = pipeEnds[0];

    // The program is not yet reaped, so its id cannot have passed to another process.
    pidfd_ = openPidfd(pid_);
    if (pidfd_ < 0) {
        const int error = errno;
        kill(pid_, SIGKILL);
        while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
        }
        close(output_);
        throw errnoError(error, "pidfd_open");
    }
    // Started last, since read() uses both descriptors at once.
    reader_ = std::thread([this] { read(); });
}

ChildProcess::~ChildProcess() {
    released_ = true;
    if (!waitForEnd(std::chrono::milliseconds(0))) {
        sendSignal(pidfd_, SIGTERM);
        if (!waitForEnd(kGrace)) sendSignal(pidfd_, SIGKILL);
    }
    // Joining means the destructor must not run inside a handler. The descriptors close only after
    // the reader is done with them.
    reader_.join();
    close(pidfd_);
    close(output_);
}

bool ChildProcess::waitForEnd(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return ended_.wait_for(lock, limit, [this] { return reaped_; });
}

void ChildProcess::read() {
    LineBuffer buffer;
    char chunk[4096];
    // Returns false at the end of the output.
    auto readChunk = [&] {
        const ssize_t n = ::read(output_, chunk, sizeof chunk);
        if (n < 0) return errno == EINTR;
        if (n == 0) return false;
        for (std::string& line : buffer.append(std::string_view(chunk, size_t(n))))
            if (!released_) onLine_(std::move(line));
        return true;
    };

    // The pidfd turns readable when the program ends. An entry whose descriptor is −1 is skipped
    // by poll, which is how a finished pipe is dropped.
    pollfd fds[2] = {{output_, POLLIN, 0}, {pidfd_, POLLIN, 0}};
    for (;;) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (fds[1].revents & POLLIN) break;
        // A program that closes its output early is still waited for.
        if (fds[0].revents && !readChunk()) fds[0].fd = -1;
    }
    // What the program wrote before it ended is all in the pipe; a descendant that kept the pipe
    // open must not hold up the end.
    if (fds[0].fd >= 0 && fcntl(output_, F_SETFL, fcntl(output_, F_GETFL) | O_NONBLOCK) == 0)
        while (readChunk()) {
        }

    int wait = 0;
    while (waitpid(pid_, &wait, 0) < 0 && errno == EINTR) {
    }
    {
        // Setting the flag under the lock keeps waitForEnd from missing the wake-up between its
        // check and its sleep.
        std::lock_guard lock(mutex_);
        reaped_ = true;
    }
    ended_.notify_all();
    if (!released_) onExit_(statusOf(wait));
}

}  // namespace sorvanne::platform

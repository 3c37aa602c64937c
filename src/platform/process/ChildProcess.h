#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace sorvanne::platform {

// A program started with an argument vector (never through a shell), its standard output and
// standard error on one pipe, read on a thread of its own.
class ChildProcess {
public:
    // Called on the reader thread: each complete line (see LineBuffer), then, once the program has
    // ended and its output is drained, its exit status (128 + the signal for a killed program).
    // Text after the last line feed is dropped.
    using LineHandler = std::function<void(std::string line)>;
    using ExitHandler = std::function<void(int status)>;

    // Runs `executable` with `arguments` after argv[0] (the executable's path); standard input is
    // /dev/null. Throws std::system_error when the program cannot be started.
    ChildProcess(const std::filesystem::path& executable, const std::vector<std::string>& arguments,
                 LineHandler onLine, ExitHandler onExit);

    // A program still running is ended (SIGTERM, then SIGKILL when it does not go) and reaped,
    // so it never outlives its owner; no handler starts after this begins.
    ~ChildProcess();

    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }

private:
    void read();
    bool waitForEnd(std::chrono::milliseconds limit);

    pid_t pid_ = -1;
    int output_ = -1;  // the pipe's reading end
    int pidfd_ = -1;   // signals and readiness without the risk of a reused process id
    LineHandler onLine_;
    ExitHandler onExit_;
    std::atomic<bool> released_{false};
    std::mutex mutex_;
    std::condition_variable ended_;
    bool reaped_ = false;
    std::thread reader_;
};

}  // namespace sorvanne::platform

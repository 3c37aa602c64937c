/*
 * Starts a child process, gathers its standard output and standard error through two pipes, and
 * returns both with the exit status. runSorvanne() only prepares arguments and environment and
 * hands them to runProgram(), which spawns, reads and waits in that order. Reading normally goes
 * on until both pipes are closed, so the output is complete before the child's status is
 * collected.
 */
#include "support/RunProgram.h"

#include "support/TempFolder.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace sorvanne::test {
namespace {

std::vector<std::string> mergedEnvironment(const RunSettings& settings) {
    std::map<std::string, std::string> vars;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const size_t eq = entry.find('=');
        // Only the first = splits the entry: A=b=c gives the name A and the value b=c.
        if (eq != std::string::npos) vars[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    for (const auto& [name, value] : settings.env) {
        if (value)
            vars[name] = *value;
        else
            vars.erase(name);
    }
    std::vector<std::string> out;
    for (const auto& [name, value] : vars) out.push_back(name + "=" + value);
    return out;
}

// Makes the null-terminated array that posix_spawn takes. The pointers lead into the strings
// themselves, so the vector must stay alive and unchanged until the spawn is done.
std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> p;
    for (std::string& s : strings) p.push_back(s.data());
    p.push_back(nullptr);
    return p;
}

}  // namespace

ProgramResult runProgram(const std::vector<std::string>& args, const RunSettings& settings) {
    int outPipe[2], errPipe[2];
    if (pipe(outPipe) != 0 || pipe(errPipe) != 0) throw std::runtime_error("pipe");

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    // These closes run in the child after the two dup2 actions, which leaves it the pipes as
    // descriptors 1 and 2.
    for (int fd : {outPipe[0], outPipe[1], errPipe[0], errPipe[1]}) posix_spawn_file_actions_addclose(&actions, fd);
    if (settings.workingDirectory) posix_spawn_file_actions_addchdir_np(&actions, settings.workingDirectory->c_str());

    std::vector<std::string> argStrings = args;
    // CI has no sound card: the dummy driver unless the test names another.
    RunSettings withDriver = settings;
    // try_emplace keeps an entry the test made, a none value included, which then removes the
    // variable.
    withDriver.env.try_emplace("SDL_AUDIODRIVER", "dummy");
    std::vector<std::string> envStrings = mergedEnvironment(withDriver);
    std::vector<char*> argv = pointers(argStrings);
    std::vector<char*> envp = pointers(envStrings);

    pid_t pid = 0;
    // argv[0] is used as the path itself, since posix_spawn does not search PATH. An error comes
    // back as the result, not through errno.
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent must give up its write ends: while one is open, read() never reports the end of
    // the output.
    close(outPipe[1]);
    close(errPipe[1]);
    if (spawned != 0) {
        close(outPipe[0]);
        close(errPipe[0]);
        throw std::runtime_error(std::string("posix_spawn: ") + std::strerror(spawned));
    }

    ProgramResult result;
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open = 2;
    // Both pipes are drained in turn as data comes: a child that had filled one would block for
    // ever if the parent were waiting on the other.
    while (open > 0) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buffer[4096];
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<size_t>(n));
            } else {
                close(fds[i].fd);
                // poll() passes over an entry with a negative descriptor, so the other pipe can go
                // on alone.
                fds[i].fd = -1;
                --open;
            }
        }
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

ProgramResult runSorvanne(const std::vector<std::string>& args, const RunSettings& settings) {
    std::vector<std::string> full{SORVANNE_BINARY};
    full.insert(full.end(), args.begin(), args.end());
    // The program keeps compiled shaders in the user's cache folder: the test runs share one of
    // their own in the build folder and never touch the user's.
    RunSettings withCache = settings;
    withCache.env.try_emplace("XDG_CACHE_HOME", std::string(SORVANNE_SAMPLE_DIR) + "/test-cache");
    // Nor the user's own data folder (settings, saves): a run gets an empty one of its own unless
    // the test says which, or that there is none.
    std::optional<TempFolder> userData;
    // The test is for the name, not for a value: a none entry means that the variable must be
    // gone. The folder lives until this function returns, when the child has already ended.
    if (!settings.env.count("XDG_DATA_HOME")) {
        userData.emplace();
        withCache.env["XDG_DATA_HOME"] = userData->path().string();
    }
    return runProgram(full, withCache);
}

}  // namespace sorvanne::test

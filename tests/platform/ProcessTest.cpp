/*
 * Checks how a child's output reaches the program: LineBuffer cuts bytes into lines, and
 * ChildProcess runs a program and hands over its lines and exit status from a reader thread.
 * Output takes both callbacks under one mutex and lets the test thread wait for a condition. The
 * callbacks point into the Output, so it is declared before the ChildProcess and outlives it.
 */
#include "platform/process/ChildProcess.h"
#include "platform/process/LineBuffer.h"
#include "support/TempFolder.h"

#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <system_error>

namespace sorvanne::platform {
namespace {

namespace fs = std::filesystem;
using test::TempFolder;

TEST(LineBuffer, CutsLinesOnBytesAndDecodesEachWhole) {
    struct Case {
        std::vector<std::string> reads;
        std::vector<std::string> lines;
    };
    // Bytes wait for their newline, so the C2 B7 of the dot is decoded in one piece. FF, and a C3
    // with no continuation byte after it, each become U+FFFD (EF BF BD), while the bracket that
    // follows is kept. A carriage return stays in the line.
    const Case cases[] = {
        {{"PAS", "O 2/5 · a\n"}, {"PASO 2/5 · a"}},
        {{"uno\ndos\n\ntr", "es"}, {"uno", "dos", ""}},  // an unfinished last line waits
        {{"PASO 1/2 \xC2", "\xB7 x\n"}, {"PASO 1/2 · x"}},  // the dot split across two reads
        {{"a\xFF" "b\xC3(\n"}, {"a\xEF\xBF\xBD" "b\xEF\xBF\xBD("}},
        {{"con\r\n"}, {"con\r"}},
    };
    for (const Case& c : cases) {
        LineBuffer buffer;
        std::vector<std::string> lines;
        for (const std::string& chunk : c.reads)
            for (std::string& line : buffer.append(chunk)) lines.push_back(line);
        EXPECT_EQ(lines, c.lines) << c.reads.front();
    }
}

// Collects a child's lines and exit status from the reader thread.
struct Output {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> lines;
    std::optional<int> status;
    bool linesAfterExit = false;

    ChildProcess::LineHandler onLine() {
        return [this](std::string line) {
            std::lock_guard lock(mutex);
            // Read under the lock that onExit takes to store the status, so a late line cannot
            // slip by unseen.
            linesAfterExit |= status.has_value();
            lines.push_back(std::move(line));
            changed.notify_all();
        };
    }
    ChildProcess::ExitHandler onExit() {
        return [this](int s) {
            std::lock_guard lock(mutex);
            status = s;
            changed.notify_all();
        };
    }
    // Waits (at most a minute, against a hang) until the condition holds.
    bool waitFor(const std::function<bool()>& condition) {
        // The condition runs with the mutex held: it may read lines and status, but must not lock
        // again. False means the minute ran out.
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::minutes(1), condition);
    }
};

// Signal 0 sends nothing and only asks whether the pid exists. A zombie still exists, so this is
// true only once the child has been reaped as well.
bool processGone(pid_t pid) { return kill(pid, 0) == -1 && errno == ESRCH; }

TEST(ChildProcess, ArgumentsArriveUntouchedAndLinesComeBeforeTheExit) {
    TempFolder t;
    // A shell anywhere on the way would split this at the spaces or run parts of it.
    const std::string iso = (t / "mi disco; $(rm -rf x) `y`.iso").string();
    const std::string dest = (t / "destino con espacios").string();
    Output out;
    {
        ChildProcess child(SORVANNE_TEST_CONVERTER, {"install", iso, "SLUS-24680", dest}, out.onLine(), out.onExit());
        ASSERT_TRUE(out.waitFor([&] { return out.status.has_value(); }));
    }
    // The child has been released, so no handler runs any more and out can be read without its
    // lock.
    EXPECT_EQ(out.status, 0);
    EXPECT_FALSE(out.linesAfterExit);
    ASSERT_EQ(out.lines.size(), 4u);
    EXPECT_EQ(out.lines[0], "Convirtiendo " + iso + " (SLUS-24680) en " + dest);
    EXPECT_EQ(out.lines[1], "PASO 1/3 · Leyendo la ISO");
    EXPECT_EQ(out.lines[3], "PASO 3/3 · Terminando");
    EXPECT_TRUE(fs::exists(fs::path(dest) / "install.ok"));
}

TEST(ChildProcess, ExitStatusAndStandardErrorComeThrough) {
    TempFolder t;
    test::ScopedEnv env;
    // The converter finds this in the environment it inherits, so it must be set before the child
    // starts.
    env.set("SORVANNE_TEST_CONVERT", "fail");
    Output out;
    ChildProcess child(SORVANNE_TEST_CONVERTER, {"install", "x.iso", "SLUS-24680", (t / "d").string()}, out.onLine(),
                       out.onExit());
    ASSERT_TRUE(out.waitFor([&] { return out.status.has_value(); }));
    EXPECT_EQ(out.status, 1);
    EXPECT_EQ(out.lines.back(), "error: la comprobación final ha fallado");
}

TEST(ChildProcess, ProgramThatCannotStartThrowsItsReason) {
    TempFolder t;
    const fs::path notExecutable = t.write("convert", "#!/bin/sh\n");
    // With no execute bit at all, even root is refused.
    chmod(notExecutable.c_str(), 0644);
    const std::pair<fs::path, std::errc> cases[] = {{t / "missing", std::errc::no_such_file_or_directory},
                                                    {notExecutable, std::errc::permission_denied}};
    for (const auto& [program, reason] : cases) {
        Output out;
        try {
            ChildProcess child(program, {}, out.onLine(), out.onExit());
            ADD_FAILURE() << program << " started";
        } catch (const std::system_error& e) {
            EXPECT_EQ(e.code(), std::make_error_code(reason)) << program;
        }
    }
}

TEST(ChildProcess, EndsAProgramStillRunningWhenReleased) {
    TempFolder t;
    test::ScopedEnv env;
    env.set("SORVANNE_TEST_CONVERT", "hang");
    Output out;
    pid_t pid = 0;
    {
        ChildProcess child(SORVANNE_TEST_CONVERTER, {"install", "x.iso", "SLUS-24680", (t / "d").string()},
                           out.onLine(), out.onExit());
        pid = child.pid();
        // Two lines prove that the converter is up, so the release meets a running program and not
        // one still starting.
        ASSERT_TRUE(out.waitFor([&] { return out.lines.size() == 2; }));
    }
    EXPECT_TRUE(processGone(pid));
    EXPECT_FALSE(out.status) << "no handler after release";
}

}  // namespace
}  // namespace sorvanne::platform

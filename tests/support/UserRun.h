#pragma once

// A run of the program with a user folder of the test's own (HOME, XDG_DATA_HOME under `home`),
// for the tests of the player's own files.

#include "support/RunProgram.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace sorvanne::test {

// `timeout` says so with this status when a run outlives its time.
inline constexpr int kTimedOut = 124;

// The program with a user folder of the test's, ended after 30 s whatever it does.
inline ProgramResult runWithin30s(const TempFolder& home, std::vector<std::string> args,
                                  std::map<std::string, std::optional<std::string>> env = {}) {
    args.insert(args.begin(), {"/usr/bin/timeout", "30", SORVANNE_BINARY});
    RunSettings settings;
    settings.env = {{"HOME", home.path().string()},
                    {"XDG_DATA_HOME", (home / "xdg").string()},
                    {"XDG_CACHE_HOME", std::string(SORVANNE_SAMPLE_DIR) + "/test-cache"},
                    {"SDL_AUDIODRIVER", "dummy"},
                    {"SORVANNE_LIGHTBAR", std::nullopt}};
    settings.env.merge(env);
    settings.workingDirectory = home.path().string();
    return runProgram(args, settings);
}

// A user file's bytes as they are now; empty when it cannot be read.
inline std::string contentsOf(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void expectEndedWithStatus(const ProgramResult& r) {
    EXPECT_NE(r.status, kTimedOut) << "still running after 30 s";
    EXPECT_GE(r.status, 0) << "ended by a signal\n" << r.err;
    EXPECT_LT(r.status, 128) << r.err;
}

}  // namespace sorvanne::test

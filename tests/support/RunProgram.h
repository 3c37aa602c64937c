#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace sorvanne::test {

struct ProgramResult {
    int status = -1;  // exit status; -1 when killed by a signal
    std::string out;
    std::string err;
};

struct RunSettings {
    // Added to (or replacing) the test's own environment; a none value removes the variable.
    std::map<std::string, std::optional<std::string>> env;
    std::optional<std::string> workingDirectory;
};

// Runs a program with an argument vector (no shell) and collects its output.
ProgramResult runProgram(const std::vector<std::string>& args, const RunSettings& settings = {});

// Runs the built sorvanne executable with these arguments; its cache folder is the test runs'
// own unless the settings name another, and its user data folder (XDG_DATA_HOME) an empty
// temporary one unless the settings set or remove it.
ProgramResult runSorvanne(const std::vector<std::string>& args, const RunSettings& settings = {});

}  // namespace sorvanne::test

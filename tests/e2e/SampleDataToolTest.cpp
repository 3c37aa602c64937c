// The sample-data writer's command line: help and options are never taken for a folder.
#include "support/RunProgram.h"
#include "support/TempFolder.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace sorvanne::test {
namespace {

// The full path of the tool, as each run below starts in a folder of its own.
const std::string kTool = std::string(SORVANNE_SAMPLE_DIR) + "/sorvanne-sample-data";

TEST(SampleDataTool, HelpAndOptionsPrintTheUsageAndWriteNothing) {
    const struct {
        std::vector<std::string> args;
        int status;
        // Where the usage must appear: standard output when it was asked for, standard error when
        // the arguments were wrong.
        bool onStdout;
    } cases[] = {
        {{"--help"}, 0, true},
        {{"-h"}, 0, true},
        {{"--verbose"}, 2, false},
        {{}, 2, false},
        {{"a", "b"}, 2, false},
    };
    for (const auto& c : cases) {
        // A new empty folder for each case, so an argument wrongly taken for a folder name would
        // leave a trace in it.
        TempFolder cwd;
        std::vector<std::string> args{kTool};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ProgramResult r = runProgram(args, {{}, cwd.path().string()});
        const std::string what = c.args.empty() ? "(none)" : c.args[0];
        EXPECT_EQ(r.status, c.status) << what;
        const std::string& usage = c.onStdout ? r.out : r.err;
        // Searching backwards from position 0 can match only at the very start, so nothing may
        // come before the usage.
        EXPECT_EQ(usage.rfind("uso: sorvanne-sample-data CARPETA\n", 0), 0u) << what << ": " << r.out << r.err;
        EXPECT_TRUE(std::filesystem::is_empty(cwd.path())) << what << " wrote something";
    }
}

}  // namespace
}  // namespace sorvanne::test

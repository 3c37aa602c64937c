#include "app/AudioTests.h"
#include "support/TempFolder.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <gtest/gtest.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace sorvanne {
namespace {

// The light bar is made once per process, so each run is a fresh process: what it prints on
// standard output is sent to standard error for the check. The process ends without unwinding,
// so it removes its own settings folder.
void runWithOutputOnStderr(const std::vector<std::string>& arguments, const std::filesystem::path& folder) {
    std::fflush(stdout);
    dup2(STDERR_FILENO, STDOUT_FILENO);
    AudioTests::handle(arguments);
    std::fflush(stdout);
    std::error_code error;
    std::filesystem::remove_all(folder, error);
    std::_Exit(0);
}

TEST(LightBarTestModeOverride, TheCommandLineOverrideIsInPlaceBeforeTheModeRuns) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        std::vector<std::string> arguments;
        std::optional<std::string> environment;
        const char* mode;
    };
    const Case cases[] = {
        {{"sorvanne", "--lightbar-test", "--lightbar", "police"}, std::nullopt, "police"},
        {{"sorvanne", "--lightbar", "custom:FF8000", "--lightbar-test"}, std::nullopt, "custom"},
        {{"sorvanne", "--lightbar-test", "--lightbar", "off"}, "heat", "off"},
        // Given last, the option has no text and the environment decides.
        {{"sorvanne", "--lightbar-test", "--lightbar"}, "heat", "heat"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.back());
        test::TempFolder home;
        test::ScopedEnv env;
        env.set("XDG_DATA_HOME", (home / "data").string()).set("SORVANNE_LIGHTBAR", c.environment);
        EXPECT_EXIT(runWithOutputOnStderr(c.arguments, home.path()), testing::ExitedWithCode(0),
                    std::string("Modo actual: ") + c.mode + " ");
    }
}

}  // namespace
}  // namespace sorvanne

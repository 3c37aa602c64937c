/*
 * Checks how the crash test argument becomes a list of scenarios: "all" gives the six names in a
 * fixed order, while other text is cut at commas, with empty pieces dropped and repeats kept.
 */
#include "app/CrashTest.h"

#include <gtest/gtest.h>

namespace sorvanne {
namespace crash_test_test {

TEST(CrashTestScenarios, AllIsTheSixAnythingElseIsSplitAtCommas) {
    using List = std::vector<std::string>;
    const std::pair<std::string, List> cases[] = {
        {"all", {"frontal", "lateral", "pit", "rompibles", "derrumbe", "rendimiento"}},
        {"frontal,,pit", {"frontal", "pit"}},
        {",pit,pit,", {"pit", "pit"}},
        {"All", {"All"}},  // names match exactly
        {",", {}},
    };
    for (const auto& [argument, expected] : cases) EXPECT_EQ(crashTestScenarios(argument), expected) << argument;
}

}  // namespace crash_test_test
}  // namespace sorvanne

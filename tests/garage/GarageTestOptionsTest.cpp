#include "garage/GarageTestOptions.h"

#include <gtest/gtest.h>

namespace sorvanne {

TEST(GarageTestOptions, TheSelectStepsAreAWholeCountUpToTheLimitAnythingElseMovesNothing) {
    struct Case {
        std::vector<std::string> args;
        std::optional<int> steps;
        bool refused;
    };
    const Case cases[] = {
        {{}, std::nullopt, false},
        {{"--garage-select"}, std::nullopt, false},
        {{"--garage-select", "3"}, 3, false},
        {{"--garage-select", "0"}, 0, false},
        {{"--garage-select", "100"}, 100, false},
        {{"--garage-select", "dos"}, std::nullopt, true},
        {{"--garage-select", "1.5"}, std::nullopt, true},
        {{"--garage-select", "-1"}, std::nullopt, true},
        {{"--garage-select", "101"}, std::nullopt, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.empty() ? "none" : c.args.back());
        testing::internal::CaptureStderr();
        EXPECT_EQ(GarageTestOptions::selectSteps(c.args), c.steps);
        const std::string said = testing::internal::GetCapturedStderr();
        if (c.refused)
            EXPECT_EQ(said, "--garage-select: valor no válido «" + c.args.back() +
                                "»; la selección no se mueve (0…100)\n");
        else
            EXPECT_EQ(said, "");
    }
}

}  // namespace sorvanne

/*
 * Checks how the opponent count is read from the command line: the word after the option must be a
 * whole number, and anything else gives no value instead of a default.
 */
#include "race/RaceTestOptions.h"

#include <gtest/gtest.h>

namespace sorvanne {
namespace race_test_options_test {

TEST(RaceTestOptions, OpponentsIsAWholeNumberWithAnOptionalSignAfterItsOption) {
    struct Case {
        std::vector<std::string> arguments;
        std::optional<int> opponents;
    };
    // When the option is repeated the first one counts, so the second row gives 2 and not 5.
    // Neither negative nor large numbers are clamped here: -1 and 12 come back as they are.
    const Case cases[] = {
        {{"sorvanne", "--opponents", "3"}, 3},
        {{"sorvanne", "--opponents", "+2", "--opponents", "5"}, 2},
        {{"sorvanne", "--opponents", "-1"}, -1},
        {{"sorvanne", "--opponents", "12"}, 12},
        {{"sorvanne", "--opponents", "2.5"}, std::nullopt},
        {{"sorvanne", "--opponents", "dos"}, std::nullopt},
        {{"sorvanne", "--opponents", "+-1"}, std::nullopt},
        {{"sorvanne", "--opponents"}, std::nullopt},
        {{"sorvanne", "--race-test", "1.1.1"}, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(RaceTestOptions::opponents(c.arguments), c.opponents) << c.arguments.back();
}

}  // namespace race_test_options_test
}  // namespace sorvanne

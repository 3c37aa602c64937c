#include "app/RaceTestMode.h"

#include <gtest/gtest.h>

using namespace sorvanne;

namespace racetestlog_test {

TEST(RaceTestLog, KeepsLinesUpToItsCountAndSizeThenCountsTheRest) {
    RaceTestLog few;
    few.add("a");
    few.add("b");
    EXPECT_EQ(few.lines(), (std::vector<std::string>{"a", "b"}));

    RaceTestLog many;
    for (size_t i = 0; i < RaceTestLog::kMaxLines + 7; ++i) many.add(std::to_string(i));
    std::vector<std::string> lines = many.lines();
    ASSERT_EQ(lines.size(), RaceTestLog::kMaxLines + 1);
    EXPECT_EQ(lines[RaceTestLog::kMaxLines - 1], std::to_string(RaceTestLog::kMaxLines - 1));
    EXPECT_EQ(lines.back(), "… 7 líneas omitidas");

    // A flood of 1 MiB lines: a few are kept, and nothing after the first that does not fit,
    // so the kept lines stay in order.
    RaceTestLog big;
    const std::string mib(size_t(1) << 20, 'x');
    for (int i = 0; i < 100; ++i) big.add(mib);
    big.add("corto");
    lines = big.lines();
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines.back(), "… 97 líneas omitidas");
}

}  // namespace racetestlog_test

namespace racetestlimit_test {

TEST(RaceTestLimit, DefaultSecondsGiveTheRoutesTimeWithinItsFloorAndCeiling) {
    struct Case {
        double seconds;
        std::optional<double> route;  // metres; none: no points
        double limit;
    };
    const Case cases[] = {
        {20, 2000, 2000.0 / 28 + 20}, {20, 1000, 80},   {20, 20000, 600}, {20, std::nullopt, 80},
        {20, 0, 80},                  {45, 2000, 45}, {900, 20000, 900},
    };
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(RaceTestMode::timeLimit(c.seconds, c.route), c.limit) << c.seconds;
}

}  // namespace racetestlimit_test

/*
 * Checks how command-line arguments become AI settings. AIOptions::apply writes traffic and police
 * into the static AIConfig, while heat and trafficTest just return what they read. clampHeat then
 * limits a heat to the range the open world accepts. Because the settings are shared by the whole
 * process, the fixture restores them around every test.
 */
#include "ai/AIConfig.h"
#include "ai/AIOptions.h"

#include <gtest/gtest.h>

namespace sorvanne::test {
namespace {

using OptionArgs = std::vector<std::string>;

// AIConfig is process-wide: each case starts from the start-up values and leaves them behind.
class AIOptionsTest : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    static void reset() {
        AIConfig::maxTraffic = 20;
        AIConfig::police = true;
        AIConfig::maxOpenWorldHeat = 5;
    }
};

TEST_F(AIOptionsTest, ApplySetsTrafficAndPoliceInItsOrder) {
    struct Case {
        OptionArgs args;
        int64_t maxTraffic;
        bool police;
    };
    // The rows fix three rules: a negative count becomes 0, --no-traffic wins whether it comes
    // before or after --traffic-max, and a value that is missing or not a whole integer leaves the
    // 20 in place.
    const Case cases[] = {
        {{"sorvanne"}, 20, true},
        {{"sorvanne", "--traffic-max", "-5"}, 0, true},
        {{"sorvanne", "--traffic-max", "+7"}, 7, true},
        {{"sorvanne", "--traffic-max", "30", "--no-traffic"}, 0, true},
        {{"sorvanne", "--no-traffic", "--traffic-max", "30"}, 0, true},
        {{"sorvanne", "--traffic-max", "abc"}, 20, true},
        {{"sorvanne", "--traffic-max", "2.5"}, 20, true},
        {{"sorvanne", "--traffic-max"}, 20, true},
        {{"sorvanne", "--no-police"}, 20, false},
    };
    for (const Case& c : cases) {
        std::string label;
        for (const auto& a : c.args) label += a + " ";
        // SetUp runs once per test, not once per row, so without this a row would inherit the
        // previous row's settings.
        reset();
        AIOptions::apply(c.args);
        EXPECT_EQ(AIConfig::maxTraffic, c.maxTraffic) << label;
        EXPECT_EQ(AIConfig::police, c.police) << label;
    }
}

TEST_F(AIOptionsTest, HeatReadsOnlyFiniteNumbers) {
    // 9 is above the open world's maximum of 5 and still comes back as 9; limiting is left to
    // clampHeat.
    EXPECT_EQ(AIOptions::heat({"sorvanne", "--heat", "9"}), 9.0f);
    EXPECT_EQ(AIOptions::heat({"sorvanne", "--heat", "0.5"}), 0.5f);
    for (const char* text : {"abc", "nan", "inf", " 2"})
        EXPECT_FALSE(AIOptions::heat({"sorvanne", "--heat", text})) << text;
    EXPECT_FALSE(AIOptions::heat({"sorvanne", "--heat"}));
    EXPECT_FALSE(AIOptions::heat({"sorvanne"}));
}

TEST_F(AIOptionsTest, StartingHeatStaysInTheOpenWorldsRange) {
    const std::pair<float, float> cases[] = {{9, 5}, {5, 5}, {3.25f, 3.25f}, {1, 1}, {0.5f, 1}, {-2, 1}};
    for (const auto& [heat, clamped] : cases) EXPECT_EQ(AIOptions::clampHeat(heat), clamped) << heat;
    // The upper bound is read from AIConfig at the moment of the call, so lowering it to 3 takes
    // effect at once. The lower bound is 1.
    AIConfig::maxOpenWorldHeat = 3;
    EXPECT_EQ(AIOptions::clampHeat(9), 3.0f);
}

class AllowanceAIOptions : public AIOptionsTest {};

// Counts, heats and test lengths of any size are read as given; the heat's user bounds it.
TEST_F(AllowanceAIOptions, ExtremesAreTakenUnchanged) {
    // The last count is the largest signed 32-bit integer.
    const std::pair<const char*, int64_t> traffic[] = {{"100", 100}, {"1000", 1000}, {"2147483647", 2147483647}};
    for (const auto& [text, count] : traffic) {
        reset();
        AIOptions::apply({"sorvanne", "--traffic-max", text});
        EXPECT_EQ(AIConfig::maxTraffic, count) << text;
    }
    testing::internal::CaptureStderr();
    // std::to_string writes all digits before the point even for 1e30, so the text converts back
    // to the same float and exact comparison works.
    for (const float heat : {42.0f, 11.0f, -3.0f, 1e30f})
        EXPECT_EQ(AIOptions::heat({"sorvanne", "--heat", std::to_string(heat)}), heat) << heat;
    EXPECT_EQ(AIOptions::clampHeat(42), 5.0f);
    for (const double seconds : {600.5, 3600.0, -5.0, 1e9})
        EXPECT_EQ(AIOptions::trafficTest({"sorvanne", "--traffic-test", std::to_string(seconds)}), seconds) << seconds;
    // Unusual values are accepted silently, without a warning.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace
}  // namespace sorvanne::test

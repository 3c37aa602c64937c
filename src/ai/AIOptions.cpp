/*
 * Translates the AI options of the command line: apply writes traffic and police settings into
 * AIConfig, while the other functions return what they read and leave its use to the caller.
 */
#include "ai/AIOptions.h"

#include "ai/AIConfig.h"
#include "core/CommandLine.h"
#include "core/OptionTable.h"

#include <algorithm>

namespace sorvanne::AIOptions {

std::optional<std::string> value(const std::vector<std::string>& arguments, const std::string& option) {
    return CommandLine::valueAfter(arguments, option);
}

void apply(const std::vector<std::string>& arguments) {
    // The order of these tests decides, not the order on the command line: "--no-traffic
    // --traffic-max 20" still ends at 0.
    if (auto n = CommandLine::number(arguments, "--traffic-max")) AIConfig::maxTraffic = int64_t(*n);
    if (CommandLine::present(arguments, "--no-traffic")) AIConfig::maxTraffic = 0;
    if (CommandLine::present(arguments, "--no-police")) AIConfig::police = false;
}

std::optional<float> heat(const std::vector<std::string>& arguments) {
    const auto h = CommandLine::number(arguments, "--heat");
    return h ? std::optional<float>(float(*h)) : std::nullopt;
}

std::optional<double> trafficTest(const std::vector<std::string>& arguments) {
    return CommandLine::number(arguments, "--traffic-test");
}

std::string testPlan(const std::vector<std::string>& arguments) {
    return CommandLine::name(arguments, "--test-plan").value_or("busted");
}

// Clamps from above, then from below: 0.5 becomes 1, and a heat over the maximum becomes the
// maximum.
float clampHeat(float heat) { return std::max(std::min(heat, AIConfig::maxOpenWorldHeat), 1.0f); }

}  // namespace sorvanne::AIOptions

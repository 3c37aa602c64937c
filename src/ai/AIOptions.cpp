#include "ai/AIOptions.h"

#include "ai/AIConfig.h"
#include "core/CommandLine.h"

#include <algorithm>
#include <cmath>

namespace sorvanne::AIOptions {

std::optional<std::string> value(const std::vector<std::string>& arguments, const std::string& option) {
    return CommandLine::valueAfter(arguments, option);
}

void apply(const std::vector<std::string>& arguments) {
    if (auto text = value(arguments, "--traffic-max"))
        if (auto n = readInt(*text)) AIConfig::maxTraffic = std::max(*n, 0);
    if (CommandLine::present(arguments, "--no-traffic")) AIConfig::maxTraffic = 0;
    if (CommandLine::present(arguments, "--no-police")) AIConfig::police = false;
}

std::optional<float> heat(const std::vector<std::string>& arguments) {
    const auto text = value(arguments, "--heat");
    if (!text) return std::nullopt;
    const auto h = readFloat(*text);
    // NaN would survive the clamp to the open world's range.
    if (!h || !std::isfinite(*h)) return std::nullopt;
    return *h;
}

float clampHeat(float heat) { return std::max(std::min(heat, AIConfig::maxOpenWorldHeat), 1.0f); }

}  // namespace sorvanne::AIOptions

#pragma once

#include <optional>
#include <string>
#include <vector>

namespace sorvanne::AIOptions {

// The argument after the option's first occurrence in the argument list; none when absent or last.
std::optional<std::string> value(const std::vector<std::string>& arguments, const std::string& option);

// --traffic-max N, then --no-traffic, then --no-police into AIConfig; a count below 0 gives 0
// and one that does not read leaves the setting as it was (both said).
void apply(const std::vector<std::string>& arguments);

// The heat of --heat as given, when its value reads as a number; each user bounds it its own way.
std::optional<float> heat(const std::vector<std::string>& arguments);
// The seconds of --traffic-test; none when absent or not a number (said).
std::optional<double> trafficTest(const std::vector<std::string>& arguments);
// The traffic test's plan of --test-plan; "busted" without one or for a plan there is not.
std::string testPlan(const std::vector<std::string>& arguments);
// A starting heat in the open world's range: 1 up to AIConfig::maxOpenWorldHeat.
float clampHeat(float heat);

}  // namespace sorvanne::AIOptions

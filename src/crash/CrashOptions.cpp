#include "crash/CrashOptions.h"

#include "core/CommandLine.h"

namespace sorvanne::CrashOptions {

std::optional<std::string> crashTest(const std::vector<std::string>& args) {
    if (!CommandLine::present(args, "--crash-test")) return std::nullopt;
    return CommandLine::optionalValueAfter(args, "--crash-test").value_or("all");
}

std::optional<double> heliTest(const std::vector<std::string>& args) {
    if (!CommandLine::present(args, "--heli-test")) return std::nullopt;
    auto value = CommandLine::valueAfter(args, "--heli-test");
    if (auto seconds = value ? readDouble(*value) : std::nullopt) return seconds;
    return 60.0;
}

}  // namespace sorvanne::CrashOptions

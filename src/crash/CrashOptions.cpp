#include "crash/CrashOptions.h"

#include "core/CommandLine.h"
#include "core/OptionTable.h"

namespace sorvanne::CrashOptions {

std::optional<std::string> crashTest(const std::vector<std::string>& args) {
    if (!CommandLine::present(args, "--crash-test")) return std::nullopt;
    return CommandLine::optionalValueAfter(args, "--crash-test").value_or("all");
}

std::optional<double> heliTest(const std::vector<std::string>& args) {
    if (!CommandLine::present(args, "--heli-test")) return std::nullopt;
    return CommandLine::number(args, "--heli-test").value_or(60.0);
}

}  // namespace sorvanne::CrashOptions

#include "race/RaceTestOptions.h"

#include "core/CommandLine.h"
#include "core/OptionTable.h"

namespace sorvanne::RaceTestOptions {

std::optional<std::string> value(const std::vector<std::string>& arguments, const std::string& option) {
    return CommandLine::valueAfter(arguments, option);
}

std::optional<int> opponents(const std::vector<std::string>& arguments) {
    const auto n = CommandLine::number(arguments, "--opponents");
    return n ? std::optional<int>(int(*n)) : std::nullopt;
}

}  // namespace sorvanne::RaceTestOptions

#include "race/RaceTestOptions.h"

#include "core/CommandLine.h"

namespace sorvanne::RaceTestOptions {

std::optional<std::string> value(const std::vector<std::string>& arguments, const std::string& option) {
    return CommandLine::valueAfter(arguments, option);
}

std::optional<int> opponents(const std::vector<std::string>& arguments) {
    const std::optional<std::string> text = value(arguments, "--opponents");
    return text ? readInt(*text) : std::nullopt;
}

}  // namespace sorvanne::RaceTestOptions

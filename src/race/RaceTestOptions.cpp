#include "race/RaceTestOptions.h"

#include "core/CommandLine.h"

namespace sorvanne::RaceTestOptions {

std::optional<std::string> value(const std::vector<std::string>& arguments, const std::string& option) {
    return CommandLine::valueAfter(arguments, option);
}

}  // namespace sorvanne::RaceTestOptions

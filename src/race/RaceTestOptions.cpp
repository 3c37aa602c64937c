#include "race/RaceTestOptions.h"

#include "core/CommandLine.h"

namespace sorvanne::RaceTestOptions {

std::optional<std::string> value(const std::string& option) {
    return CommandLine::valueAfter(CommandLine::arguments(), option);
}

}  // namespace sorvanne::RaceTestOptions

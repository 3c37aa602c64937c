#include "ai/AIOptions.h"

#include "core/CommandLine.h"

namespace sorvanne::AIOptions {

std::optional<std::string> value(const std::string& option) {
    return CommandLine::valueAfter(CommandLine::arguments(), option);
}

}  // namespace sorvanne::AIOptions

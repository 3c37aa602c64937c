#include "garage/GarageTestOptions.h"

#include "core/CommandLine.h"

namespace sorvanne {

std::optional<std::string> GarageTestOptions::value(const std::string& option) {
    return CommandLine::valueAfter(CommandLine::arguments(), option);
}

std::optional<std::string> GarageSceneTestOptions::value(const std::string& option) {
    return CommandLine::valueAfter(CommandLine::arguments(), option);
}

}  // namespace sorvanne

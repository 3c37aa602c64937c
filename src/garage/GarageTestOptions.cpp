#include "garage/GarageTestOptions.h"

#include "core/CommandLine.h"

namespace sorvanne {

std::optional<std::string> GarageTestOptions::value(const std::vector<std::string>& arguments,
                                                    const std::string& option) {
    return CommandLine::valueAfter(arguments, option);
}

std::optional<std::string> GarageSceneTestOptions::value(const std::vector<std::string>& arguments,
                                                         const std::string& option) {
    return CommandLine::valueAfter(arguments, option);
}

}  // namespace sorvanne

#include "garage/GarageTestOptions.h"

#include "core/CommandLine.h"
#include "core/Warn.h"

namespace sorvanne {

std::optional<std::string> GarageTestOptions::value(const std::vector<std::string>& arguments,
                                                    const std::string& option) {
    return CommandLine::valueAfter(arguments, option);
}

std::optional<int> GarageTestOptions::selectSteps(const std::vector<std::string>& arguments) {
    const std::optional<std::string> text = value(arguments, "--garage-select");
    const std::optional<int> steps = text ? readInt(*text) : std::nullopt;
    if (!steps) return std::nullopt;
    if (*steps < 0 || *steps > kMaxSelectSteps) {
        warn("--garage-select: valor no válido «" + *text + "»; la selección no se mueve (0…" +
             std::to_string(kMaxSelectSteps) + ")");
        return std::nullopt;
    }
    return steps;
}

std::optional<std::string> GarageSceneTestOptions::value(const std::vector<std::string>& arguments,
                                                         const std::string& option) {
    return CommandLine::valueAfter(arguments, option);
}

}  // namespace sorvanne

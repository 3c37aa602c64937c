#pragma once

#include <optional>
#include <string>

namespace sorvanne {

// The argument after the option's first occurrence in the command line; none when absent or last.
namespace GarageTestOptions {
std::optional<std::string> value(const std::string& option);
}

namespace GarageSceneTestOptions {
std::optional<std::string> value(const std::string& option);
}

}  // namespace sorvanne

#pragma once

#include <optional>
#include <string>
#include <vector>

namespace sorvanne {

// The argument after the option's first occurrence in the argument list; none when absent or last.
namespace GarageTestOptions {
std::optional<std::string> value(const std::vector<std::string>& arguments, const std::string& option);

// The steps "--garage-select" asks for (each one redraws the menu and may start a car swap); none
// when absent. A count that is no whole number or outside its option's range is refused with a
// message and moves nothing.
std::optional<int> selectSteps(const std::vector<std::string>& arguments);
// "--garage-mode": drive (without one, or for a mode there is not), list or inside.
std::string mode(const std::vector<std::string>& arguments);
}
namespace GarageSceneTestOptions {
std::optional<std::string> value(const std::vector<std::string>& arguments, const std::string& option);
}

}  // namespace sorvanne

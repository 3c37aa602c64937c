#pragma once

#include <optional>
#include <string>
#include <vector>

namespace sorvanne {

// The argument after the option's first occurrence in the argument list; none when absent or last.
namespace GarageTestOptions {
std::optional<std::string> value(const std::vector<std::string>& arguments, const std::string& option);

// Steps "--garage-select" asks for at most: each one redraws the menu and may start a car swap.
constexpr int kMaxSelectSteps = 100;
// The steps "--garage-select" asks for; none when absent or not an integer. A negative count, or
// one above kMaxSelectSteps, is refused with a message and moves nothing.
std::optional<int> selectSteps(const std::vector<std::string>& arguments);
}
namespace GarageSceneTestOptions {
std::optional<std::string> value(const std::vector<std::string>& arguments, const std::string& option);
}

}  // namespace sorvanne

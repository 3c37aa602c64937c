#pragma once

#include <optional>
#include <string>
#include <vector>

namespace sorvanne {

struct GarageInfo;

// The argument after the option's first occurrence in the argument list; none when absent or last.
namespace GarageTestOptions {
std::optional<std::string> value(const std::vector<std::string>& arguments, const std::string& option);

// The steps "--garage-select" asks for (each one redraws the menu and may start a car swap); none
// when absent. Any whole count is taken, one past an int as the most an int holds; a count that is
// no whole number, or is negative, is refused with a message and moves nothing.
std::optional<int> selectSteps(const std::vector<std::string>& arguments);
// "--garage-mode" as given: "drive" (also without one) drives in, "list" lists the garages, and
// any other value starts inside the garage.
std::string mode(const std::vector<std::string>& arguments);
// "--garage-screen" as given, none when absent; a value that is not exactly one of the menu screens
// the test opens is told in one line with the screens there are, and opens none.
std::optional<std::string> screen(const std::vector<std::string>& arguments);
// Whether a garage has `zone` as its key or collection; if not, one line naming the option, the
// zone and the garages there are.
bool zoneExists(const std::vector<GarageInfo>& garages, const std::string& option, const std::string& zone);
}
namespace GarageSceneTestOptions {
std::optional<std::string> value(const std::vector<std::string>& arguments, const std::string& option);
}

}  // namespace sorvanne

#pragma once

#include <string>

namespace sorvanne::platform::window {

// A modal error box; returns once it is dismissed, at once when there is no display.
void showMessageBox(const std::string& title, const std::string& message);

}  // namespace sorvanne::platform::window

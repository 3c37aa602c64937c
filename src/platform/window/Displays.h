#pragma once

#include <string>
#include <vector>

namespace sorvanne::platform::window {

// One screen as the window system lists it.
struct DisplayInfo {
    std::string name;
    int width = 0, height = 0;  // pixels
    int refreshRate = 0;        // Hz; 0 when the system does not say
};

// The window system is up: the windowed game started it (startVideo).
bool videoRunning();

// The screens in the system's order, the main one first; empty while the window system is not up.
std::vector<DisplayInfo> displays();

}  // namespace sorvanne::platform::window

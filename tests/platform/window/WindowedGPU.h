#pragma once

#include "platform/window/VirtualDisplay.h"

#include <memory>
#include <optional>
#include <string>

namespace sorvanne::platform::gpu {
class Device;
}

namespace sorvanne::test {

// A private X server, the window system on it and a validating GPU device that can present to its
// windows, for a whole test suite: the window system starts and stops with it. Either stays empty
// when Xvfb or Vulkan is missing, and the suite's tests skip.
struct WindowedGPU {
    std::unique_ptr<VirtualDisplay> display;
    std::shared_ptr<platform::gpu::Device> device;
    std::optional<std::string> previousDisplay;  // DISPLAY before the private server's

    void start(int width, int height, int screens = 1);
    // The window system lets go of the display before the display goes.
    void stop();
};

}  // namespace sorvanne::test

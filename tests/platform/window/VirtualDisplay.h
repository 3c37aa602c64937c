#pragma once

#include "platform/image/Image.h"
#include "support/TempFolder.h"

#include <memory>
#include <optional>
#include <string>

namespace sorvanne::platform {
class ChildProcess;
}

namespace sorvanne::test {

// A private X server (Xvfb) with one or more screens of one size, each its own display to the
// window system (no Xinerama); the test can read their frame buffers.
class VirtualDisplay {
public:
    // None when Xvfb is not installed or does not start.
    static std::unique_ptr<VirtualDisplay> start(int width, int height, int screens = 1);
    ~VirtualDisplay();

    // For DISPLAY, e.g. ":7".
    const std::string& name() const { return name_; }
    // What screen `index` shows now.
    std::optional<platform::Image> screen(int index = 0) const;

private:
    VirtualDisplay() = default;
    TempFolder folder_;
    std::string name_;
    std::unique_ptr<platform::ChildProcess> server_;
};

}  // namespace sorvanne::test

#pragma once

#include <functional>
#include <string>

namespace sorvanne::platform {

// Where the platform layer's messages go (a Vulkan validation error, a device that went away):
// the sink the program sets at start-up, else standard error.
void setLogSink(std::function<void(const std::string&)> sink);
void log(const std::string& message);

}  // namespace sorvanne::platform

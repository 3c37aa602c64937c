#pragma once

#include <stdexcept>
#include <string>

namespace sorvanne::platform::gpu {

// A shader or pipeline the device refused; what() says which and why, in Spanish.
class GPUError : public std::runtime_error {
public:
    explicit GPUError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace sorvanne::platform::gpu

#pragma once

#include <stdexcept>
#include <string>

namespace sorvanne {

// A reader error; what() is the Spanish message shown to the player.
class Error : public std::runtime_error {
public:
    explicit Error(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace sorvanne

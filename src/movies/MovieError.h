#pragma once

#include "core/Error.h"

#include <string>

namespace sorvanne {

// An error of the movie code: "MPC" for the container, "MPEG2" for the picture decoder (the code
// is the platform's status), "Movies" for opening. what() is the Spanish description alone.
class MovieError : public Error {
public:
    MovieError(std::string domain, int code, const std::string& description)
        : Error(description), domain(std::move(domain)), code(code) {}

    std::string domain;
    int code;
};

}  // namespace sorvanne

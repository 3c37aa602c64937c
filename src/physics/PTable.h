#pragma once

#include <vector>

namespace sorvanne {

// Evenly spaced samples over minArg…maxArg, read by linear interpolation and held at both ends.
struct PTable {
    std::vector<float> data;  // at least one sample
    float minArg = 0;
    float maxArg = 0;

    float value(float x) const;
};

}  // namespace sorvanne

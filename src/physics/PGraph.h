#pragma once

#include <glm/vec2.hpp>
#include <vector>

namespace sorvanne {

// A polyline of (x, y) points with rising x, held at both ends.
struct PGraph {
    std::vector<glm::vec2> points;

    float value(float x) const;
};

}  // namespace sorvanne

#pragma once

#include <glm/vec4.hpp>
#include <string>
#include <vector>

namespace sorvanne {

// A zone parameter layer of the effects description (fog, screen tint): parameter sets chosen
// by a quadtree over a world rectangle. What each number of a set means is its user's business.
struct ParameterLayer {
    static constexpr int kMaxDepth = 64;

    std::string name;
    glm::vec4 rect{0.0f};  // minimum x, minimum y, maximum x, maximum y (m)
    std::vector<std::vector<float>> sets;
    // Four integers a node; node 0 is the root. A node whose first entry is 0 is a leaf naming its
    // set in the second; otherwise the four are the children of the quarters (x low/high, y low/high).
    std::vector<int> quads;

    // The set at world (x, y); 0 for a malformed tree. A layer without sets has no valid index:
    // users check that first.
    int setIndex(float x, float y) const;
};

}  // namespace sorvanne

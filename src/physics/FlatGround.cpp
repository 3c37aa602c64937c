/*
 * Answers ground queries with one height and an upward normal, whatever the position, and wall
 * queries with an empty list.
 */
#include "physics/FlatGround.h"

namespace sorvanne {

std::optional<GroundHit> FlatGround::ground(float, float, float queryZ, float step) {
    if (z <= queryZ + step) return GroundHit{z, {0, 0, 1}};
    return std::nullopt;
}

std::vector<Wall> FlatGround::walls(glm::vec2, float) { return {}; }

}  // namespace sorvanne

#pragma once

#include "core/Collision.h"

namespace sorvanne {

// An endless level plane at height z without walls.
class FlatGround final : public PhysicsGround {
public:
    explicit FlatGround(float height = 0) : z(height) {}

    // The plane when it lies no higher than queryZ + step.
    std::optional<GroundHit> ground(float x, float y, float queryZ, float step) override;
    std::vector<Wall> walls(glm::vec2 near, float radius) override;

    float z = 0;
};

}  // namespace sorvanne

#pragma once

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>
#include <vector>

namespace sorvanne {

// The single-precision π used for every degree↔radian conversion (bits 0x40490FDA).
inline constexpr float kPi = 3.1415925f;

struct AABB {
    glm::vec3 min{0.0f};
    glm::vec3 max{0.0f};

    static AABB empty();
    glm::vec3 center() const { return (min + max) * 0.5f; }
};

// View-frustum planes (a, b, c, d), not normalised; inside when a·x + b·y + c·z + d ≥ 0.
struct Frustum {
    std::vector<glm::vec4> planes;

    Frustum() = default;
    // Left, right, bottom, top and near from a view-projection matrix; reverse depth has no far plane.
    explicit Frustum(const glm::mat4& m);

    bool intersects(const AABB& box) const;
};

glm::mat4 identity();

// Right-handed view matrix looking down −Z with the camera's up as +Y.
glm::mat4 lookAt(const glm::vec3& eye, const glm::vec3& target, const glm::vec3& up);

glm::vec3 srgbToLinear(const glm::vec3& c);

}  // namespace sorvanne

/*
 * Builds view matrices, culling volumes and linear colours without keeping any state. A Frustum
 * takes its planes from a view-projection matrix once, and intersects() then tests boxes against
 * them.
 */
#include "core/MathUtil.h"

#include <cmath>
#include <glm/geometric.hpp>
#include <limits>

namespace sorvanne {

AABB AABB::empty() {
    // Inverted on purpose: the first point merged in by component-wise min and max becomes both
    // corners.
    constexpr float big = std::numeric_limits<float>::max();
    return AABB{glm::vec3(big), glm::vec3(-big)};
}

Frustum::Frustum(const glm::mat4& m) {
    // glm is column-major: m[c][r]; row k gathers component k of every column.
    auto row = [&](int k) { return glm::vec4(m[0][k], m[1][k], m[2][k], m[3][k]); };
    const glm::vec4 r0 = row(0), r1 = row(1), r2 = row(2), r3 = row(3);
    // Each plane is a clip limit: x >= -w becomes r3 + r0, and z <= w, the near side, becomes r3 -
    // r2.
    planes = {r3 + r0, r3 - r0, r3 + r1, r3 - r1, r3 - r2};
}

bool Frustum::intersects(const AABB& box) const {
    for (const glm::vec4& p : planes) {
        // The corner farthest along the plane's normal; if even that one is outside, the whole box
        // is.
        const glm::vec3 corner(p.x >= 0 ? box.max.x : box.min.x,
                               p.y >= 0 ? box.max.y : box.min.y,
                               p.z >= 0 ? box.max.z : box.min.z);
        // A NaN value compares false and so rejects nothing.
        if (p.x * corner.x + p.y * corner.y + p.z * corner.z + p.w < 0) return false;
    }
    return true;
}

glm::mat4 identity() { return glm::mat4(1.0f); }

glm::mat4 lookAt(const glm::vec3& eye, const glm::vec3& target, const glm::vec3& up) {
    const glm::vec3 f = glm::normalize(target - eye);
    // up must not be parallel to f, or the cross product is zero and has no direction.
    const glm::vec3 s = glm::normalize(glm::cross(f, up));
    const glm::vec3 u = glm::cross(s, f);
    return glm::mat4(glm::vec4(s.x, u.x, -f.x, 0), glm::vec4(s.y, u.y, -f.y, 0),
                     glm::vec4(s.z, u.z, -f.z, 0),
                     glm::vec4(-glm::dot(s, eye), -glm::dot(u, eye), glm::dot(f, eye), 1));
}

glm::vec3 srgbToLinear(const glm::vec3& c) {
    auto channel = [](float x) {
        return x <= 0.04045f ? x / 12.92f : std::pow((x + 0.055f) / 1.055f, 2.4f);
    };
    return {channel(c.x), channel(c.y), channel(c.z)};
}

}  // namespace sorvanne

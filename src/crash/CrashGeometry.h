#pragma once

// Collision primitives in world space (oriented boxes and spheres) and their contact tests. Pure
// geometry on values: no state, nothing allocated.

#include <array>
#include <glm/mat3x3.hpp>
#include <glm/vec3.hpp>
#include <optional>
#include <span>
#include <string>

namespace sorvanne {

struct CrashPrimDef;

struct CrashPrim {
    glm::vec3 c{0.0f};        // centre
    glm::mat3 ax{1.0f};       // columns: the unit axes in world space
    glm::vec3 e{0.0f};        // half extents along the axes
    bool sphere = false;      // a sphere of radius r around c
    float r = 0;              // sphere radius, or the radius enclosing the box
    std::optional<std::string> surface;

    // The primitive of a bound set posed at origin o with rotation R.
    static CrashPrim from(const CrashPrimDef& def, glm::vec3 o, const glm::mat3& R);

    // Signs taken − then +, x outermost and z innermost; the sphere flag is not consulted.
    std::array<glm::vec3, 8> corners() const;
    // The point of the box nearest to p.
    glm::vec3 closest(glm::vec3 p) const;
    // The farthest point in direction dir.
    glm::vec3 support(glm::vec3 dir) const;
};

namespace CrashGeometry {

struct Contact {
    glm::vec3 normal{0.0f, 0.0f, 1.0f};  // unit, from the second primitive toward the first
    float depth = 0;                     // > 0
    glm::vec3 point{0.0f};
};

// Separating-axis test of two boxes over 15 axes; edge axes must beat the best face overlap by 5 %.
std::optional<Contact> boxBox(const CrashPrim& a, const CrashPrim& b);
// Sphere–sphere, sphere–box, box–sphere or box–box by the two sphere flags.
std::optional<Contact> pair(const CrashPrim& a, const CrashPrim& b);
// The deepest contact over every pair, a's primitives outermost; a later pair wins only when deeper.
std::optional<Contact> deepest(std::span<const CrashPrim> a, std::span<const CrashPrim> b);

}  // namespace CrashGeometry
}  // namespace sorvanne

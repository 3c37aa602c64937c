#pragma once

#include <array>
#include <glm/vec4.hpp>
#include <optional>

namespace sorvanne {

// Four values over a particle's normalised life: the cubic through the four keys, or, when the
// keys cannot carry a cubic (two equal, all zero), straight lines between them. Solved once at load.
struct LifeCurve {
    // Per output component, the coefficients of x³, x², x and 1.
    std::array<glm::vec4, 4> c{glm::vec4(0, 0, 0, 1), glm::vec4(0, 0, 0, 1), glm::vec4(0, 0, 0, 1),
                               glm::vec4(0, 0, 0, 1)};
    // Per output component, its value at each key; present for the linear form, which then wins.
    std::optional<std::array<glm::vec4, 4>> linear;
    glm::vec4 keys{0.0f};

    LifeCurve() = default;
    // values[j] is the output at keys[j].
    LifeCurve(const std::array<glm::vec4, 4>& values, glm::vec4 keys);

    // Not clamped: a cubic may overshoot between and beyond its keys.
    glm::vec4 eval(float x) const;
};

}  // namespace sorvanne

#pragma once

#include <glm/vec3.hpp>
#include <memory>

namespace sorvanne {

class CrashBody;

// One resolved contact of a crash step.
struct CrashEvent {
    enum class Kind { carCar, carSmackable };

    Kind kind = Kind::carCar;
    std::shared_ptr<CrashBody> a, b;  // for carSmackable b is the prop
    glm::vec3 point{0.0f};            // after the position correction
    glm::vec3 normal{0.0f, 0.0f, 1.0f};  // unit, from b toward a
    float impulse = 0;                // N·s
    float closing = 0;                // approach speed along the normal before the impulse, m/s
    bool sliding = false;             // friction clipped to its kinetic limit
};

}  // namespace sorvanne

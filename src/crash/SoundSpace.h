#pragma once

// Where a sound sits for its nearest listener: the placement every positional sound goes through.
// Pure arithmetic; the sound world that owns listeners and voices uses the same.

#include <glm/vec3.hpp>
#include <span>

namespace sorvanne {

struct SFXListener {
    glm::vec3 position{0.0f};
    glm::vec3 forward{1.0f, 0.0f, 0.0f};  // unit
    glm::vec3 velocity{0.0f};
};

struct SFXSpace {
    float gainL = 0.707f, gainR = 0.707f;
    float pitch = 1;         // Doppler factor
    float lowpass = 24000;   // Hz; 24000 is open
    float distance = 0;      // metres to the nearest listener
};

// Full level within ref, ref / distance beyond it, fading out over the last quarter of maxDistance;
// constant-power panning, half-strength Doppler and a distance low-pass. No listener: neutral.
SFXSpace soundSpace(std::span<const SFXListener> listeners, glm::vec3 p, glm::vec3 v, float ref, float maxDistance);

}  // namespace sorvanne

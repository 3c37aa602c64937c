/*
 * Turns a sound's place and motion into left and right gains, pitch, a low-pass value and
 * distance, as heard by the nearest listener.
 */
#include "crash/SoundSpace.h"

#include <algorithm>
#include <cmath>
#include <glm/geometric.hpp>

namespace sorvanne {

SFXSpace soundSpace(std::span<const SFXListener> listeners, glm::vec3 p, glm::vec3 v, float ref, float maxDistance) {
    if (listeners.empty()) return {};
    const SFXListener* nearest = &listeners.front();
    float d = glm::length(p - nearest->position);
    for (const SFXListener& l : listeners.subspan(1))
        if (const float dl = glm::length(p - l.position); dl < d) {
            d = dl;
            nearest = &l;
        }
    const SFXListener& L = *nearest;
    const float a = d > ref ? ref / d : 1.0f;
    const float fadeStart = 0.75f * maxDistance;
    const float f = d <= fadeStart ? 1.0f : std::max(0.0f, 1 - (d - fadeStart) / (0.25f * maxDistance));
    const glm::vec3 u = d > 0.01f ? (p - L.position) / d : L.forward;
    const glm::vec3 right = glm::normalize(glm::vec3(L.forward.y, -L.forward.x, 0) + glm::vec3(1e-6f));
    const float x = std::clamp(glm::dot(u, right), -1.0f, 1.0f);
    // Straight ahead gives π/4 and equal gains of 0.71; the 0.85 leaves some sound in the far ear.
    const float theta = (x * 0.85f + 1) * 0.7853982f;
    SFXSpace s;
    s.gainL = std::cos(theta) * a * f;
    s.gainR = std::sin(theta) * a * f;
    // u points from listener to source, so a source coming closer lowers the divisor and raises
    // the pitch; the floor of 30 keeps the divisor positive.
    const float ratio = (343 + glm::dot(L.velocity, u)) / std::max(343 + glm::dot(v, u), 30.0f);
    s.pitch = std::clamp(1 + (ratio - 1) * 0.5f, 0.6f, 1.6f);
    const float z = (d - 6.5f) / 44;
    // Full up to 6.5 m, nothing from 50.5 m on.
    const float w = z < 0 ? 1.0f : 1 - std::min(z, 1.0f);
    s.lowpass = 725 + 23275 * w * w;
    s.distance = d;
    return s;
}

}  // namespace sorvanne

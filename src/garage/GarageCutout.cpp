/*
 * Tests points against the cut-out boxes and prepares the extra box for a scene's door gap. The
 * result of threshold() is meant for scenePass(), which adds it to a copy of the uniforms, so the
 * stored ones stay as they were written.
 */
#include "garage/GarageCutout.h"

#include <glm/gtc/matrix_transform.hpp>
#include <glm/matrix.hpp>

namespace sorvanne {
namespace {

// The cube runs from −1 to 1 on each axis; a point exactly on a face is outside.
bool insideUnitBox(const glm::mat4& m, const glm::vec3& p) {
    const glm::vec3 q(m * glm::vec4(p, 1.0f));
    return std::abs(q.x) < 1 && std::abs(q.y) < 1 && std::abs(q.z) < 1;
}

}  // namespace

bool GarageCutout::contains(const glm::vec3& p) const {
    if (!on()) return false;
    return insideUnitBox(uniforms.a, p) || insideUnitBox(uniforms.b, p);
}

std::optional<glm::mat4> GarageCutout::threshold(bool stageActive, const std::optional<SceneDoor>& door) const {
    if (!on() || stageActive || !door) return std::nullopt;
    // Scaling comes first, then the shift, then the scene's model; the inverse leads from world to
    // cube. In x, 0.6 around −0.1 gives −0.7 to 0.5. The half-width must not be 0, or there is no
    // inverse.
    return glm::inverse(door->model * glm::translate(glm::mat4(1.0f), glm::vec3(-0.1f, 0, -0.44f)) *
                        glm::scale(glm::mat4(1.0f), glm::vec3(0.6f, door->gapHalfWidth, 0.56f)));
}

Cutout GarageCutout::scenePass(const std::optional<glm::mat4>& threshold) const {
    Cutout bound = uniforms;
    if (threshold) bound.c = *threshold;
    bound.on.y = threshold ? 1.0f : 0.0f;
    return bound;
}

}  // namespace sorvanne

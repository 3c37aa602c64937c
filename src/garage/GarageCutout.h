#pragma once

// The cut-out of the city around an entered garage: the boxes in which the world renderer and the
// effects drop the city's own geometry, so it hides neither the room nor the doorway.

#include "render/ShaderCommon.h"

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <optional>

namespace sorvanne {

// The door gap of an active garage scene: the scene's model matrix and the half-width of its
// shell's gap.
struct SceneDoor {
    glm::mat4 model{1.0f};
    float gapHalfWidth = 0;
};

class GarageCutout {
public:
    // a: the doorway box, b: the room box (world to unit cube); on.x ≥ 0.5: the cut-out is on.
    // Written when a garage is entered or left.
    Cutout uniforms;

    bool on() const { return uniforms.on.x > 0.5f; }
    // Inside box a or box b while the cut-out is on (box c is not consulted).
    bool contains(const glm::vec3& p) const;
    // The floor under a garage scene's door gap, world to unit cube: in the scene's frame x from
    // −0.7 to 0.5, y across the gap, z from −1 to 0.12. Only while the cut-out is on, the
    // front-end stage is not showing and a scene is active.
    std::optional<glm::mat4> threshold(bool stageActive, const std::optional<SceneDoor>& door) const;
    // What the world's scene pass binds: the uniforms with c the threshold and on.y 1 when there
    // is one, else on.y 0.
    Cutout scenePass(const std::optional<glm::mat4>& threshold) const;
};

}  // namespace sorvanne

#pragma once

// Pieces of the scene pass with rules of their own.

#include "render/SceneShading.h"

#include <glm/mat4x4.hpp>
#include <optional>
#include <vector>

namespace sorvanne {

// The blob-shadow quad m leaned away from the sun: further and longer the lower the sun stands.
glm::mat4 leanBlobShadow(const glm::mat4& m, const glm::vec3& sunDir);

// The three lights of a view: the sun first when the lighting uses it, then the lighting's own,
// padded with dark lights pointing up.
std::vector<SceneLighting::Light> viewLights(const SceneLighting& lighting, const glm::vec3& sunDir);

// Whether the effects' zone fog may stand in for the lighting's own: a front-end scene keeps its
// fog unless it draws the sky.
bool takesZoneFog(const SceneLighting& lighting);

// The final pass's tint for a zone screen tint of channels 0…255: the colour over its own
// luminance at strength 0.3. A black or missing tint keeps the fixed amber (1, 1, 1, 0).
glm::vec4 zoneScreenTint(const std::optional<glm::vec3>& rgb);

}  // namespace sorvanne

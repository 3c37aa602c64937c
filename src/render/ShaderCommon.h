#pragma once

// The uniform records every world-space shader of the program shares. The C++ structs and the
// GLSL declarations below must stay identical; their sizes are part of the interface.

#include "render/SceneShading.h"

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec4.hpp>

namespace sorvanne {

struct FrameUniforms {
    glm::mat4 viewProj{1};
    glm::mat4 invViewProj{1};
    glm::vec4 camPos{0};  // xyz position, w time
    glm::vec4 fog{0};
    glm::vec4 fogColor{0};
    glm::vec4 skyHorizon{0}, skyHaze{0}, skyZenith{0};
    glm::vec4 sunDir{0};
    glm::vec4 lightSky{0}, lightGround{0};
    glm::vec4 lightSun{0};
    glm::mat4 view{1};
    glm::vec4 lightDir[3]{};
    glm::vec4 lightCol[3]{};
    glm::vec4 env{0};
    glm::vec4 fogHeight{0};
};
static_assert(sizeof(FrameUniforms) == 480);

struct DrawUniforms {
    glm::mat4 model{1};
    glm::vec4 color{1};
    glm::vec4 params{0};
    LightMaterialGPU lm = LightMaterialGPU::neutral;
};
static_assert(sizeof(DrawUniforms) == 208);

struct Cutout {
    glm::mat4 a{1};
    glm::mat4 b{1};
    glm::vec4 on{0};
    glm::mat4 c{1};
};
static_assert(sizeof(Cutout) == 208);

struct PostUniforms {
    glm::vec2 uvScale{1};
    float strength = 0;
    float look = 0;
    glm::vec4 bloomTint{0};
    glm::vec4 bloomCurve{0};
    glm::vec4 blackCurve{0};
    glm::vec4 misc{0};
    glm::vec4 tint{1, 1, 1, 0};
};
static_assert(sizeof(PostUniforms) == 96);

// GLSL text, in this order in every world-space stage: the version line, LightMat, FrameUniforms
// (binding 1), the textures (bindings 4…6) and samplers (8, 9), PI and the small helpers.
extern const char* const kShaderFrameGLSL;
// The world's per-draw records: DrawUniforms (binding 2) and Cutout (binding 3).
extern const char* const kShaderWorldRecordsGLSL;
// What the world and every overlay that draws cars share so their pixels match: ps2Encode,
// fogFactor, sceneRGB and the car lighting carShade. Needs kShaderFrameGLSL before it.
extern const char* const kSceneShadingGLSL;

}  // namespace sorvanne

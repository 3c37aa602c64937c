#pragma once

#include <string>
#include <vector>

namespace sorvanne {

// One named stage of the world's shader source: the shared declarations, the world functions and
// the stage's own entry, compiled on its own when the renderer is created.
struct ShaderStageSource {
    enum class Kind { vertex, fragment };
    std::string name;
    Kind kind;
    std::string glsl;
};

// vs_world, vs_fullscreen and the fragment stages of the sky, the material kinds, the cars, the
// sea, the sun layers, the blob shadows and the post-processing passes.
const std::vector<ShaderStageSource>& worldShaderStages();

const ShaderStageSource& worldShaderStage(const std::string& name);

// The shared declarations, the world functions and the outputs the world's fragment stages read:
// an overlay appends its own vertex stage to it to feed those fragment stages.
std::string worldVertexPrelude();

}  // namespace sorvanne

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

}  // namespace sorvanne

#pragma once

// The effects' shader stages, each a whole GLSL text over the world's frame uniforms and scene
// shading helpers: particles (vs_particle, fs_pblend, fs_padd), flares and shafts.

#include <string>

namespace sorvanne::effectsshaders {

// The fragment texture index of the particle array; 0…2 hold the flare textures.
inline constexpr int kArrayTexture = 3;

std::string source(const char* entry);

}  // namespace sorvanne::effectsshaders

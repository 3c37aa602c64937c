/*
 * Holds the GLSL of the effect pipelines as text pieces and joins them into one complete stage per
 * entry name. Particles and flares are quads expanded from instance records in the vertex stage,
 * while shafts arrive as finished triangles. Colour multipliers are raised to 2.2 to become linear
 * before they meet the texture. The blended stage mixes toward the fog colour, but the additive
 * ones fade to black with fog, since adding fog colour would brighten the scene.
 */
#include "fx/EffectsShaders.h"

#include "render/ShaderCommon.h"

namespace sorvanne::effectsshaders {
namespace {

// Particle array at texture index kArrayTexture (binding 4 + 3); the world's stages declare 0…2.
const char* const kCommon = R"GLSL(
layout(set = 0, binding = 7) uniform texture2DArray particleArray;
const vec2 kCorners[6] = vec2[](vec2(-1.0, -1.0), vec2(1.0, -1.0), vec2(1.0, 1.0),
                                vec2(-1.0, -1.0), vec2(1.0, 1.0), vec2(-1.0, 1.0));
vec3 camRight() { return vec3(F.view[0][0], F.view[1][0], F.view[2][0]); }
vec3 camUp() { return vec3(F.view[0][1], F.view[1][1], F.view[2][1]); }
)GLSL";

// Six vertices per instance come from kCorners, without a vertex buffer. Attributes follow
// ParticleInstance, so the two must change together. X and Y are the quad's axes turned by the
// angle. V runs downward, so the upper corners take iUV.y.
const char* const kParticleVertex = R"GLSL(
layout(location = 0) in vec4 iPosSize;
layout(location = 1) in vec4 iColour;
layout(location = 2) in vec4 iUV;
layout(location = 3) in vec4 iMisc;
layout(location = 0) out vec3 vWorld;
layout(location = 1) out vec2 vUV;
layout(location = 2) flat out float vSlice;
layout(location = 3) out vec4 vColour;
void main() {
    vec2 c = kCorners[gl_VertexIndex % 6];
    float ca = cos(iMisc.x), sa = sin(iMisc.x);
    int mode = int(round(iMisc.z));
    vec3 X, Y;
    if (mode == 1) { X = vec3(ca, sa, 0.0); Y = vec3(-sa, ca, 0.0); }
    else if (mode == 2) { X = vec3(ca, 0.0, -sa); Y = vec3(sa, 0.0, ca); }
    else if (mode == 3) { X = vec3(0.0, ca, sa); Y = vec3(0.0, -sa, ca); }
    else { vec3 R = camRight(), U = camUp(); X = R * ca + U * sa; Y = U * ca - R * sa; }
    vec3 world = iPosSize.xyz + (X * c.x + Y * c.y) * iPosSize.w;
    vWorld = world;
    vUV = vec2(mix(iUV.x, iUV.z, c.x * 0.5 + 0.5), mix(iUV.w, iUV.y, c.y * 0.5 + 0.5));
    vSlice = iMisc.y;
    vColour = iColour;
    gl_Position = F.viewProj * vec4(world, 1.0);
}
)GLSL";

// Locations and the flat qualifier must match the outputs of the particle vertex stage. The slice
// stays constant over the quad.
const char* const kParticleInputs = R"GLSL(
layout(location = 0) in vec3 vWorld;
layout(location = 1) in vec2 vUV;
layout(location = 2) flat in float vSlice;
layout(location = 3) in vec4 vColour;
layout(location = 0) out vec4 outColor;
vec4 particleTexel() { return texture(sampler2DArray(particleArray, samp0), vec3(vUV, floor(vSlice))); }
)GLSL";

// The clamp to zero matters because pow is undefined for a negative base. Nearly clear pixels are
// discarded.
const char* const kBlendFragment = R"GLSL(
void main() {
    vec4 t = particleTexel();
    vec3 lin = t.rgb * pow(max(vColour.rgb, vec3(0.0)), vec3(2.2));
    float alpha = clamp(t.a * vColour.a, 0.0, 1.0);
    if (alpha < 0.002) discard;
    outColor = vec4(sceneRGB(lin, vWorld, ps2Encode(F.fogColor.rgb)), alpha);
}
)GLSL";

// Opacity is multiplied into the colour and may reach 2, so a particle can shine above its
// texture.
const char* const kAddFragment = R"GLSL(
void main() {
    vec4 t = particleTexel();
    float k = t.a * min(vColour.a, 2.0) * (1.0 - fogFactor(vWorld));
    outColor = vec4(ps2Encode(t.rgb * pow(max(vColour.rgb, vec3(0.0)), vec3(2.2))) * k, 1.0);
}
)GLSL";

// The pull toward the camera stops at half the distance: 3 m asked at 4 m away moves the flare 2
// m, so it cannot pass the eye. Fog is taken at the unmoved position.
const char* const kFlareVertex = R"GLSL(
layout(location = 0) in vec4 iPosRadius;
layout(location = 1) in vec4 iColour;
layout(location = 2) in vec4 iMisc;
layout(location = 0) out vec2 vUV;
layout(location = 1) out vec3 vColour;
layout(location = 2) out float vWeight;
layout(location = 3) flat out float vIndex;
void main() {
    vec2 c = kCorners[gl_VertexIndex % 6];
    vec3 v = F.camPos.xyz - iPosRadius.xyz;
    float d = length(v);
    vec3 centre = iPosRadius.xyz + v / max(d, 0.001) * min(iMisc.x, d * 0.5);
    vec3 world = centre + (camRight() * c.x + camUp() * c.y) * iPosRadius.w;
    vUV = vec2(c.x * 0.5 + 0.5, 0.5 - c.y * 0.5);
    vColour = iColour.rgb;
    vWeight = iMisc.y * (1.0 - fogFactorUnbranched(iPosRadius.xyz));
    vIndex = iColour.a;
    gl_Position = F.viewProj * vec4(world, 1.0);
}
)GLSL";

// The index arrives as a float, so it is split at 0.5 and 1.5; anything higher takes the third
// texture.
const char* const kFlareFragment = R"GLSL(
layout(location = 0) in vec2 vUV;
layout(location = 1) in vec3 vColour;
layout(location = 2) in float vWeight;
layout(location = 3) flat in float vIndex;
layout(location = 0) out vec4 outColor;
void main() {
    vec4 t = vIndex < 0.5 ? texture(sampler2D(tex0, samp0), vUV)
           : vIndex < 1.5 ? texture(sampler2D(tex1, samp0), vUV) : texture(sampler2D(tex2, samp0), vUV);
    outColor = vec4(ps2Encode(t.rgb * pow(max(vColour, vec3(0.0)), vec3(2.2))) * t.a * vWeight, 1.0);
}
)GLSL";

const char* const kShaftVertex = R"GLSL(
layout(location = 0) in vec4 iPos;
layout(location = 1) in vec4 iUVW;
layout(location = 0) out vec3 vWorld;
layout(location = 1) out vec3 vUVW;
void main() {
    vWorld = iPos.xyz;
    vUVW = iUVW.xyz;
    gl_Position = F.viewProj * vec4(iPos.xyz, 1.0);
}
)GLSL";

// Brightness is full up to 0.55 across and gone at the edge. Lengthwise it starts at 0.2, reaches
// 0.92 at 0.08 and falls to 0 at the end. The dust term varies between 0.7 and 1.
const char* const kShaftFragment = R"GLSL(
layout(set = 0, binding = 2, std140) uniform ShaftColour { vec4 colour; } S;
layout(location = 0) in vec3 vWorld;
layout(location = 1) in vec3 vUVW;
layout(location = 0) out vec4 outColor;
void main() {
    float edge = 1.0 - smoothstep(0.55, 1.0, abs(vUVW.x));
    float along = (1.0 - vUVW.y) * smoothstep(0.0, 0.08, vUVW.y) * 0.8 + 0.2 * (1.0 - vUVW.y);
    float dust = 0.85 + 0.15 * sin(1.7 * vWorld.x + 1.3 * vWorld.y + 2.1 * vWorld.z + 0.4 * F.camPos.w);
    float k = edge * along * dust * vUVW.z * S.colour.a * (1.0 - fogFactor(vWorld));
    outColor = vec4(ps2Encode(S.colour.rgb) * k, 1.0);
}
)GLSL";

}  // namespace

// Shared declarations come first because the stages use them, and kParticleInputs precedes both
// particle fragments for particleTexel. Any name not listed gives the shaft fragment.
std::string source(const char* entry) {
    std::string s = std::string(kShaderFrameGLSL) + kSceneShadingGLSL + kCommon;
    const std::string e = entry;
    if (e == "vs_particle") return s + kParticleVertex;
    if (e == "fs_pblend") return s + kParticleInputs + kBlendFragment;
    if (e == "fs_padd") return s + kParticleInputs + kAddFragment;
    if (e == "vs_eflare") return s + kFlareVertex;
    if (e == "fs_eflare") return s + kFlareFragment;
    if (e == "vs_shaft") return s + kShaftVertex;
    return s + kShaftFragment;
}

}  // namespace sorvanne::effectsshaders

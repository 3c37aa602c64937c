/*
 * Holds the GLSL that world-space stages are assembled from, so they share one set of bindings,
 * one fog and one car lighting. The frame text comes first, since the others use its LightMat, its
 * uniform block F and its helpers. The scene shading turns linear light into encoded colour and
 * mixes in the fog after that.
 */
#include "render/ShaderCommon.h"

namespace sorvanne {

// Opens the stage because #version must come before any other code. F mirrors FrameUniforms member
// by member; with only mat4 and vec4 inside, std140 adds no padding and both sides take 480 bytes.
// smoothRamp needs e0 and e1 to differ; on a falling edge, smoothRamp(1, 0, 0.25) has t = 0.75 and
// gives about 0.84.
const char* const kShaderFrameGLSL = R"GLSL(
#version 450

struct LightMat { vec4 dMin; vec4 dMax; vec4 sMin; vec4 sMax; vec4 eMin; vec4 eMax; vec4 p; };

layout(set = 0, binding = 1, std140) uniform FrameUniforms {
    mat4 viewProj;
    mat4 invViewProj;
    vec4 camPos;
    vec4 fog;
    vec4 fogColor;
    vec4 skyHorizon;
    vec4 skyHaze;
    vec4 skyZenith;
    vec4 sunDir;
    vec4 lightSky;
    vec4 lightGround;
    vec4 lightSun;
    mat4 view;
    vec4 lightDir[3];
    vec4 lightCol[3];
    vec4 env;
    vec4 fogHeight;
} F;

layout(set = 0, binding = 4) uniform texture2D tex0;
layout(set = 0, binding = 5) uniform texture2D tex1;
layout(set = 0, binding = 6) uniform texture2D tex2;
layout(set = 0, binding = 8) uniform sampler samp0;
layout(set = 0, binding = 9) uniform sampler samp1;

const float PI = 3.14159265358979;

float sat(float x) { return clamp(x, 0.0, 1.0); }
vec3 sat(vec3 x) { return clamp(x, 0.0, 1.0); }
vec4 sat(vec4 x) { return clamp(x, 0.0, 1.0); }

// Hermite ramp that also accepts falling edges (e0 > e1).
float smoothRamp(float e0, float e1, float x) {
    float t = sat((x - e0) / (e1 - e0));
    return t * t * (3.0 - 2.0 * t);
}
)GLSL";

// Member order must follow the C++ structs, including c after on in Cutout. DrawUniforms is 64 +
// 16 + 16 + 112 = 208 bytes, the last part being LightMat.
const char* const kShaderWorldRecordsGLSL = R"GLSL(
layout(set = 0, binding = 2, std140) uniform DrawUniforms {
    mat4 model;
    vec4 color;
    vec4 params;
    LightMat lm;
} D;

layout(set = 0, binding = 3, std140) uniform Cutout {
    mat4 a;
    mat4 b;
    vec4 on;
    mat4 c;
} X;
)GLSL";

// Distance and height fog combine by their maximum, not their sum. In the unbranched form
// step(0.5, F.fog.w) replaces the early return, so both must change together. carShade turns the
// normal towards the viewer, so back faces are lit too, and NV blends each Min colour at grazing
// view into its Max when facing. Clamping the specular power to 0…9 keeps the exponent between 4
// and 2048. The 0.04 floor avoids dividing by zero when tinting reflections on black paint.
const char* const kSceneShadingGLSL = R"GLSL(
// The display encoding every scene colour gets before fog and blending.
vec3 ps2Encode(vec3 c) {
    c = sat(c);
    vec3 lo = 12.92 * c;
    vec3 hi = 1.055 * pow(c, vec3(1.0 / 2.4)) - 0.055;
    return mix(hi, lo, lessThanEqual(c, vec3(0.0031308)));
}

float distanceFog(float d) { return (1.0 - exp(-max(d - F.fog.x, 0.0) / max(F.fog.y, 1e-4))) * F.fog.z; }

// Zero or less when the frame has no height fog (fogHeight.z 0).
float heightFog(vec3 world, float d) {
    float h = 1.0 - sat((world.z - F.fogHeight.x) / max(F.fogHeight.y, 1e-4));
    return h * h * F.fogHeight.z * sat(d / max(F.fogHeight.w, 1e-4));
}

float fogFactor(vec3 world) {
    if (F.fog.w < 0.5) return 0.0;
    float d = distance(world, F.camPos.xyz);
    float k = distanceFog(d);
    if (F.fogHeight.z > 0.0) k = max(k, heightFog(world, d));
    return sat(k);
}

// The same fog without branching on the frame's switches, for vertex stages: a software driver
// that folds uniforms into such branches compiles a small stage again at every bind.
float fogFactorUnbranched(vec3 world) {
    float d = distance(world, F.camPos.xyz);
    return sat(max(distanceFog(d), heightFog(world, d))) * step(0.5, F.fog.w);
}

// A linear colour at a world point as the scene target holds it; the fog colour comes encoded
// (a vertex stage encodes it once instead of every pixel).
vec3 sceneRGB(vec3 linearColour, vec3 world, vec3 fogRGB) {
    return mix(ps2Encode(linearColour), fogRGB, fogFactor(world));
}

// Car paint: ambient by the normal's height, three directional lights with their highlights, and
// the environment's reflection (texture 1, sampler 1) weighted by the light material.
vec4 carShade(vec4 base, float gloss, vec3 n, vec3 world, LightMat L) {
    vec3 v = normalize(F.camPos.xyz - world);
    if (dot(n, v) < 0.0) n = -n;
    float NV = sat(dot(n, v));
    vec3 r = reflect(-v, n);
    vec3 lit = mix(F.lightGround.rgb, F.lightSky.rgb, 0.5 * n.z + 0.5);
    float e = exp2(clamp(L.p.x, 0.0, 9.0) + 2.0);
    vec3 spec = vec3(0.0);
    for (int i = 0; i < 3; ++i) {
        // A dark light adds exactly nothing: skip its power.
        if (F.lightCol[i].rgb == vec3(0.0)) continue;
        lit += F.lightCol[i].rgb * sat(dot(n, F.lightDir[i].xyz));
        spec += F.lightCol[i].rgb * pow(sat(dot(r, F.lightDir[i].xyz)), e);
    }
    vec3 Dc = mix(L.dMin.rgb, L.dMax.rgb, NV);
    vec3 Sc = mix(L.sMin.rgb, L.sMax.rgb, NV);
    vec3 c = base.rgb * Dc * lit + Sc * spec * gloss;
    if (F.env.x > 0.5) {
        vec2 uv;
        if (F.env.x < 1.5) {
            vec3 rv = (F.view * vec4(r, 0.0)).xyz;
            float m = 2.0 * sqrt(rv.x * rv.x + rv.y * rv.y + (rv.z + 1.0) * (rv.z + 1.0));
            uv = vec2(rv.x / m + 0.5, 0.5 - rv.y / m);
        } else {
            uv = vec2(atan(r.y, r.x) * 0.5 / PI + 0.5, 0.5 - asin(clamp(r.z, -1.0, 1.0)) / PI);
        }
        vec3 ec = texture(sampler2D(tex1, samp1), uv).rgb;
        ec = ec * ec * 1.6;
        float f = pow(max(NV, 0.001), max(L.p.y, 0.01));
        vec3 E = mix(L.eMin.rgb, L.eMax.rgb, f);
        float mx = max(base.r, max(base.g, base.b));
        vec3 tint = mix(vec3(1.0), sat(base.rgb / max(mx, 0.04)), 0.5 * sat(L.p.z));
        c += ec * E * tint * gloss * F.env.y;
    }
    return vec4(c, base.a * mix(L.dMin.a, L.dMax.a, NV));
}
)GLSL";

}  // namespace sorvanne

#include "render/ShaderCommon.h"

namespace sorvanne {

const char* const kShaderCommonGLSL = R"GLSL(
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

}  // namespace sorvanne

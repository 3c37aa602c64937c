/*
 * Assembles the GLSL text of the world's shader stages from shared pieces. commonSource joins the
 * frame, record and shading declarations with the cut-out test; build then adds the inputs or
 * outputs a stage needs, its helper functions and finally its main. World stages pass data through
 * matching varyings, while screen stages start from one large triangle and derive texture
 * coordinates from its position. The list is built once, on first use, and then searched by name.
 */
#include "render/WorldShaders.h"

#include "render/ShaderCommon.h"

#include <stdexcept>

namespace sorvanne {
namespace {

// The garage cut-out: world fragments inside it are discarded. Every world fragment is encoded
// before fog and blending, so blending works on encoded values.
const char* const kWorldFunctions = R"GLSL(
bool insideBox(mat4 m, vec3 p) {
    vec3 q = (m * vec4(p, 1.0)).xyz;
    return all(lessThan(abs(q), vec3(1.0)));
}

bool inCutout(vec3 world) {
    if (X.on.x < 0.5) return false;
    if (insideBox(X.a, world) || insideBox(X.b, world)) return true;
    return X.on.y >= 0.5 && insideBox(X.c, world);
}
)GLSL";

// Locations, types and the flat qualifier must agree with kWorldVaryingsIn, since the two ends are
// compiled separately.
const char* const kWorldVaryingsOut = R"GLSL(
layout(location = 0) out vec3 vWorld;
layout(location = 1) out vec3 vNormal;
layout(location = 2) out vec2 vUV;
layout(location = 3) out vec4 vColor;
layout(location = 4) flat out vec3 vFogRGB;
)GLSL";

// The two-argument sceneRGB overload supplies vFogRGB, so the stages below pass just a linear
// colour and a world position.
const char* const kWorldVaryingsIn = R"GLSL(
layout(location = 0) in vec3 vWorld;
layout(location = 1) in vec3 vNormal;
layout(location = 2) in vec2 vUV;
layout(location = 3) in vec4 vColor;
layout(location = 4) flat in vec3 vFogRGB;
layout(location = 0) out vec4 outColor;

// The fog colour arrives encoded by the vertex stage: the same value, without three powers per pixel.
vec3 sceneRGB(vec3 linearColour, vec3 world) { return sceneRGB(linearColour, world, vFogRGB); }
)GLSL";

// screenUV flips y: vNdc (-1, 1) maps to (0, 0) and (1, -1) to (1, 1).
const char* const kScreenIn = R"GLSL(
layout(location = 0) in vec2 vNdc;
layout(location = 0) out vec4 outColor;
vec2 screenUV() { return vec2(vNdc.x * 0.5 + 0.5, 0.5 - vNdc.y * 0.5); }
)GLSL";

// The normal is transformed with w = 0, which leaves out the model's translation. The added 1e-6
// keeps an all-zero normal from being normalised as a zero vector.
const char* const kVsWorld = R"GLSL(
layout(location = 0) in vec3 inPos;
layout(location = 1) in vec2 inUV;
layout(location = 2) in vec4 inColor;
layout(location = 3) in vec4 inNormal;
void main() {
    vec4 w = D.model * vec4(inPos, 1.0);
    gl_Position = F.viewProj * w;
    vWorld = w.xyz;
    vNormal = normalize((D.model * vec4(inNormal.xyz, 0.0)).xyz + 1e-6);
    vUV = inUV;
    vColor = inColor * D.color;
    vFogRGB = ps2Encode(F.fogColor.rgb);
}
)GLSL";

// Vertices 0, 1 and 2 land on (-1, -1), (3, -1) and (-1, 3). That single triangle covers the whole
// screen without a vertex buffer or a diagonal seam.
const char* const kVsFullscreen = R"GLSL(
layout(location = 0) out vec2 vNdc;
void main() {
    int v = gl_VertexIndex;
    vec2 p = vec2(float((v * 2) & 2), float(v & 2)) * 2.0 - 1.0;
    gl_Position = vec4(p, 0.0, 1.0);
    vNdc = p;
}
)GLSL";

const char* const kFsOpaque = R"GLSL(
void main() {
    if (inCutout(vWorld)) discard;
    vec4 t = texture(sampler2D(tex0, samp0), vUV);
    outColor = vec4(sceneRGB(t.rgb * vColor.rgb, vWorld), 1.0);
}
)GLSL";

// The cutoff in D.params.x is compared with the texture's alpha alone, not the vertex alpha. A
// texel equal to the cutoff is discarded, so a cutoff of 0 still removes fully transparent texels.
const char* const kFsMask = R"GLSL(
void main() {
    if (inCutout(vWorld)) discard;
    vec4 t = texture(sampler2D(tex0, samp0), vUV);
    if (t.a <= D.params.x) discard;
    outColor = vec4(sceneRGB(t.rgb * vColor.rgb, vWorld), 1.0);
}
)GLSL";

// Fog lowers the alpha instead of mixing in the fog colour, so a distant shadow fades away and the
// already fogged ground shows through.
const char* const kFsShadow = R"GLSL(
void main() {
    if (inCutout(vWorld)) discard;
    vec4 t = texture(sampler2D(tex0, samp0), vUV);
    outColor = vec4(ps2Encode(t.rgb * vColor.rgb), t.a * (1.0 - fogFactor(vWorld)));
}
)GLSL";

// Here vertex alpha counts as well as texture alpha, and a product under 0.01, about 2.5 steps of
// 255, is dropped.
const char* const kFsDecal = R"GLSL(
void main() {
    if (inCutout(vWorld)) discard;
    vec4 t = texture(sampler2D(tex0, samp0), vUV);
    float a = t.a * vColor.a;
    if (a < 0.01) discard;
    outColor = vec4(sceneRGB(t.rgb * vColor.rgb, vWorld), a);
}
)GLSL";

// The colour is scaled by k before output, so zero alpha or full fog yields black, which adds
// nothing to the target. Mixing in the fog colour here would brighten the scene instead.
const char* const kFsAdditive = R"GLSL(
void main() {
    if (inCutout(vWorld)) discard;
    vec4 t = texture(sampler2D(tex0, samp0), vUV);
    float k = t.a * sat(vColor.a) * (1.0 - fogFactor(vWorld));
    outColor = vec4(ps2Encode(t.rgb * vColor.rgb) * k, 1.0);
}
)GLSL";

// The texture slides with the time kept in F.camPos.w. Vertex alpha is raised by 1.4 and capped:
// 0.5 becomes 0.7, and anything from about 0.72 up is opaque.
const char* const kFsWater = R"GLSL(
void main() {
    if (inCutout(vWorld)) discard;
    float time = F.camPos.w;
    vec4 t = texture(sampler2D(tex0, samp0), vUV + vec2(time * 0.03, time * 0.017));
    outColor = vec4(sceneRGB(t.rgb * vColor.rgb, vWorld), min(vColor.a * 1.4, 1.0));
}
)GLSL";

// The alpha test runs only for a positive D.params.x and uses texture alpha times vertex alpha. It
// comes before the D.params.w branch, which then reads texture alpha as gloss and leaves opacity
// to the vertex alpha. Unlike most world stages this one skips inCutout, so cars stay visible
// inside the cut-out.
const char* const kFsCar = R"GLSL(
void main() {
    vec4 t = texture(sampler2D(tex0, samp0), vUV);
    vec4 base = t * vColor;
    if (D.params.x > 0.0 && base.a <= D.params.x) discard;
    float gloss = 1.0;
    if (D.params.w > 0.5) {
        gloss = t.a;
        base.a = vColor.a;
    }
    vec4 shaded = carShade(base, gloss, normalize(vNormal), vWorld, D.lm);
    outColor = vec4(sceneRGB(shaded.rgb, vWorld), sat(shaded.a));
}
)GLSL";

// Without a texture the shape is a rounded square: rho is 1 at the middle of an edge and about
// 1.19 at a corner, so corners are empty while the inside up to 0.80 keeps the full 0.7. The
// output is black, and only alpha darkens the target.
const char* const kFsBlob = R"GLSL(
void main() {
    float a;
    if (D.params.y > 0.5) {
        a = texture(sampler2D(tex0, samp0), vUV).a;
    } else {
        vec2 q = abs(vUV * 2.0 - 1.0);
        float rho = pow(pow(q.x, 4.0) + pow(q.y, 4.0), 0.25);
        a = (1.0 - smoothRamp(0.80, 1.0, rho)) * 0.7;
    }
    outColor = vec4(0.0, 0.0, 0.0, sat(a * F.env.z * D.color.a));
}
)GLSL";

// The tint is applied after encoding, and alpha is multiplied into the colour because the output
// alpha is fixed at 1.
const char* const kFsSunlayer = R"GLSL(
void main() {
    vec4 t = texture(sampler2D(tex0, samp0), vUV);
    float a = t.a * D.color.a;
    outColor = vec4(sat(ps2Encode(t.rgb) * D.color.rgb) * a, 1.0);
}
)GLSL";

// The three sines reach at most 2.5 in sum, so w stays within -1 to 1 and the mix factor within
// 0.2 to 0.8. Waves flatten with distance, to half strength at 750 and none from 1500 on.
const char* const kFsSea = R"GLSL(
void main() {
    vec2 p = vWorld.xy;
    float T = F.camPos.w;
    float w = (sin(0.05 * p.x + 0.8 * T) + sin(0.043 * p.y - 0.6 * T) + 0.5 * sin(0.11 * (p.x + p.y) + 1.3 * T)) / 2.5;
    w *= 1.0 - sat(distance(vWorld, F.camPos.xyz) / 1500.0);
    vec3 c = mix(vec3(0.0159, 0.0395, 0.0497), vec3(0.0423, 0.1022, 0.1221), 0.3 * w + 0.5);
    outColor = vec4(sceneRGB(c, vWorld), 0.92);
}
)GLSL";

// The sky with its three textures, or the plain gradient when the data has none. Two stages, not a
// branch on a uniform: a software driver that folds such uniforms in compiles the shader again at
// every bind.
const char* const kSkyDirection = R"GLSL(
vec3 skyDirection() {
    vec4 a = F.invViewProj * vec4(vNdc, 1.0, 1.0);
    vec4 b = F.invViewProj * vec4(vNdc, 0.0001, 1.0);
    return normalize(b.xyz / b.w - a.xyz / a.w);
}
)GLSL";

// The base texture is read from v = 1 at the horizon to 0.02 overhead; the square root gives low
// elevations more of it. The tex1 band ends at 0.62 radians and repeats twice around, a whole
// number, so a repeating sampler joins it where atan wraps. tex2 is projected from above for h
// over 0.35. Haze is mixed last to cover the other layers at the horizon.
const char* const kFsSkyTextured = R"GLSL(
void main() {
    vec3 dir = skyDirection();
    float h = dir.z;
    float time = F.camPos.w;
    float elev = asin(clamp(h, -1.0, 1.0));
    float e = sat(elev / (PI / 2.0));
    vec3 c = texture(sampler2D(tex0, samp0), vec2(0.5, 1.0 - sqrt(e) * 0.98)).rgb;
    float az = atan(dir.y, dir.x) * 0.5 / PI + 0.5;
    float vb = 1.0 - sat(elev / 0.62);
    if (vb > 0.0 && vb < 1.0) {
        vec4 cl = texture(sampler2D(tex1, samp0), vec2(az * 2.0 + time * 0.0004, vb));
        c = mix(c, cl.rgb, cl.a * smoothRamp(0.0, 0.15, 1.0 - vb));
    }
    if (h > 0.35) {
        vec4 cp = texture(sampler2D(tex2, samp0), dir.xy / (1.0 + h) * 0.9 + 0.5 + vec2(time * 0.0002, 0.0));
        c = mix(c, cp.rgb, cp.a * smoothRamp(0.35, 0.6, h));
    }
    c = mix(c, F.skyHaze.rgb, smoothRamp(0.02, -0.05, h));
    outColor = vec4(ps2Encode(c), 1.0);
}
)GLSL";

// The order matters: haze gives way to the horizon colour by h = 0.25, then the zenith colour is
// laid over that result from 0.05 to 0.7.
const char* const kFsSkyGradient = R"GLSL(
void main() {
    float h = skyDirection().z;
    vec3 c = mix(F.skyHorizon.rgb, F.skyHaze.rgb, smoothRamp(0.25, -0.02, h));
    c = mix(c, F.skyZenith.rgb, smoothRamp(0.05, 0.7, h));
    outColor = vec4(ps2Encode(c), 1.0);
}
)GLSL";

// Post-processing works on display-encoded colours.
const char* const kPostFunctions = R"GLSL(
layout(set = 0, binding = 0, std140) uniform PostUniforms {
    vec2 uvScale;
    float strength;
    float look;
    vec4 bloomTint;
    vec4 bloomCurve;
    vec4 blackCurve;
    vec4 misc;
    vec4 tint;
} P;
float luma(vec3 c) { return 0.299 * c.r + 0.587 * c.g + 0.114 * c.b; }
float bez(vec4 y, float t) {
    t = sat(t);
    float m = 1.0 - t;
    return m * m * m * y.x + 3.0 * t * m * m * y.y + 3.0 * t * t * m * y.z + t * t * t * y.w;
}
)GLSL";

// Each tap stops half a texel inside uvScale, so none reads past the used part of the target: at
// 1000 texels and a scale of 0.5 the limit is 0.4995, the centre of texel 499. Alpha carries the
// unweighted luma, which kFsPost needs for its black curve.
const char* const kFsBright = R"GLSL(
void main() {
    vec2 uv = screenUV() * P.uvScale;
    vec2 px = 1.0 / vec2(textureSize(sampler2D(tex0, samp0), 0));
    vec2 limit = P.uvScale - 0.5 * px;
    vec3 c = vec3(0.0);
    for (int i = 0; i < 4; ++i) {
        vec2 o = vec2((i & 1) == 0 ? -px.x : px.x, (i & 2) == 0 ? -px.y : px.y);
        c += sat(texture(sampler2D(tex0, samp0), min(uv + o, limit)).rgb);
    }
    c *= 0.25;
    float w = sat(bez(P.bloomCurve, luma(c)));
    outColor = vec4(c * w, luma(c));
}
)GLSL";

// Blurs along one direction per draw. The centre weight plus twice the other four comes to about
// 1, so brightness is kept, and alpha is blurred with the colour.
const char* const kFsBlur = R"GLSL(
layout(set = 0, binding = 0, std140) uniform BlurBytes { vec4 direction; } B;
void main() {
    vec2 uv = screenUV();
    vec2 d = B.direction.xy;
    const float w[5] = float[5](0.227027, 0.1945946, 0.1216216, 0.054054, 0.016216);
    vec4 sum = w[0] * texture(sampler2D(tex0, samp0), uv);
    for (int i = 1; i < 5; ++i) {
        sum += w[i] * (texture(sampler2D(tex0, samp0), uv + float(i) * d) +
                       texture(sampler2D(tex0, samp0), uv - float(i) * d));
    }
    outColor = sum;
}
)GLSL";

// The look step scales the scene by the black curve at the blurred luma, with 0.001 guarding the
// division, then adds bloom as a screen blend: 0.5 over 0.5 gives 0.75, never above 1. The
// strength step lifts black but leaves white at 1, tints the brighter tones and reduces
// saturation, less so for warm colours: at k = 1 sigma runs from 0.90 to 0.98. With both at 0 only
// the clamped scene colour remains.
const char* const kFsPost = R"GLSL(
void main() {
    vec2 s = screenUV();
    vec2 size = vec2(textureSize(sampler2D(tex0, samp0), 0));
    vec2 uv = min(s * P.uvScale, P.uvScale - 0.5 / size);
    vec3 c = sat(texture(sampler2D(tex0, samp0), uv).rgb);
    if (P.look > 0.0) {
        vec4 b = texture(sampler2D(tex1, samp0), s);
        float lb = max(b.a, 0.001);
        float ratio = clamp(bez(P.blackCurve, lb) / lb, 0.0, 1.6);
        c *= mix(1.0, ratio, P.misc.x * P.look);
        vec3 add = b.rgb * P.bloomTint.rgb * P.look;
        c = 1.0 - (1.0 - c) * (1.0 - sat(add));
        c = mix(c, vec3(luma(c)), P.misc.y * P.look);
    }
    float k = P.strength;
    if (k > 0.0) {
        vec3 lift = vec3(0.045, 0.036, 0.018) * k;
        c = lift + c * (1.0 - lift);
        float l = luma(c);
        float w = smoothRamp(0.12, 0.80, l);
        vec3 amber = P.tint.a > 0.0 ? mix(vec3(1.0), P.tint.rgb, P.tint.a) : vec3(1.070, 1.030, 0.860);
        c *= mix(vec3(1.0), amber, sat(k * w));
        float l2 = luma(c);
        float warm = sat((c.r - c.b) * 2.0);
        float sigma = 1.0 - 0.10 * k + 0.08 * k * warm;
        c = mix(vec3(l2), c, sigma);
    }
    outColor = vec4(sat(c), 1.0);
}
)GLSL";

// GLSL needs declarations before use, so kWorldFunctions, which reads X, goes last.
std::string commonSource() {
    return std::string(kShaderFrameGLSL) + kShaderWorldRecordsGLSL + kSceneShadingGLSL + kWorldFunctions;
}

std::vector<ShaderStageSource> build() {
    using K = ShaderStageSource::Kind;
    const std::string common = commonSource();
    const std::string worldFragment = common + kWorldVaryingsIn;
    const std::string screenFragment = common + kScreenIn;
    // kFsBlur is joined to screenFragment instead of this, because its own block takes binding 0,
    // where kPostFunctions declares P.
    const std::string post = screenFragment + kPostFunctions;
    return {
        {"vs_world", K::vertex, common + kWorldVaryingsOut + kVsWorld},
        {"vs_fullscreen", K::vertex, common + kVsFullscreen},
        {"fs_sky_textured", K::fragment, screenFragment + kSkyDirection + kFsSkyTextured},
        {"fs_sky_gradient", K::fragment, screenFragment + kSkyDirection + kFsSkyGradient},
        {"fs_opaque", K::fragment, worldFragment + kFsOpaque},
        {"fs_mask", K::fragment, worldFragment + kFsMask},
        {"fs_car", K::fragment, worldFragment + kFsCar},
        {"fs_sea", K::fragment, worldFragment + kFsSea},
        {"fs_shadow", K::fragment, worldFragment + kFsShadow},
        {"fs_decal", K::fragment, worldFragment + kFsDecal},
        {"fs_blob", K::fragment, worldFragment + kFsBlob},
        {"fs_sunlayer", K::fragment, worldFragment + kFsSunlayer},
        {"fs_water", K::fragment, worldFragment + kFsWater},
        {"fs_additive", K::fragment, worldFragment + kFsAdditive},
        {"fs_bright", K::fragment, post + kFsBright},
        {"fs_blur", K::fragment, screenFragment + kFsBlur},
        {"fs_post", K::fragment, post + kFsPost},
    };
}

}  // namespace

const std::vector<ShaderStageSource>& worldShaderStages() {
    // A function-local static is initialised once even when threads race, and references to its
    // elements stay valid until the program ends.
    static const std::vector<ShaderStageSource> stages = build();
    return stages;
}

std::string worldVertexPrelude() { return commonSource() + kWorldVaryingsOut; }

const ShaderStageSource& worldShaderStage(const std::string& name) {
    for (const ShaderStageSource& s : worldShaderStages())
        if (s.name == name) return s;
    // A misspelt name ends here as an exception, so callers never receive an empty stage.
    throw std::out_of_range("no shader stage " + name);
}

}  // namespace sorvanne

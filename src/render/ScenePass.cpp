/*
 * Draws one view into the scene pass that encode has opened. encodeScene fills the frame uniforms,
 * culls the meshes, then draws in a fixed order: sky, solid world, cars and the overlays' opaque
 * geometry, followed by the blended layers, which test depth without writing it. Pipeline, depth
 * state, samplers and bias stay in force until something replaces them, so moving a step means
 * checking what it inherits and what it leaves behind. The small functions before it work out
 * lights, fog use, tint, shadow lean and the debug switches.
 */
#include "render/GPUMesh.h"
#include "core/MathUtil.h"
#include "platform/Paths.h"
#include "platform/gpu/Buffer.h"
#include "platform/gpu/RenderEncoder.h"
#include "platform/gpu/Texture.h"
#include "render/RendererPipelines.h"
#include "render/ScenePass.h"
#include "render/ShaderCommon.h"
#include "render/TextureCache.h"
#include "core/Config.h"

#include <algorithm>
#include <cstdio>
#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/matrix.hpp>
#include <set>

namespace sorvanne {

namespace gpu = platform::gpu;

namespace {

// SORVANNE_WORLD_HIDE: comma-separated names; "*" hides every world and car range.
const std::vector<std::string>& hiddenNames() {
    // Parsed on the first call and kept for the life of the process, so later changes to the
    // variable have no effect.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> out;
        const std::string text = platform::environment("SORVANNE_WORLD_HIDE").value_or("");
        size_t start = 0;
        while (start <= text.size()) {
            size_t end = text.find(',', start);
            if (end == std::string::npos) end = text.size();
            // Empty pieces are dropped, so "a,,b" gives two names. An empty name would be found
            // inside every range name and hide everything.
            if (end > start) out.push_back(text.substr(start, end - start));
            start = end + 1;
        }
        return out;
    }();
    return names;
}

// Matches any part of the name, case included: "tree" also hides "tree_big".
bool hidden(const std::string& name) {
    for (const std::string& item : hiddenNames())
        if (item == "*" || name.find(item) != std::string::npos) return true;
    return false;
}

// Presence alone counts, so even the value "0" turns it on.
bool debugCamera() {
    static const bool on = platform::environment("SORVANNE_DEBUG_CAM").has_value();
    return on;
}

glm::vec4 withW(const glm::vec3& v, float w) { return glm::vec4(v, w); }

}  // namespace

// Leans a blob-shadow quad away from the sun: further and longer the lower the sun stands.
glm::mat4 leanBlobShadow(const glm::mat4& m, const glm::vec3& sunDir) {
    // Grows from 0 with the sun overhead to 0.5 with the sun on the horizon.
    const float k = (1.0f - sunDir.z) * 0.5f;
    const glm::vec3 c0(m[0]), c1(m[1]);
    // The lower bound keeps a collapsed axis from causing a division by zero.
    const float len0 = std::max(0.01f, glm::length(c0)), len1 = std::max(0.01f, glm::length(c1));
    // The second division turns a world distance into the quad's own units, because m scales it
    // back up. With sunDir (0.8, 0, 0.6) and an axis of length 2 along x, k is 0.2 and a is -0.08,
    // a shift of 0.16 away from the sun.
    const float a = -glm::dot(sunDir, c0 / len0) * k / len0;
    const float b = -glm::dot(sunDir, c1 / len1) * k / len1;
    glm::mat4 t = glm::translate(glm::mat4(1), glm::vec3(a, b, 0));
    // Stretching by half the shift leaves the sunward edge nearly in place: with a = -0.08 the
    // quad runs from -1.12 to 0.96 instead of -1 to 1.
    glm::mat4 s = glm::scale(glm::mat4(1), glm::vec3(1 + std::abs(a) / 2, 1 + std::abs(b) / 2, 1));
    // Applied right to left: stretch, then shift, both in the quad's own space, then the original
    // placement.
    return m * t * s;
}

// The first three lights of a view: the sun first when it is used, padded with dark lights.
std::vector<SceneLighting::Light> viewLights(const SceneLighting& lighting, const glm::vec3& sunDir) {
    std::vector<SceneLighting::Light> lights = lighting.lights;
    // The sun goes in front and pushes the others back, so with three lights already present the
    // third is lost to the resize. Its colour is converted to linear here, while the other lights'
    // colours are used as they come.
    if (lighting.useSun) lights.insert(lights.begin(), {sunDir, srgbToLinear(lighting.sunColor) * 0.95f});
    while (lights.size() < 3) lights.push_back({glm::vec3(0, 0, 1), glm::vec3(0)});
    // encodeScene reads exactly three entries.
    lights.resize(3);
    return lights;
}

// False only for front-end lighting without a sky.
bool takesZoneFog(const SceneLighting& lighting) { return !lighting.frontEnd || lighting.sky; }

// Returns a colour with its weight in the fourth component; no colour, or black, gives white with
// weight 0.
glm::vec4 zoneScreenTint(const std::optional<glm::vec3>& rgb) {
    if (!rgb) return {1, 1, 1, 0};
    glm::vec3 c;
    // Written as "not below" so a NaN channel counts as 0.
    for (int i = 0; i < 3; ++i) c[i] = (*rgb)[i] >= 0 ? std::min((*rgb)[i], 255.0f) / 255.0f : 0.0f;
    if (c.r + c.g + c.b <= 0) return {1, 1, 1, 0};
    // Dividing by luminance keeps the hue and drops the brightness, so any mid grey comes out as
    // about (1, 1, 1). The floor limits dark or strongly blue colours: (0, 0, 100) has a luminance
    // of 0.045, is divided by 0.05 instead, and gives a blue of about 7.8.
    const float luminance = std::max(0.05f, 0.299f * c.r + 0.587f * c.g + 0.114f * c.b);
    return {c / luminance, 0.3f};
}

// Expects the viewport, scissor and viewIndex to be set for this view already. Returns draw and
// triangle counts; the sky is in neither, and overlays add to the draws only.
std::pair<int, int> Renderer::encodeScene(gpu::RenderEncoder& encoder, const SceneFrame& frame) {
    const SceneLighting& L = frame.lighting;
    const Pipelines& p = *pipelines_;
    const auto& white = textures->white();
    if (debugCamera())
        std::printf("cámara (%.2f, %.2f, %.2f)\n", frame.camPos.x, frame.camPos.y, frame.camPos.z);

    // Uniforms.
    const glm::vec3 sunPosition = fx ? fx->sunPosition : glm::vec3(5300, -3550, 3000);
    // The sun is a point in the world, so its direction shifts slightly as the camera moves.
    const glm::vec3 sunDir = glm::normalize(sunPosition - frame.camPos);
    const auto lights = viewLights(L, sunDir);
    FrameUniforms F;
    F.viewProj = frame.proj * frame.view;
    F.invViewProj = glm::inverse(F.viewProj);
    F.camPos = withW(frame.camPos, frame.time);
    F.fog = L.fog;
    // Without a fog colour of its own, the view fades to the same horizon colour the sky uses.
    F.fogColor = withW(srgbToLinear(L.fogColor.value_or(Config::skyHorizon)), 1);
    F.skyHorizon = withW(srgbToLinear(Config::skyHorizon), 1);
    F.skyHaze = withW(srgbToLinear(Config::skyHaze), 1);
    F.skyZenith = withW(srgbToLinear(Config::skyZenith), 1);
    F.sunDir = withW(sunDir, L.useSun ? 1 : 0);
    F.lightSky = withW(L.ambientSky, 0);
    F.lightGround = withW(L.ambientGround, 0);
    F.view = frame.view;
    for (int i = 0; i < 3; ++i) {
        F.lightDir[i] = withW(lights[i].dir, 0);
        F.lightCol[i] = withW(lights[i].color, 0);
    }
    const auto envTexture = fxTexture(L.envMap);
    // A missing environment map forces mode 0; white is then bound in its slot when the cars are
    // drawn.
    F.env = {envTexture ? L.envMode : 0.0f, envScale * L.envStrength, L.shadowAlpha, L.frontEnd ? 1.0f : 0.0f};
    F.fogHeight = L.fogHeight;
    // Must happen before F is handed to the encoder. Zone fog replaces the parameters and colour
    // but not the height, and without an overlay or a zone the view's own fog stays.
    if (const auto fxOverlay = effects.lock(); fxOverlay && !fxOverlay->hidden() && takesZoneFog(L))
        if (const auto zone = fxOverlay->fog(viewIndex, frame.camPos)) {
            F.fog = zone->params;
            F.fogColor = withW(srgbToLinear(zone->colour), 1);
        }

    const Frustum frustum(F.viewProj);
    // Culled once and reused by each world step below. The plain pointers hold because
    // frame.meshes owns the meshes throughout the call.
    std::vector<const GPUMesh*> visible;
    for (const auto& mesh : frame.meshes)
        if (mesh && frustum.intersects(mesh->bounds)) visible.push_back(mesh.get());

    encoder.setVertexBytes(&F, sizeof F, 1);
    const Cutout garageCutout = cutout ? cutout() : Cutout{};
    encoder.setFragmentBytes(&garageCutout, sizeof garageCutout, 3);
    // Records which sampler is bound in slot 0, so that drawMeshes rebinds only on a change. Code
    // that binds that slot directly has to keep this in step.
    int wrap = 3;
    encoder.setFragmentSampler(samplers_[3], 0);
    int draws = 0, triangles = 0;

    // Draws the ranges of the given kinds with whatever pipeline and depth state the caller has
    // set. World meshes pass no parts and are drawn where their vertices lie.
    auto drawMeshes = [&](const std::vector<const GPUMesh*>& meshes, std::initializer_list<MaterialKind> kinds,
                          const std::vector<glm::mat4>* parts, bool car) {
        for (const GPUMesh* mesh : meshes) {
            bool bound = false;
            for (const DrawRange& range : mesh->draws) {
                if (!range.visible || std::find(kinds.begin(), kinds.end(), range.kind) == kinds.end() ||
                    hidden(range.name))
                    continue;
                // Bound at the first range that passes the filter, so a mesh with nothing to draw
                // in this step costs no binding.
                if (!bound) {
                    encoder.setVertexBuffer(mesh->vertexBuffer, 0, 0);
                    bound = true;
                }
                DrawUniforms D;
                // A part number outside the list, such as -1, or 4 with four parts, falls back to
                // the identity matrix.
                D.model = parts && range.part >= 0 && range.part < static_cast<int>(parts->size())
                              ? (*parts)[range.part]
                              : glm::mat4(1);
                D.color = {range.color[0], range.color[1], range.color[2], range.color[3]};
                // Cars draw opaque and mask ranges with one pipeline, so the cutoff has to be
                // given per range.
                D.params = {range.kind == MaterialKind::mask ? range.cutoff : 0.0f, 0, 0, 0};
                D.lm = LightMaterialGPU::neutral;
                if (car) {
                    if (fx) D.lm = fx->carMaterial(range.role, range.light, "METPAINTSILVER");
                    D.params.w = D.lm.p.w;
                }
                encoder.setVertexBytes(&D, sizeof D, 2);
                encoder.setFragmentTexture(range.texture ? range.texture : white, 0);
                if (range.wrap != wrap) {
                    wrap = range.wrap;
                    encoder.setFragmentSampler(samplers_[wrap & 3], 0);
                }
                // The start is counted in indices and the offset in bytes: index 300 begins at
                // byte 1200. Widening before the multiplication avoids 32-bit overflow.
                encoder.drawIndexedPrimitives(range.indexCount, mesh->indexBuffer,
                                              static_cast<int64_t>(range.indexStart) * 4);
                ++draws;
                triangles += range.indexCount / 3;
            }
        }
    };
    // Depth is reversed, so nearer means greater, and a surface at equal depth still passes.
    const gpu::DepthStencilState depthWrite{gpu::CompareFunction::greaterEqual, true};
    const gpu::DepthStencilState depthRead{gpu::CompareFunction::greaterEqual, false};
    const gpu::DepthStencilState depthOff{gpu::CompareFunction::always, false};

    // 1. Sky, under everything: no depth test, no depth written.
    {
        const auto gradient = fxTexture("SKY_MIDDAY_A_GRADIENT_A");
        const auto clouds = fxTexture("SKY_MIDDAY_A_CLOUDS_A");
        const auto cap = fxTexture("SKY_MIDDAY_A_CAP_A");
        // The textured sky needs all three images; otherwise the gradient pipeline is used, with
        // white filling the empty slots.
        const bool textured = L.sky && gradient && clouds && cap;
        encoder.setRenderPipelineState(textured ? p.skyTextured : p.skyGradient);
        encoder.setDepthStencilState(depthOff);
        encoder.setFragmentTexture(gradient ? gradient : white, 0);
        encoder.setFragmentTexture(clouds ? clouds : white, 1);
        encoder.setFragmentTexture(cap ? cap : white, 2);
        encoder.setFragmentSampler(samplers_[1], 0);
        encoder.drawPrimitives(0, 3);
    }

    // 2. World opaque and mask.
    encoder.setFragmentSampler(samplers_[3], 0);
    // Matches the sampler just bound again after the sky's own.
    wrap = 3;
    encoder.setDepthStencilState(depthWrite);
    encoder.setRenderPipelineState(p.opaque);
    drawMeshes(visible, {MaterialKind::opaque}, nullptr, false);
    encoder.setRenderPipelineState(p.mask);
    drawMeshes(visible, {MaterialKind::mask}, nullptr, false);
    // 3–5. Cars.
    encoder.setFragmentTexture(envTexture ? envTexture : white, 1);
    // The sky left its clouds in slot 1, so the environment map is bound only now.
    encoder.setFragmentSampler(envSampler_, 1);
    if (frame.car && frame.car->mesh) {
        encoder.setRenderPipelineState(p.car);
        drawMeshes({frame.car->mesh.get()}, {MaterialKind::opaque, MaterialKind::mask}, &frame.car->parts, true);
    }
    if (!frame.extraCars.empty()) {
        encoder.setRenderPipelineState(p.car);
        for (const SceneCar& car : frame.extraCars) {
            if (!car.mesh || car.parts.empty()) continue;
            const glm::vec3 at(car.parts[0][3]);
            // Tested with a box of 8 units a side around the first part's origin, not with the
            // mesh's bounds.
            if (!frustum.intersects(AABB{at - 4.0f, at + 4.0f})) continue;
            drawMeshes({car.mesh.get()}, {MaterialKind::opaque, MaterialKind::mask}, &car.parts, true);
        }
    }
    // 6–7. Overlays' opaque geometry, then the frame state again.
    overlays.forEach([&](const auto& overlay) { overlay->encodeOpaque(encoder, frame); });
    // Overlays share this encoder and may have replaced the uniforms, sampler and depth state, so
    // these are set again.
    encoder.setVertexBytes(&F, sizeof F, 1);
    encoder.setFragmentSampler(samplers_[wrap & 3], 0);
    // From here on layers are tested against the solid scene but write no depth, so they cannot
    // hide one another.
    encoder.setDepthStencilState(depthRead);

    // The pipeline and the draw uniforms must be set beforehand; only the vertices change between
    // quads.
    auto drawQuad = [&](const std::shared_ptr<gpu::Buffer>& vertices) {
        encoder.setVertexBuffer(vertices, 0, 0);
        encoder.drawIndexedPrimitives(6, seaIndex_, 0);
        ++draws;
        triangles += 2;
    };
    // 8. Sun layers.
    if (L.useSun && fx && fx->loaded && sunDir.z > -0.05f) {
        // Allows a sun slightly under the horizon: a height of -0.05 is about 2.9 degrees below
        // it.
        encoder.setRenderPipelineState(p.sunlayer);
        // The rows of the view matrix's rotation are the camera's axes in world space, which keeps
        // the quad facing the camera.
        const glm::vec3 right(frame.view[0][0], frame.view[1][0], frame.view[2][0]);
        const glm::vec3 up(frame.view[0][1], frame.view[1][1], frame.view[2][1]);
        const float distance = glm::length(sunPosition - frame.camPos);
        for (const SunLayer& layer : fx->sunLayers) {
            const std::string name = layer.texture == 0 ? "SUNCENTER" : layer.texture == 1 ? "SUNHALO" : "";
            const auto texture = fxTexture(name);
            if (!texture) continue;
            // The quad stands 4000 units from the camera, so its half size is scaled to look the
            // same as at the sun's real distance: size 1000 at 8000 units gives 250.
            const float s = layer.size * 0.5f * 4000.0f / distance;
            DrawUniforms D;
            D.model = glm::mat4(withW(right * s, 0), withW(up * s, 0), withW(glm::cross(right, up), 0),
                                withW(frame.camPos + 4000.0f * sunDir, 1));
            D.color = glm::vec4(glm::vec3(layer.color), layer.color.a * layer.intensity);
            encoder.setVertexBytes(&D, sizeof D, 2);
            encoder.setFragmentTexture(texture, 0);
            drawQuad(quadBuffer_);
        }
    }
    // 9. Sea.
    {
        encoder.setRenderPipelineState(p.sea);
        const DrawUniforms D;
        encoder.setVertexBytes(&D, sizeof D, 2);
        drawQuad(seaBuffer_);
    }
    // 10. Baked shadows.
    encoder.setRenderPipelineState(p.shadow);
    // Shadows lie on the surfaces they darken, so they are biased to win the depth test. The bias
    // also serves the blob shadows and is cleared after them.
    encoder.setDepthBias(1, 2, 0.01f);
    drawMeshes(visible, {MaterialKind::shadow}, nullptr, false);
    // 11. Blob shadows.
    {
        const auto shadowTexture = fxTexture("CARSHADOW");
        encoder.setFragmentSampler(samplers_[0], 0);
        wrap = 0;
        // Gathered from the player's car, the extra cars and the overlays, with no frustum test,
        // so a shadow can be drawn even when its car is culled.
        std::vector<glm::mat4> quads;
        if (frame.carShadow) quads.push_back(*frame.carShadow);
        for (const SceneCar& car : frame.extraCars)
            if (car.shadow) quads.push_back(*car.shadow);
        overlays.forEach([&](const auto& overlay) {
            for (const glm::mat4& m : overlay->shadowQuads()) quads.push_back(m);
        });
        // The pipeline and the texture are the same for every quad: bound once.
        if (!quads.empty()) {
            encoder.setRenderPipelineState(p.blob);
            encoder.setFragmentTexture(shadowTexture ? shadowTexture : white, 0);
        }
        for (const glm::mat4& m : quads) {
            DrawUniforms D;
            D.model = L.useSun ? leanBlobShadow(m, sunDir) : m;
            // The second value tells a real shadow texture from the white one bound in its
            // absence.
            D.params = {0, shadowTexture ? 1.0f : 0.0f, 0, 0};
            encoder.setVertexBytes(&D, sizeof D, 2);
            drawQuad(quadBuffer_);
        }
        // Without this reset the decals, water and later layers would be drawn with the shadows'
        // bias.
        encoder.setDepthBias(0, 0, 0);
    }
    // 12. Decals, additive and water.
    encoder.setRenderPipelineState(p.decal);
    drawMeshes(visible, {MaterialKind::blend}, nullptr, false);
    encoder.setRenderPipelineState(p.additive);
    drawMeshes(visible, {MaterialKind::additive}, nullptr, false);
    encoder.setRenderPipelineState(p.water);
    drawMeshes(visible, {MaterialKind::water}, nullptr, false);
    // 13–15. The cars' transparent parts.
    encoder.setFragmentTexture(envTexture ? envTexture : white, 1);
    // Bound again because overlays have used the encoder since the cars' solid parts.
    encoder.setFragmentSampler(envSampler_, 1);
    // All four kinds go through the one alpha-blended car pipeline, unlike the world's, which have
    // a pipeline each.
    const std::initializer_list<MaterialKind> carTransparent = {MaterialKind::blend, MaterialKind::shadow,
                                                                MaterialKind::additive, MaterialKind::water};
    if (frame.car && frame.car->mesh) {
        encoder.setRenderPipelineState(p.carBlend);
        drawMeshes({frame.car->mesh.get()}, carTransparent, &frame.car->parts, true);
    }
    if (!frame.extraCars.empty()) {
        encoder.setRenderPipelineState(p.carBlend);
        for (const SceneCar& car : frame.extraCars) {
            if (!car.mesh || car.parts.empty()) continue;
            // Beyond 400 units an extra car keeps its solid parts but loses its transparent ones;
            // the player's car has no such limit.
            if (glm::length(glm::vec3(car.parts[0][3]) - frame.camPos) >= 400.0f) continue;
            drawMeshes({car.mesh.get()}, carTransparent, &car.parts, true);
        }
    }
    // 16. Overlays' blended geometry.
    overlays.forEach([&](const auto& overlay) {
        overlay->encodeTransparent(encoder, frame);
        // Asked after the overlay's last step in this pass, so its count can cover both its opaque
        // and its transparent draws.
        draws += overlay->drawCalls();
    });
    return {draws, triangles};
}

}  // namespace sorvanne

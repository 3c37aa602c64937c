/*
 * Compiles the world's shader stages and combines them into the renderer's pipelines once, at
 * construction. The stages sit in a temporary map by name, and a local builder derives the vertex
 * stage, vertex layout and attachment formats from two small enums, so one call describes one
 * pipeline. The formats have to match the textures made by ensureTargets: half-float colour with
 * 32-bit depth for the scene, no depth for bloom, and the caller's format for the last pass.
 */
#include "render/RendererPipelines.h"

#include "platform/gpu/Device.h"
#include "render/GPUMesh.h"
#include "render/WorldShaders.h"

#include <map>

namespace sorvanne {

namespace gpu = platform::gpu;

Renderer::Pipelines::Pipelines(gpu::Device& device, gpu::PixelFormat outputFormat) {
    std::map<std::string, std::shared_ptr<gpu::ShaderFunction>> functions;
    for (const ShaderStageSource& stage : worldShaderStages())
        functions[stage.name] = device.makeFunction(
            stage.name, stage.kind == ShaderStageSource::Kind::vertex ? gpu::ShaderStage::vertex : gpu::ShaderStage::fragment,
            stage.glsl);

    enum class Geometry { world, fullScreen };
    enum class Target { hdr, hdrNoDepth, output };
    auto make = [&](const char* label, Geometry geometry, const char* fragment, Target target,
                    gpu::BlendMode blend = gpu::BlendMode::none) {
        gpu::RenderPipelineDescriptor d;
        d.label = label;
        // A name missing from the map makes at() throw, where operator[] would slip in a null
        // function.
        d.vertexFunction = functions.at(geometry == Geometry::world ? "vs_world" : "vs_fullscreen");
        d.fragmentFunction = functions.at(fragment);
        // Full-screen pipelines get no vertex layout: they are drawn as three vertices with no
        // vertex buffer.
        if (geometry == Geometry::world) d.vertexDescriptor = meshVertexDescriptor();
        d.colorFormat = target == Target::output ? outputFormat : gpu::PixelFormat::rgba16Float;
        // Left unset for the bloom and final pipelines, whose passes have no depth attachment.
        if (target == Target::hdr) d.depthFormat = gpu::PixelFormat::depth32Float;
        d.blend = blend;
        return device.makeRenderPipeline(d);
    };
    using G = Geometry;
    using T = Target;
    const auto alpha = gpu::BlendMode::alpha, add = gpu::BlendMode::add;
    skyTextured = make("sky textured", G::fullScreen, "fs_sky_textured", T::hdr);
    skyGradient = make("sky gradient", G::fullScreen, "fs_sky_gradient", T::hdr);
    opaque = make("opaque", G::world, "fs_opaque", T::hdr);
    mask = make("mask", G::world, "fs_mask", T::hdr);
    car = make("car", G::world, "fs_car", T::hdr);
    // Same shader as car; only the blending differs.
    carBlend = make("carBlend", G::world, "fs_car", T::hdr, alpha);
    sea = make("sea", G::world, "fs_sea", T::hdr, alpha);
    shadow = make("shadow", G::world, "fs_shadow", T::hdr, alpha);
    decal = make("decal", G::world, "fs_decal", T::hdr, alpha);
    blob = make("blob", G::world, "fs_blob", T::hdr, alpha);
    sunlayer = make("sunlayer", G::world, "fs_sunlayer", T::hdr, add);
    bright = make("bright", G::fullScreen, "fs_bright", T::hdrNoDepth);
    blur = make("blur", G::fullScreen, "fs_blur", T::hdrNoDepth);
    water = make("water", G::world, "fs_water", T::hdr, alpha);
    additive = make("additive", G::world, "fs_additive", T::hdr, add);
    post = make("post", G::fullScreen, "fs_post", T::output);
}

}  // namespace sorvanne

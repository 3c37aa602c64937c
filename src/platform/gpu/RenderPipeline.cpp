/*
 * Turns GLSL into shader modules and combines two of them with fixed state into a Vulkan graphics
 * pipeline. `makeFunction()` looks for the SPIR-V in the disk cache, compiles and stores it when
 * there is no usable entry, and wraps it in a module; `makeRenderPipeline()` takes the finished
 * functions. The pipelines use the context's one layout and leave viewport, scissor, culling and
 * depth settings dynamic, for `RenderEncoder` to set as a pass begins. A shader or pipeline that
 * cannot be made ends in a `GPUError`, and the `Native` destructors release the handles.
 */
#include "platform/gpu/RenderPipeline.h"

#include "platform/gpu/GPUError.h"
#include "platform/gpu/Device.h"
#include "platform/gpu/DiskCache.h"
#include "platform/gpu/Native.h"

#include <cstring>
#include <glslang/build_info.h>
#include <shaderc/shaderc.hpp>

namespace sorvanne::platform::gpu {
namespace {

// The format fixes both size and decoding: `half4` takes 8 bytes, while the normalized ones take 4
// and reach the shader as floats, signed bytes as -1 to 1 and unsigned ones as 0 to 1 (255 becomes
// 1.0).
VkFormat vertexFormat(VertexFormat format) {
    switch (format) {
        case VertexFormat::float2: return VK_FORMAT_R32G32_SFLOAT;
        case VertexFormat::float3: return VK_FORMAT_R32G32B32_SFLOAT;
        case VertexFormat::float4: return VK_FORMAT_R32G32B32A32_SFLOAT;
        case VertexFormat::half4: return VK_FORMAT_R16G16B16A16_SFLOAT;
        case VertexFormat::char4Normalized: return VK_FORMAT_R8G8B8A8_SNORM;
        case VertexFormat::uchar4Normalized: return VK_FORMAT_R8G8B8A8_UNORM;
    }
    return VK_FORMAT_UNDEFINED;
}

// Sets up source times its factor plus target times its factor, with separate factors for colour
// and alpha. All four channels are written in every mode.
VkPipelineColorBlendAttachmentState blendState(BlendMode mode) {
    VkPipelineColorBlendAttachmentState b{};
    b.colorWriteMask = VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT | VK_COLOR_COMPONENT_B_BIT |
                       VK_COLOR_COMPONENT_A_BIT;
    // The zeroed struct leaves blending off, so the source replaces the target.
    if (mode == BlendMode::none) return b;
    b.blendEnable = VK_TRUE;
    b.colorBlendOp = VK_BLEND_OP_ADD;
    b.alphaBlendOp = VK_BLEND_OP_ADD;
    switch (mode) {
        // For colours not yet multiplied by their alpha: white at alpha 0.25 over black gives
        // 0.25. The alpha channel takes the source with factor one, so the result is 0.25 + 0.75 ×
        // target alpha; a factor of source alpha would square it.
        case BlendMode::alpha:
            b.srcColorBlendFactor = VK_BLEND_FACTOR_SRC_ALPHA;
            b.dstColorBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
            b.srcAlphaBlendFactor = VK_BLEND_FACTOR_ONE;
            b.dstAlphaBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
            break;
        // Colours sum and the target's alpha stays as it was: 0.3 onto 0.5 gives 0.8.
        case BlendMode::add:
            b.srcColorBlendFactor = VK_BLEND_FACTOR_ONE;
            b.dstColorBlendFactor = VK_BLEND_FACTOR_ONE;
            b.srcAlphaBlendFactor = VK_BLEND_FACTOR_ZERO;
            b.dstAlphaBlendFactor = VK_BLEND_FACTOR_ONE;
            break;
        // The colour already carries its alpha, so multiplying again would darken it: 0.25 at
        // alpha 0.25 over 1.0 gives 0.25 + 0.75 = 1.0.
        case BlendMode::premultiplied:
            b.srcColorBlendFactor = VK_BLEND_FACTOR_ONE;
            b.dstColorBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
            b.srcAlphaBlendFactor = VK_BLEND_FACTOR_ONE;
            b.dstAlphaBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
            break;
        // Colours sum as in `add`, but alpha grows as in `premultiplied`: 0.5 over 0.5 gives 0.5 +
        // 0.5 × 0.5 = 0.75.
        case BlendMode::premultipliedAdd:
            b.srcColorBlendFactor = VK_BLEND_FACTOR_ONE;
            b.dstColorBlendFactor = VK_BLEND_FACTOR_ONE;
            b.srcAlphaBlendFactor = VK_BLEND_FACTOR_ONE;
            b.dstAlphaBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
            break;
        case BlendMode::none: break;
    }
    return b;
}

}  // namespace

ShaderFunction::Native::~Native() {
    if (module) vkDestroyShaderModule(context->device, module, nullptr);
}

ShaderFunction::ShaderFunction(std::unique_ptr<Native> native, std::string name, ShaderStage stage)
    : native_(std::move(native)), name_(std::move(name)), stage_(stage) {}
ShaderFunction::~ShaderFunction() = default;

// The shared `context` member is released only after this body, so the device is still there for
// the call.
RenderPipeline::Native::~Native() {
    if (pipeline) vkDestroyPipeline(context->device, pipeline, nullptr);
}

RenderPipeline::RenderPipeline(std::unique_ptr<Native> native, RenderPipelineDescriptor descriptor)
    : native_(std::move(native)), descriptor_(std::move(descriptor)) {}
RenderPipeline::~RenderPipeline() = default;

namespace {

// Everything besides the source that decides the SPIR-V: the compiler and its settings.
std::string compilerIdentity() {
    // The result becomes part of the cache key, so another compiler version misses the old
    // entries. Its closing words repeat the options in `compile()` by hand and have to change with
    // them, or SPIR-V made with the old settings would still be found.
    unsigned int version = 0, revision = 0;
    shaderc_get_spv_version(&version, &revision);
    return "shaderc glslang " + std::to_string(GLSLANG_VERSION_MAJOR) + "." + std::to_string(GLSLANG_VERSION_MINOR) +
           "." + std::to_string(GLSLANG_VERSION_PATCH) + " spv " + std::to_string(version) + "." +
           std::to_string(revision) + " vulkan1.3 performance";
}

// Throws with the compiler's message on a GLSL error, so a failed compile never reaches the cache.
// `name` serves to label those messages.
std::vector<uint32_t> compile(const std::string& name, ShaderStage stage, const std::string& glsl) {
    shaderc::Compiler compiler;
    shaderc::CompileOptions options;
    options.SetTargetEnvironment(shaderc_target_env_vulkan, shaderc_env_version_vulkan_1_3);
    options.SetOptimizationLevel(shaderc_optimization_level_performance);
    const auto result = compiler.CompileGlslToSpv(
        glsl, stage == ShaderStage::vertex ? shaderc_vertex_shader : shaderc_fragment_shader, name.c_str(), options);
    if (result.GetCompilationStatus() != shaderc_compilation_status_success)
        throw GPUError("sombreador " + name + ": " + result.GetErrorMessage());
    return {result.cbegin(), result.cend()};
}

// First word of a SPIR-V module; an entry stored in another byte order gives a different value.
constexpr uint32_t kSPIRVMagic = 0x07230203;

}  // namespace

std::shared_ptr<ShaderFunction> Device::makeFunction(const std::string& name, ShaderStage stage,
                                                     const std::string& glsl) {
    // Built once, on the first call, as it cannot change while the program runs.
    static const std::string compiler = compilerIdentity();
    // The name stays out of the key: two shaders with the same stage and source share an entry,
    // and a changed source gets a new one.
    const std::string key =
        compiler + (stage == ShaderStage::vertex ? " vertex\n" : " fragment\n") + glsl;
    std::vector<uint32_t> words;
    if (context_->cache) {
        // A SPIR-V header is five words, so an entry under 20 bytes, or one that is not whole
        // words, cannot be a module. One of 1024 bytes becomes 256 words.
        if (auto stored = context_->cache->read("spirv", key);
            stored && stored->size() >= 20 && stored->size() % 4 == 0) {
            words.resize(stored->size() / 4);
            std::memcpy(words.data(), stored->data(), stored->size());
            // A wrong first word counts as a miss: the emptied vector leads to the compile below.
            if (words[0] != kSPIRVMagic) words.clear();
        }
    }
    if (words.empty()) {
        words = compile(name, stage, glsl);
        if (context_->cache) {
            const auto* bytes = reinterpret_cast<const uint8_t*>(words.data());
            context_->cache->write("spirv", key, std::vector<uint8_t>(bytes, bytes + words.size() * 4));
        }
    }

    auto native = std::make_unique<ShaderFunction::Native>();
    native->context = context_;
    VkShaderModuleCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO;
    info.codeSize = words.size() * sizeof(uint32_t);
    info.pCode = words.data();
    if (vkCreateShaderModule(context_->device, &info, nullptr, &native->module) != VK_SUCCESS) {
        // The throw destroys `native`, whose destructor must find null here and not whatever the
        // failed call left in the handle.
        native->module = VK_NULL_HANDLE;
        throw GPUError("sombreador " + name + ": el dispositivo no lo acepta");
    }
    return std::make_shared<ShaderFunction>(std::move(native), name, stage);
}

std::shared_ptr<RenderPipeline> Device::makeRenderPipeline(const RenderPipelineDescriptor& d) {
    if (!d.vertexFunction || !d.fragmentFunction) throw GPUError("pipeline " + d.label + ": faltan funciones");
    VkPipelineShaderStageCreateInfo stages[2]{};
    stages[0].sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
    stages[0].stage = VK_SHADER_STAGE_VERTEX_BIT;
    stages[0].module = d.vertexFunction->native().module;
    // `compile()` names no entry point, so the modules start at `main`, and this has to match.
    stages[0].pName = "main";
    // Copied for the structure type and entry name; stage and module are then replaced.
    stages[1] = stages[0];
    stages[1].stage = VK_SHADER_STAGE_FRAGMENT_BIT;
    stages[1].module = d.fragmentFunction->native().module;

    std::vector<VkVertexInputBindingDescription> bindings;
    std::vector<VkVertexInputAttributeDescription> attributes;
    // Without a descriptor the pipeline reads no vertex buffers, and the vertex shader has to work
    // from the vertex index, uniforms or storage buffers.
    if (d.vertexDescriptor) {
        for (const VertexBufferLayout& l : d.vertexDescriptor->layouts)
            bindings.push_back({static_cast<uint32_t>(l.index), static_cast<uint32_t>(l.stride),
                                l.step == VertexStepFunction::perInstance ? VK_VERTEX_INPUT_RATE_INSTANCE
                                                                          : VK_VERTEX_INPUT_RATE_VERTEX});
        for (const VertexAttribute& a : d.vertexDescriptor->attributes)
            attributes.push_back({static_cast<uint32_t>(a.location), static_cast<uint32_t>(a.bufferIndex),
                                  vertexFormat(a.format), static_cast<uint32_t>(a.offset)});
    }
    VkPipelineVertexInputStateCreateInfo vertexInput{};
    vertexInput.sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO;
    vertexInput.vertexBindingDescriptionCount = static_cast<uint32_t>(bindings.size());
    vertexInput.pVertexBindingDescriptions = bindings.data();
    vertexInput.vertexAttributeDescriptionCount = static_cast<uint32_t>(attributes.size());
    vertexInput.pVertexAttributeDescriptions = attributes.data();

    VkPipelineInputAssemblyStateCreateInfo assembly{};
    assembly.sType = VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO;
    // Each three vertices or indices make a triangle of their own, so a quad takes 6.
    assembly.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;

    VkPipelineViewportStateCreateInfo viewport{};
    viewport.sType = VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO;
    // Only the counts matter here: the rectangles are dynamic, so their pointers stay null.
    viewport.viewportCount = 1;
    viewport.scissorCount = 1;

    VkPipelineRasterizationStateCreateInfo raster{};
    raster.sType = VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO;
    raster.polygonMode = VK_POLYGON_MODE_FILL;
    raster.cullMode = VK_CULL_MODE_NONE;
    // The negative-height viewport mirrors y, so this is clockwise in the y-up clip space.
    raster.frontFace = VK_FRONT_FACE_COUNTER_CLOCKWISE;
    // On for pipelines with a depth format, with the amounts left dynamic; the encoder starts a
    // depth pass at zero bias, which changes nothing.
    raster.depthBiasEnable = d.depthFormat ? VK_TRUE : VK_FALSE;
    raster.lineWidth = 1.0f;

    VkPipelineMultisampleStateCreateInfo multisample{};
    multisample.sType = VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO;
    // One sample a pixel, so the attachments must be single-sampled as well.
    multisample.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;

    VkPipelineDepthStencilStateCreateInfo depth{};
    depth.sType = VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO;
    // Overridden when drawing: compare, test and write are dynamic, and the encoder supplies them.
    depth.depthCompareOp = VK_COMPARE_OP_ALWAYS;

    const VkPipelineColorBlendAttachmentState attachment = blendState(d.blend);
    VkPipelineColorBlendStateCreateInfo blend{};
    blend.sType = VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO;
    blend.attachmentCount = 1;
    blend.pAttachments = &attachment;

    std::vector<VkDynamicState> dynamic = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR,
                                           VK_DYNAMIC_STATE_CULL_MODE};
    // A draw needs the dynamic states of its pipeline set first. The encoder sets these four only
    // in a pass with depth, so a pipeline with a depth format belongs in such a pass.
    if (d.depthFormat)
        dynamic.insert(dynamic.end(), {VK_DYNAMIC_STATE_DEPTH_BIAS, VK_DYNAMIC_STATE_DEPTH_TEST_ENABLE,
                                       VK_DYNAMIC_STATE_DEPTH_WRITE_ENABLE, VK_DYNAMIC_STATE_DEPTH_COMPARE_OP});
    VkPipelineDynamicStateCreateInfo dynamicInfo{};
    dynamicInfo.sType = VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO;
    dynamicInfo.dynamicStateCount = static_cast<uint32_t>(dynamic.size());
    dynamicInfo.pDynamicStates = dynamic.data();

    const VkFormat colorFormat = vulkanFormat(d.colorFormat);
    // Takes the place of a render pass object: dynamic rendering needs the attachment formats
    // here, and they must match those of the passes that use the pipeline.
    VkPipelineRenderingCreateInfo rendering{};
    rendering.sType = VK_STRUCTURE_TYPE_PIPELINE_RENDERING_CREATE_INFO;
    rendering.colorAttachmentCount = 1;
    rendering.pColorAttachmentFormats = &colorFormat;
    rendering.depthAttachmentFormat = d.depthFormat ? vulkanFormat(*d.depthFormat) : VK_FORMAT_UNDEFINED;

    VkGraphicsPipelineCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO;
    info.pNext = &rendering;
    info.stageCount = 2;
    info.pStages = stages;
    info.pVertexInputState = &vertexInput;
    info.pInputAssemblyState = &assembly;
    info.pViewportState = &viewport;
    info.pRasterizationState = &raster;
    info.pMultisampleState = &multisample;
    info.pDepthStencilState = d.depthFormat ? &depth : nullptr;
    info.pColorBlendState = &blend;
    info.pDynamicState = &dynamicInfo;
    // Sharing this layout is what lets pushed bindings survive a change of pipeline within a pass.
    info.layout = context_->pipelineLayout;

    auto native = std::make_unique<RenderPipeline::Native>();
    native->context = context_;
    if (vkCreateGraphicsPipelines(context_->device, context_->pipelineCache, 1, &info, nullptr, &native->pipeline) !=
        VK_SUCCESS) {
        // As with the shader module, the destructor must find null when this throws.
        native->pipeline = VK_NULL_HANDLE;
        throw GPUError("pipeline " + d.label + ": el dispositivo no lo acepta");
    }
    context_->pipelinesMade = true;
    context_->setName(VK_OBJECT_TYPE_PIPELINE, reinterpret_cast<uint64_t>(native->pipeline), d.label);
    return std::make_shared<RenderPipeline>(std::move(native), d);
}

}  // namespace sorvanne::platform::gpu

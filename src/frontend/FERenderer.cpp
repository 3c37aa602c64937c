/*
 * Turns batches of front-end packages into one GPU render pass, and can list the same kind of
 * objects as text. The constructor makes the pipelines, samplers and vertex buffers up front, so
 * encode just picks among them. Each encode rebuilds list from its batches, copies the vertices
 * into a ring buffer that goes with the command buffer, then walks the draws while applying the
 * scissor marks in step. list and lastDraws hold that result until the next encode. dumpText needs
 * no device: it works from what FEDrawList::collect gives for a package.
 */
#include "frontend/FERenderer.h"

#include "core/Error.h"
#include "core/FileWrite.h"
#include "frontend/FEAssets.h"
#include "frontend/FERuntime.h"
#include "platform/gpu/Buffer.h"
#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/Device.h"
#include "platform/gpu/GPUError.h"
#include "platform/gpu/RenderEncoder.h"
#include "platform/gpu/Sampler.h"
#include "platform/gpu/Texture.h"
#include "render/GPUMesh.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace sorvanne {

namespace gpu = platform::gpu;

namespace {

// Device positions arrive with y up; the encoder's viewport turns that into Vulkan's y down, so
// the lists stay in the one convention.
const char* const kFEVertexGLSL = R"GLSL(
#version 450
layout(location = 0) in vec2 inPos;
layout(location = 1) in vec2 inUV;
layout(location = 2) in vec2 inMUV;
layout(location = 3) in vec4 inColor;
layout(location = 0) out vec2 vUV;
layout(location = 1) out vec2 vMUV;
layout(location = 2) out vec4 vColor;
void main() {
    gl_Position = vec4(inPos, 0.0, 1.0);
    vUV = inUV;
    vMUV = inMUV;
    vColor = inColor;
}
)GLSL";

// Shared head of the fragment shaders; each main is appended to it. The derivatives are taken
// before the branch, because they are undefined in control flow that differs between pixels. The
// two middle weights are merged into w12 and fetched with one bilinear tap placed between the
// texels, which turns 16 reads into 9. At f = 0.5 the weights are -0.0625, 0.5625, 0.5625 and
// -0.0625, so w12 is 1.125 and its tap lies halfway. The negative weights can overshoot, hence the
// final clamp of rgb to alpha.
const char* const kFEFragmentGLSL = R"GLSL(
#version 450
layout(set = 0, binding = 4) uniform texture2D tex0;
layout(set = 0, binding = 5) uniform texture2D tex1;
layout(set = 0, binding = 8) uniform sampler samp0;
layout(set = 0, binding = 9) uniform sampler samp1;
layout(location = 0) in vec2 vUV;
layout(location = 1) in vec2 vMUV;
layout(location = 2) in vec4 vColor;
layout(location = 0) out vec4 outColor;

// Reduced: the ordinary trilinear sample. Enlarged (the usual case on large targets): Catmull-Rom
// from 9 bilinear taps on level 0, kept within premultiplied range.
vec4 filtered(vec2 uv) {
    vec2 size = vec2(textureSize(sampler2D(tex0, samp0), 0));
    vec2 gx = dFdx(uv), gy = dFdy(uv);
    float texelsPerPixel = max(length(gx * size), length(gy * size));
    if (texelsPerPixel > 1.0) return textureGrad(sampler2D(tex0, samp0), uv, gx, gy);
    vec2 p = uv * size;
    vec2 p1 = floor(p - 0.5) + 0.5;
    vec2 f = p - p1;
    vec2 w0 = f * (-0.5 + f * (1.0 - 0.5 * f));
    vec2 w1 = 1.0 + f * f * (-2.5 + 1.5 * f);
    vec2 w2 = f * (0.5 + f * (2.0 - 1.5 * f));
    vec2 w3 = f * f * (-0.5 + 0.5 * f);
    vec2 w12 = w1 + w2;
    vec2 t0 = (p1 - 1.0) / size, t12 = (p1 + w2 / w12) / size, t3 = (p1 + 2.0) / size;
    vec4 r = vec4(0.0);
    r += textureLod(sampler2D(tex0, samp0), vec2(t0.x, t0.y), 0.0) * w0.x * w0.y;
    r += textureLod(sampler2D(tex0, samp0), vec2(t12.x, t0.y), 0.0) * w12.x * w0.y;
    r += textureLod(sampler2D(tex0, samp0), vec2(t3.x, t0.y), 0.0) * w3.x * w0.y;
    r += textureLod(sampler2D(tex0, samp0), vec2(t0.x, t12.y), 0.0) * w0.x * w12.y;
    r += textureLod(sampler2D(tex0, samp0), vec2(t12.x, t12.y), 0.0) * w12.x * w12.y;
    r += textureLod(sampler2D(tex0, samp0), vec2(t3.x, t12.y), 0.0) * w3.x * w12.y;
    r += textureLod(sampler2D(tex0, samp0), vec2(t0.x, t3.y), 0.0) * w0.x * w3.y;
    r += textureLod(sampler2D(tex0, samp0), vec2(t12.x, t3.y), 0.0) * w12.x * w3.y;
    r += textureLod(sampler2D(tex0, samp0), vec2(t3.x, t3.y), 0.0) * w3.x * w3.y;
    r.a = clamp(r.a, 0.0, 1.0);
    r.rgb = clamp(r.rgb, vec3(0.0), vec3(r.a));
    return r;
}
)GLSL";

const char* const kFEImageGLSL = R"GLSL(
void main() { outColor = filtered(vUV) * vColor; }
)GLSL";

// The mask gives its alpha alone, and it scales all four channels so that the result stays
// premultiplied.
const char* const kFEMaskedGLSL = R"GLSL(
void main() { outColor = filtered(vUV) * texture(sampler2D(tex1, samp1), vMUV).a * vColor; }
)GLSL";

// Text from a distance field: the edge lies where alpha is 0.5, and fwidth makes the soft band
// follow the size on screen. The floor of 1/255 keeps the two smoothstep edges apart where d is
// flat, since equal edges give an undefined result.
const char* const kFESDFGLSL = R"GLSL(
void main() {
    float d = texture(sampler2D(tex0, samp0), vUV).a;
    float w = max(0.75 * fwidth(d), 1.0 / 255.0);
    outColor = vColor * smoothstep(0.5 - w, 0.5 + w, d);
}
)GLSL";

// Has to agree with both the inputs of the vertex shader and the memory layout of FEDrawList::Vtx,
// whose bytes encode copies unchanged.
gpu::VertexDescriptor feVertexLayout() {
    gpu::VertexDescriptor v;
    // Location, format, byte offset, buffer. The colour begins at 32 although the second UV pair
    // ends at 24; the shader reads nothing in between.
    v.attributes = {{0, gpu::VertexFormat::float2, 0, 0},
                    {1, gpu::VertexFormat::float2, 8, 0},
                    {2, gpu::VertexFormat::float2, 16, 0},
                    {3, gpu::VertexFormat::float4, 32, 0}};
    v.layouts = {{0, int(sizeof(FEDrawList::Vtx)), gpu::VertexStepFunction::perVertex}};
    return v;
}

// Cuts a scissor to the target and keeps its size from going negative. With x -10 and width 50 on
// a target 640 wide, x0 is 0 and x1 is 40, so 40 columns remain.
gpu::ScissorRect scissorWithin(const FEScissor& s, int width, int height) {
    const int x0 = std::clamp(s.x, 0, width), y0 = std::clamp(s.y, 0, height);
    // Clamping from x0 rather than 0 gives a box wholly off the target a width of 0: x 700 on 640
    // makes both ends 640.
    const int x1 = std::clamp(s.x + std::max(0, s.width), x0, width);
    const int y1 = std::clamp(s.y + std::max(0, s.height), y0, height);
    return {x0, y0, x1 - x0, y1 - y0};
}

}  // namespace

// Builds everything encode needs or throws Error. The parameter has been moved from by the time
// the body runs, so the device is reached through device_.
FERenderer::FERenderer(std::shared_ptr<gpu::Device> device, gpu::PixelFormat outputFormat) : device_(std::move(device)) {
    gpu::Device& d = *device_;
    try {
        const auto vs = d.makeFunction("fe_vs", gpu::ShaderStage::vertex, kFEVertexGLSL);
        // A std::string, so that + joins the shared head with each main.
        const std::string common = kFEFragmentGLSL;
        const auto image = d.makeFunction("fe_image", gpu::ShaderStage::fragment, common + kFEImageGLSL);
        const auto masked = d.makeFunction("fe_masked", gpu::ShaderStage::fragment, common + kFEMaskedGLSL);
        const auto sdf = d.makeFunction("fe_sdf", gpu::ShaderStage::fragment, common + kFESDFGLSL);
        gpu::RenderPipelineDescriptor p;
        p.vertexFunction = vs;
        p.vertexDescriptor = feVertexLayout();
        p.colorFormat = outputFormat;
        // One descriptor is reused: the vertex side and colour format stay, while blend, label and
        // fragment function change before each pipeline is made. The maps are keyed by the
        // additive flag.
        for (const bool additive : {false, true}) {
            p.blend = additive ? gpu::BlendMode::premultipliedAdd : gpu::BlendMode::premultiplied;
            p.label = additive ? "Pelm imagen aditiva" : "Pelm imagen";
            p.fragmentFunction = image;
            pImage_[additive] = d.makeRenderPipeline(p);
            p.label = additive ? "Pelm máscara aditiva" : "Pelm máscara";
            p.fragmentFunction = masked;
            pMasked_[additive] = d.makeRenderPipeline(p);
        }
        p.blend = gpu::BlendMode::premultiplied;
        p.label = "Pelm texto";
        p.fragmentFunction = sdf;
        pSDF_ = d.makeRenderPipeline(p);
    } catch (const gpu::GPUError& e) {
        // Callers get the one error type, whichever shader or pipeline failed.
        throw Error(e.what());
    }

    gpu::SamplerDescriptor clamp;
    clamp.minFilter = clamp.magFilter = gpu::SamplerFilter::linear;
    clamp.mipFilter = gpu::SamplerMipFilter::linear;
    clampS_ = d.makeSampler(clamp);
    if (!clampS_) throw Error("Pelm: no se pudo crear un muestreador");
    try {
        // encode picks from these with draw.wrap & 3, so indices 0 to 3 have to exist.
        wrapS_ = wrapSamplers(d, 1);
    } catch (const Error& e) {
        throw Error(std::string("Pelm: ") + e.what());
    }
    if (!ring_.fill(kRingSize, [this](RingBuffers& b) { return makeRingBuffers(b); }))
        throw Error("Pelm: no se pudo crear el anillo de vértices");
    // Room for a full buffer of vertices is taken now, so the list need not reallocate while it
    // grows to that size.
    list.verts.reserve(FEDrawList::kMaxVertices);
}

FERenderer::~FERenderer() = default;

bool FERenderer::makeRingBuffers(RingBuffers& b) const {
    b.buffer = device_->makeBuffer(kRingBytes);
    if (b.buffer) b.buffer->setLabel("Pelm vértices");
    return b.buffer != nullptr;
}

void FERenderer::encodeScreen(gpu::CommandBuffer& commandBuffer, const std::shared_ptr<gpu::Texture>& target) {
    encode(commandBuffer, target, batches);
}

// Builds the list, takes a ring buffer, uploads, then encodes. The early exits come before the
// pass is opened, so they leave the target alone.
void FERenderer::encode(gpu::CommandBuffer& commandBuffer, const std::shared_ptr<gpu::Texture>& target,
                        const std::vector<FEBatch>& drawn) {
    const int W = target->width(), H = target->height();
    list.build(drawn, W, H);
    lastDraws = int(list.draws.size());
    if (lastDraws == 0) return;

    // Without a free buffer this frame's interface is skipped and lastDraws goes back to 0.
    auto* entry = ring_.acquire([this](RingBuffers& b) { return makeRingBuffers(b); });
    if (!entry) {
        lastDraws = 0;
        return;
    }
    // The GPU reads the vertices when the command buffer runs, after encode has returned, so the
    // entry's inFlight mark goes with the command buffer instead of being cleared here.
    releaseOnCompletion(commandBuffer, entry->inFlight);
    // The buffer holds kMaxVertices and no more; this limit keeps the copy inside it.
    const size_t uploaded = std::min(list.verts.size(), size_t(FEDrawList::kMaxVertices));
    std::memcpy(entry->buffer->contents(), list.verts.data(), uploaded * sizeof(FEDrawList::Vtx));

    gpu::RenderPassDescriptor pass;
    pass.label = "interfaz Pelm";
    pass.color = {target, gpu::LoadAction::load, gpu::StoreAction::store, {}};
    gpu::RenderEncoder& encoder = commandBuffer.makeRenderCommandEncoder(pass);
    encoder.setVertexBuffer(entry->buffer, 0, 0);
    // Slot 1 belongs to the mask and stays the same for the whole pass; slot 0 is set for each
    // draw.
    encoder.setFragmentSampler(clampS_, 1);
    // With fewer than two marks no scissor is set at all, and the encoder keeps the rectangle it
    // began with.
    const bool scissors = list.marks.size() > 1;
    size_t nextMark = 0;
    for (size_t i = 0; i < list.draws.size(); ++i) {
        const FEDrawList::Draw& draw = list.draws[i];
        // Catches up with the marks due at this draw, which relies on firstDraw not decreasing.
        // With marks at 0, 3 and 3, draw 3 applies the last two and the final one stands. This
        // comes before the skip below, so a dropped draw loses no scissor change.
        for (; scissors && nextMark < list.marks.size() && size_t(list.marks[nextMark].firstDraw) <= i; ++nextMark) {
            const auto& s = list.marks[nextMark].scissor;
            encoder.setScissorRect(s ? scissorWithin(*s, W, H) : gpu::ScissorRect{0, 0, W, H});
        }
        // Only what was uploaded is drawn.
        const int count = std::min(draw.count, int(uploaded) - draw.start);
        // With 600 vertices uploaded, a draw of 12 from 594 is cut to 6, and one from 600 is
        // skipped. lastDraws still counts both.
        if (count <= 0) continue;
        switch (draw.mode) {
            case FEDrawList::Mode::image: encoder.setRenderPipelineState(pImage_[draw.additive]); break;
            case FEDrawList::Mode::masked:
                encoder.setRenderPipelineState(pMasked_[draw.additive]);
                encoder.setFragmentTexture(draw.mask, 1);
                break;
            // Text has a single pipeline, so draw.additive makes no difference here.
            case FEDrawList::Mode::sdf: encoder.setRenderPipelineState(pSDF_); break;
        }
        encoder.setFragmentTexture(draw.tex, 0);
        encoder.setFragmentSampler(wrapS_[size_t(draw.wrap & 3)], 0);
        encoder.drawPrimitives(draw.start, count);
    }
    encoder.endEncoding();
}

namespace {

// printf's "%-*s" counts bytes; the dump pads by characters, so accented texts line up.
std::string padChars(const std::string& text, size_t width) {
    // Bytes of the form 10xxxxxx continue a UTF-8 character and are not counted: "máscara" is 8
    // bytes but 7 characters, so a width of 28 adds 21 spaces. Longer text is returned whole.
    const size_t chars = size_t(std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; }));
    return chars < width ? text + std::string(width - chars, ' ') : text;
}

}  // namespace

// The label is the shown text for a text object, else the texture's name, else its handle in hex
// when there are no assets or no name.
std::string FERenderer::dumpText(const FEPackageRT& package) {
    std::string out = "== " + (package.def ? package.def->name : package.name) + "\n";
    for (const FEDrawList::Item& item : FEDrawList::collect(package)) {
        const FEObj& obj = *item.obj;
        std::string label;
        if (obj.def->type == FEObjType::text) {
            label = "\"" + FEDrawList::shownText(package, obj) + "\"";
        } else if (auto name = package.assets ? package.assets->textureName(obj.handle) : std::nullopt) {
            label = *name;
        } else {
            char key[16];
            std::snprintf(key, sizeof key, "tex %08x", obj.handle);
            label = key;
        }
        // The unit square's corners go through the item's matrix, and their extremes give an
        // upright box even for a rotated object. Adding 320 and 240 moves the origin from the
        // centre to a corner: -320, -240 becomes 0, 0.
        glm::vec2 lo(INFINITY), hi(-INFINITY);
        for (const glm::vec2 corner : {glm::vec2(-0.5f, -0.5f), glm::vec2(0.5f, -0.5f), glm::vec2(0.5f, 0.5f),
                                       glm::vec2(-0.5f, 0.5f)}) {
            const glm::vec4 p = item.m * glm::vec4(corner, 0, 1);
            lo = glm::min(lo, glm::vec2(p.x + 320, p.y + 240));
            hi = glm::max(hi, glm::vec2(p.x + 320, p.y + 240));
        }
        std::string parents;
        // Nearest parent first, up to the root.
        for (const FEObj* up = obj.parent; up; up = up->parent) {
            char hex[12];
            std::snprintf(hex, sizeof hex, "%08x", up->def->nameHash);
            parents += (parents.empty() ? "" : " < ") + std::string(hex);
        }
        // Label and parents are joined as strings outside these fixed buffers, so their length is
        // not cut.
        char head[32], tail[160];
        std::snprintf(head, sizeof head, "t%-2d %08x ", int(obj.def->type), obj.def->nameHash);
        std::snprintf(tail, sizeof tail, " [%4.0f,%4.0f → %4.0f,%4.0f] a%3.0f z%.0f scr %08x  < ", lo.x, lo.y, hi.x,
                      hi.y, item.color.a, item.z, obj.script ? obj.script->id : 0u);
        out += head + padChars(label, 28) + tail + parents + "\n";
    }
    return out;
}

void FERenderer::dump(const FEPackageRT& package, const std::optional<std::filesystem::path>& to) {
    const std::string text = dumpText(package);
    if (to) {
        writeOutput(*to, text, true);
        return;
    }
    // Written by length, not as a format string, so a % in a text comes out as it is.
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

}  // namespace sorvanne

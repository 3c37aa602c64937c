/*
 * Draws particles, light shafts and flares into a render pass that the caller has open. The
 * constructor builds the pipelines, sampler, instance buffers and one array texture holding the
 * particle images; draw() then cuts the input to the buffer sizes, takes a buffer set from the
 * ring, copies the data in and issues up to four draws. Missing shaders or a missing sampler
 * throw, whereas missing buffers turn drawing off and a missing array texture drops just the
 * particles.
 */
#include "fx/EffectsGPU.h"

#include "core/DataPath.h"
#include "core/Error.h"
#include "core/FileRead.h"
#include "core/Warn.h"
#include "fx/EffectsLibrary.h"
#include "fx/EffectsShaders.h"
#include "platform/gpu/BlitEncoder.h"
#include "platform/gpu/Buffer.h"
#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/CommandQueue.h"
#include "platform/gpu/Device.h"
#include "platform/gpu/GPUError.h"
#include "platform/gpu/RenderEncoder.h"
#include "platform/gpu/RenderPipeline.h"
#include "platform/gpu/Sampler.h"
#include "platform/gpu/Texture.h"
#include "render/TextureCache.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>

namespace sorvanne {

namespace gpu = platform::gpu;

namespace {

// Packs the attributes as consecutive float4 values of 16 bytes in buffer slot 3. The stride has
// to equal the size of the struct copied in by draw(): four attributes make 64 bytes, three make
// 48 and two make 32.
gpu::VertexDescriptor instanceLayout(int attributes, int stride, gpu::VertexStepFunction step) {
    gpu::VertexDescriptor d;
    for (int i = 0; i < attributes; ++i) d.attributes.push_back({i, gpu::VertexFormat::float4, 16 * i, 3});
    d.layouts.push_back({3, stride, step});
    return d;
}

}  // namespace

// Both particle kinds share one buffer, and the blended ones claim room first. If the limit were
// 100, 80 blended and 50 added would come out as 80 and 20, the rest being dropped from the end.
EffectsGPU::Counts EffectsGPU::counts(size_t blend, size_t add, size_t shaftPairs, size_t flares, bool particlesDrawn) {
    Counts c;
    if (particlesDrawn) {
        c.blend = int(std::min<size_t>(blend, kMaxParticles));
        c.add = int(std::min<size_t>(add, size_t(kMaxParticles - c.blend)));
    }
    c.shaftVertices = int(std::min<size_t>(shaftPairs, kMaxShaftVertices));
    c.flares = int(std::min<size_t>(flares, kMaxFlares));
    return c;
}

bool EffectsGPU::plainName(const std::string& name) {
    // Stricter than a plain file name: no ".." anywhere, as texture names never hold one.
    return isPlainFileName(name) && name.find("..") == std::string::npos;
}

// Bilinear scaling to the one size that the slices of an array texture must share. Width and
// height must be at least 1, which buildArray() checks beforehand.
platform::Image EffectsGPU::resample(const platform::Image& image) {
    platform::Image out{kSide, kSide, std::vector<uint8_t>(size_t(kSide * kSide * 4))};
    const int w = image.width, h = image.height;
    // Finds the two source pixels and the weight for a target pixel, measured between pixel
    // centres. For a source half as wide as kSide, target 1 gives 1.5 * 0.5 - 0.5 = 0.25, so
    // pixels 0 and 1 with weight 0.25. Target 0 gives -0.25, which the clamps turn into pixel 0
    // with weight 0.
    auto axis = [](int target, int size, int& i0, int& i1, float& f) {
        const float s = (float(target) + 0.5f) * float(size) / float(kSide) - 0.5f;
        i0 = std::clamp(int(std::floor(s)), 0, size - 1);
        i1 = std::min(i0 + 1, size - 1);
        f = std::clamp(s - float(i0), 0.0f, 1.0f);
    };
    for (int y = 0; y < kSide; ++y) {
        int y0, y1;
        float fy;
        axis(y, h, y0, y1, fy);
        for (int x = 0; x < kSide; ++x) {
            int x0, x1;
            float fx;
            axis(x, w, x0, x1, fx);
            auto p = [&](int px, int py, int ch) { return float(image.rgba[size_t((py * w + px) * 4 + ch)]); };
            for (int ch = 0; ch < 4; ++ch) {
                const float v = (1 - fy) * ((1 - fx) * p(x0, y0, ch) + fx * p(x1, y0, ch)) +
                                fy * ((1 - fx) * p(x0, y1, ch) + fx * p(x1, y1, ch));
                out.rgba[size_t((y * kSide + x) * 4 + ch)] = uint8_t(std::clamp(std::round(v), 0.0f, 255.0f));
            }
        }
    }
    return out;
}

EffectsGPU::EffectsGPU(std::shared_ptr<gpu::Device> device, std::shared_ptr<gpu::CommandQueue> queue,
                       TextureCache& textures, const EffectsLibrary& library)
    : device_(std::move(device)), queue_(std::move(queue)) {
    gpu::Device& d = *device_;
    auto pipeline = [&](const char* vertex, const char* fragment, gpu::VertexDescriptor layout, gpu::BlendMode blend) {
        gpu::RenderPipelineDescriptor p;
        p.label = std::string("efectos ") + fragment;
        p.vertexFunction = d.makeFunction(vertex, gpu::ShaderStage::vertex, effectsshaders::source(vertex));
        p.fragmentFunction = d.makeFunction(fragment, gpu::ShaderStage::fragment, effectsshaders::source(fragment));
        p.vertexDescriptor = std::move(layout);
        p.colorFormat = gpu::PixelFormat::rgba16Float;
        p.depthFormat = gpu::PixelFormat::depth32Float;
        p.blend = blend;
        auto made = d.makeRenderPipeline(p);
        if (!made || !p.vertexFunction || !p.fragmentFunction) throw Error("efectos: sin shaders");
        return made;
    };
    // Device errors are rethrown as Error, so the caller has one type to catch for a failed setup.
    try {
        const auto perInstance = gpu::VertexStepFunction::perInstance;
        pBlend_ = pipeline("vs_particle", "fs_pblend", instanceLayout(4, 64, perInstance), gpu::BlendMode::alpha);
        pAdd_ = pipeline("vs_particle", "fs_padd", instanceLayout(4, 64, perInstance), gpu::BlendMode::add);
        pFlare_ = pipeline("vs_eflare", "fs_eflare", instanceLayout(3, 48, perInstance), gpu::BlendMode::add);
        pShaft_ = pipeline("vs_shaft", "fs_shaft", instanceLayout(2, 32, gpu::VertexStepFunction::perVertex),
                           gpu::BlendMode::add);
    } catch (const gpu::GPUError& e) {
        throw Error(e.what());
    }

    gpu::SamplerDescriptor s;
    s.minFilter = s.magFilter = gpu::SamplerFilter::linear;
    s.mipFilter = gpu::SamplerMipFilter::linear;
    sampler_ = d.makeSampler(s);
    if (!sampler_) throw Error("efectos: sin muestreador");
    // Without buffers nothing is drawn, but the simulation still runs.
    ringMade_ = ring_.fill(kRingDepth, [this](Buffers& b) { return makeBuffers(b); });

    buildArray(library);
    // A flare image that is absent or fails to load is replaced by the white texture, as draw()
    // binds the three without checking them.
    const char* flareNames[3] = {"HEADLIGHTGLOW.png", "HEADLIGHTFLAREOUTER.png", "HEADLIGHTFLAREINNER.png"};
    for (int i = 0; i < 3; ++i) {
        const std::filesystem::path file = library.root / "fx" / flareNames[i];
        std::error_code ec;
        std::shared_ptr<gpu::Texture> t = std::filesystem::exists(file, ec) ? textures.texture(file, true) : nullptr;
        flareTex[size_t(i)] = t ? t : textures.white();
    }
}

EffectsGPU::~EffectsGPU() = default;

// The sizes are the limits that counts() cuts to, so the copies in draw() fit. One missing buffer
// makes the whole set fail.
bool EffectsGPU::makeBuffers(Buffers& b) const {
    b.particles = device_->makeBuffer(int64_t(kMaxParticles) * int64_t(sizeof(ParticleInstance)));
    b.flares = device_->makeBuffer(int64_t(kMaxFlares) * int64_t(sizeof(FlareInstance)));
    b.shafts = device_->makeBuffer(int64_t(kMaxShaftVertices) * 32);
    return b.particles && b.flares && b.shafts;
}

void EffectsGPU::buildArray(const EffectsLibrary& library) {
    // The set merges repeated names, so a texture used by several emitters takes one slice. Slices
    // are numbered over the images that loaded: with a, b and d wanted and b unreadable, a gets 0
    // and d gets 1.
    std::set<std::string> names;
    for (const EmitterDef& e : library.emitters)
        if (!e.texture.empty()) names.insert(e.texture);
    std::vector<std::pair<std::string, platform::Image>> images;
    for (const std::string& name : names) {
        if (!plainName(name)) {
            warn("efectos: nombre de textura no válido «" + name + "» en effects.json: sin textura");
            continue;
        }
        const std::optional<std::vector<uint8_t>> bytes = readFile(library.root / "effects" / "particles" / (name + ".png"));
        if (!bytes) continue;
        std::optional<platform::Image> image = TextureCache::decodePNG(*bytes);
        if (!image || image->width < 1 || image->height < 1) continue;
        TextureCache::dilate(*image, kDilatePasses);
        images.emplace_back(name, resample(*image));
    }
    // The array stays null here, and counts() then leaves out the particles.
    if (images.empty()) return;

    gpu::TextureDescriptor desc;
    desc.pixelFormat = gpu::PixelFormat::rgba8UnormSrgb;
    desc.width = desc.height = kSide;
    desc.mipmapLevelCount = kLevels;
    desc.arrayLength = int(images.size());
    std::shared_ptr<gpu::Texture> texture = device_->makeTexture(desc);
    const int64_t sliceBytes = int64_t(kSide) * kSide * 4;
    std::shared_ptr<gpu::Buffer> staging = device_->makeBuffer(sliceBytes * int64_t(images.size()));
    std::shared_ptr<gpu::CommandBuffer> cb = queue_ ? queue_->commandBuffer() : nullptr;
    if (!texture || !staging || !cb) {
        warn("efectos: no se pudo crear la textura de partículas");
        return;
    }
    texture->setLabel("partículas");
    gpu::BlitEncoder& blit = cb->makeBlitCommandEncoder();
    auto* bytes = static_cast<uint8_t*>(staging->contents());
    bool ok = true;
    for (size_t i = 0; i < images.size(); ++i) {
        std::memcpy(bytes + sliceBytes * int64_t(i), images[i].second.rgba.data(), size_t(sliceBytes));
        // After a failed copy no further ones are recorded, but the encoder is still ended and the
        // command buffer committed.
        ok = ok && blit.copy(staging, sliceBytes * int64_t(i), kSide * 4, texture, 0, {0, 0}, {kSide, kSide}, int(i));
    }
    ok = ok && blit.generateMipmaps(texture);
    blit.endEncoding();
    cb->commit();
    // The staging buffer is local and the status is final only after completion, so this blocks
    // until the upload is done.
    cb->waitUntilCompleted();
    if (!ok || cb->status() == gpu::CommandBuffer::Status::error) {
        warn("efectos: no se pudo subir la textura de partículas");
        return;
    }
    // Published last, so a failed upload leaves neither a half-filled texture nor slice numbers
    // that point into it.
    array = std::move(texture);
    for (size_t i = 0; i < images.size(); ++i) slice[images[i].first] = int(i);
}

int EffectsGPU::draw(gpu::RenderEncoder& encoder, std::span<const ParticleInstance> blend,
                     std::span<const ParticleInstance> add, std::span<const FlareInstance> flares,
                     const std::optional<ShaftDraw>& shafts) {
    const Counts c = counts(blend.size(), add.size(), shafts ? shafts->vertices.size() / 2 : 0, flares.size(),
                            array != nullptr);
    lastCounts = c;
    if (!ringMade_ || c.draws() == 0) return 0;
    auto* entry = ring_.acquire([this](Buffers& b) { return makeBuffers(b); });
    // Without a buffer set this frame's effects are skipped, though lastCounts already holds the
    // figures.
    if (!entry) return 0;
    // Hands the set back when the command buffer completes, so it is not refilled while the GPU
    // may still read it.
    releaseOnCompletion(encoder.commandBuffer(), entry->inFlight);
    // A larger depth counts as nearer here. Effects are hidden by the scene in front of them but
    // write no depth, so they do not hide one another.
    encoder.setDepthStencilState({gpu::CompareFunction::greaterEqual, false});
    encoder.setCullMode(gpu::CullMode::none);
    int draws = 0;

    if (c.blend + c.add > 0) {
        auto* p = static_cast<ParticleInstance*>(entry->particles->contents());
        // Blended instances come first and added ones follow directly. With 64-byte instances, 10
        // blended ones put the added ones at byte 640, the offset bound for the second draw.
        std::copy_n(blend.begin(), c.blend, p);
        std::copy_n(add.begin(), c.add, p + c.blend);
        encoder.setFragmentTexture(array, effectsshaders::kArrayTexture);
        encoder.setFragmentSampler(sampler_, 0);
        if (c.blend > 0) {
            encoder.setRenderPipelineState(pBlend_);
            encoder.setVertexBuffer(entry->particles, 0, 3);
            // The layout steps per instance, so the six vertices of a particle read the same data
            // and differ by vertex index alone.
            encoder.drawPrimitives(0, 6, c.blend);
            ++draws;
        }
        if (c.add > 0) {
            encoder.setRenderPipelineState(pAdd_);
            encoder.setVertexBuffer(entry->particles, int64_t(c.blend) * int64_t(sizeof(ParticleInstance)), 3);
            encoder.drawPrimitives(0, 6, c.add);
            ++draws;
        }
    }
    if (c.shaftVertices > 0) {
        // A positive count implies that shafts holds a value, since draw() passes 0 to counts()
        // otherwise.
        std::memcpy(entry->shafts->contents(), shafts->vertices.data(), size_t(c.shaftVertices) * 32);
        encoder.setRenderPipelineState(pShaft_);
        encoder.setVertexBuffer(entry->shafts, 0, 3);
        encoder.setFragmentBytes(&shafts->colour, sizeof(glm::vec4), 2);
        encoder.drawPrimitives(0, c.shaftVertices);
        ++draws;
    }
    if (c.flares > 0) {
        std::copy_n(flares.begin(), c.flares, static_cast<FlareInstance*>(entry->flares->contents()));
        encoder.setRenderPipelineState(pFlare_);
        encoder.setVertexBuffer(entry->flares, 0, 3);
        for (int i = 0; i < 3; ++i) encoder.setFragmentTexture(flareTex[size_t(i)], i);
        // Bound again because the particle branch, which also sets it, may have been skipped.
        encoder.setFragmentSampler(sampler_, 0);
        encoder.drawPrimitives(0, 6, c.flares);
        ++draws;
    }
    return draws;
}

}  // namespace sorvanne

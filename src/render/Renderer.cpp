/*
 * Builds the fixed GPU resources and records a frame from a list of views. One scene pass draws
 * the views into a shared HDR target, optional quarter-size bloom passes read that target, a final
 * pass writes the caller's texture, and the overlays then add passes of their own. encode drives
 * all of it: ensureTargets has to come first because it fills the target members the passes use,
 * and encodeScene then runs for each view big enough to draw. Pass labels, draw counts and the
 * final uniforms stay in members after the call.
 */
#include "render/Renderer.h"

#include "core/Error.h"
#include "core/Vertex.h"
#include "platform/Paths.h"
#include "platform/gpu/Buffer.h"
#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/Device.h"
#include "platform/gpu/GPUError.h"
#include "platform/gpu/RenderEncoder.h"
#include "platform/gpu/Sampler.h"
#include "platform/gpu/Texture.h"
#include "render/GPUMesh.h"
#include "render/RendererPipelines.h"
#include "render/ScenePass.h"
#include "render/ShaderCommon.h"
#include "render/TextureCache.h"
#include "core/CommandLine.h"

#include <cmath>
#include <cstring>
#include <filesystem>

namespace sorvanne {

namespace gpu = platform::gpu;

namespace {

// Gives the fallback both when the variable is unset and when readFloat yields no value, so text
// that is not a number does not stop construction.
float floatFromEnvironment(const char* name, float fallback) {
    auto value = platform::environment(name);
    if (!value) return fallback;
    return readFloat(*value).value_or(fallback);
}

// Returns null, with nothing copied, when the device gives no buffer; the constructor checks for
// that at its end.
std::shared_ptr<gpu::Buffer> vertexBuffer(gpu::Device& device, const std::vector<Vertex>& vertices) {
    auto buffer = device.makeBuffer(static_cast<int64_t>(vertices.size() * sizeof(Vertex)));
    if (buffer) std::memcpy(buffer->contents(), vertices.data(), vertices.size() * sizeof(Vertex));
    return buffer;
}

// Sets only position and texture coordinates; other fields keep the defaults of Vertex.
Vertex quadVertex(float x, float y, float z, float u, float v) {
    Vertex vertex;
    vertex.px = x;
    vertex.py = y;
    vertex.pz = z;
    vertex.u = u;
    vertex.v = v;
    return vertex;
}

// Bloom side for a target side, never below 16: 1920 gives 480, while 66 and 10 both give 16.
int quarter(int side) { return side < 64 ? 16 : side / 4; }

}  // namespace

// A null sampler or fixed buffer ends in an Error, so encode and encodeScene can bind them without
// checking.
Renderer::Renderer(std::shared_ptr<gpu::Device> device_, std::shared_ptr<gpu::CommandQueue> queue_,
                   std::shared_ptr<TextureCache> textures_, gpu::PixelFormat outputFormat)
    : device(std::move(device_)), queue(std::move(queue_)), textures(std::move(textures_)),
      outputFormat_(outputFormat) {
    // Read once per renderer. A look strength of 0 or less makes encode skip the bloom passes.
    lookStrength = floatFromEnvironment("SORVANNE_LOOK", 1.0f);
    envScale = floatFromEnvironment("SORVANNE_ENV", 0.6f);
    try {
        pipelines_ = std::make_unique<Pipelines>(*device, outputFormat);
    } catch (const gpu::GPUError& e) {
        // Rethrown as Error so that callers need not know the GPU layer's exception type; only the
        // message is carried over.
        throw Error(e.what());
    }

    // encodeScene indexes these by the low two bits of a draw range's wrap value, 0 to 3.
    samplers_ = wrapSamplers(*device, 8);
    gpu::SamplerDescriptor post;
    post.minFilter = post.magFilter = gpu::SamplerFilter::linear;
    postSampler_ = device->makeSampler(post);
    gpu::SamplerDescriptor env;
    env.minFilter = env.magFilter = gpu::SamplerFilter::linear;
    env.mipFilter = gpu::SamplerMipFilter::linear;
    // Only s repeats, so the map joins up horizontally while t keeps the descriptor's default.
    env.sAddressMode = gpu::SamplerAddressMode::repeat;
    envSampler_ = device->makeSampler(env);

    // One flat square of 40000 units a side, centred on (2200, 1800) and lying 0.2 below zero
    // height, already in world coordinates.
    seaBuffer_ = vertexBuffer(*device, {quadVertex(-17800, -18200, -0.2f, 0, 0), quadVertex(22200, -18200, -0.2f, 0, 0),
                                        quadVertex(22200, 21800, -0.2f, 0, 0), quadVertex(-17800, 21800, -0.2f, 0, 0)});
    // Runs from -1 to 1, so the first two columns of a model matrix act as the quad's half
    // extents. The corner order matches the sea's, which lets both share one index buffer.
    quadBuffer_ = vertexBuffer(*device, {quadVertex(-1, -1, 0, 0, 0), quadVertex(1, -1, 0, 1, 0),
                                         quadVertex(1, 1, 0, 1, 1), quadVertex(-1, 1, 0, 0, 1)});
    seaIndex_ = device->makeBuffer(6 * sizeof(uint32_t));
    if (seaIndex_) {
        const uint32_t indices[6] = {0, 1, 2, 0, 2, 3};
        std::memcpy(seaIndex_->contents(), indices, sizeof indices);
    }
    // Creation reports failure as null, so the results are checked together here; if this throws,
    // the members already built release what they hold.
    for (const auto& s : samplers_)
        if (!s) throw Error("render: no se pudo crear un muestreador");
    if (!postSampler_ || !envSampler_ || !seaBuffer_ || !quadBuffer_ || !seaIndex_)
        throw Error("render: no se pudieron crear los recursos fijos");
}

// Defined here because unique_ptr needs the complete Pipelines type to delete it, and the header
// only declares that type.
Renderer::~Renderer() = default;

// Sizes follow the full target, not the resolution scale, so changing the scale allocates nothing.
// Scene targets of earlier sizes are kept for reuse, but the bloom pair is made again at each size
// change.
void Renderer::ensureTargets(int width, int height) {
    if (sceneColor && sceneColor->width() == width && sceneColor->height() == height) return;
    gpu::TextureDescriptor bloom{gpu::PixelFormat::rgba16Float, quarter(width), quarter(height), 1,
                                 gpu::TextureUsage::shaderReadRenderTarget};
    // Two textures are needed because a blur pass cannot read the one it is writing.
    bloomA = device->makeTexture(bloom);
    bloomB = device->makeTexture(bloom);
    if (auto cached = targetCache_.find({width, height}); cached != targetCache_.end()) {
        sceneColor = cached->second.first;
        sceneDepth = cached->second.second;
        return;
    }
    sceneColor = device->makeTexture(
        {gpu::PixelFormat::rgba16Float, width, height, 1, gpu::TextureUsage::shaderReadRenderTarget});
    sceneDepth = device->makeTexture({gpu::PixelFormat::depth32Float, width, height, 1, gpu::TextureUsage::renderTarget});
    if (sceneColor) sceneColor->setLabel("escena HDR");
    // Emptied before the insert, so the cache holds at most four sizes. The current pair survives
    // the clearing because sceneColor and sceneDepth own references too.
    if (targetCache_.size() >= 4) targetCache_.clear();
    targetCache_[{width, height}] = {sceneColor, sceneDepth};
}

int Renderer::scaledSide(int side, float scale) {
    // Bounded while still a float: a scale of 1e30 or NaN must not reach the int conversion.
    const float scaled = static_cast<float>(side) * scale;
    // NaN and scales of 1 or more fail the comparison and take the whole side. For a side of 1080,
    // a scale of 0.5 gives 540, and 0.01 gives 10, which the next line raises to 64.
    const int whole = scaled < static_cast<float>(side) ? static_cast<int>(std::max(scaled, 0.0f)) : side;
    // The minimum wins even over the side itself: a 40-pixel side gives 64, which is why encode
    // clips its scissor to the target.
    return std::max(kSmallestSide, whole);
}

void Renderer::encode(gpu::CommandBuffer& commandBuffer, const std::vector<RenderView>& views,
                      const std::shared_ptr<Texture>& target, float scale) {
    lastPassLabels.clear();
    const int W = target->width(), H = target->height();
    ensureTargets(W, H);
    // Nothing is recorded in this case and the target keeps its contents; the label list is
    // already empty.
    if (!sceneColor || !sceneDepth || views.empty()) return;

    const int w = scaledSide(W, scale), h = scaledSide(H, scale);

    gpu::RenderPassDescriptor scenePass;
    scenePass.label = views.size() == 1 ? "escena" : "escena ×" + std::to_string(views.size());
    // Below scale 1 the post passes' filters reach past the drawn corner, so the rest of the
    // target must hold something defined, not whatever memory it was made from.
    const bool wholeTarget = views.size() == 1 && w == W && h == H;
    scenePass.color = {sceneColor, wholeTarget ? gpu::LoadAction::dontCare : gpu::LoadAction::clear,
                       gpu::StoreAction::store, {0, 0, 0, 1}};
    // Depth is reversed, so clearing to 0 means farthest. The contents are dropped after the pass,
    // so nothing later may rely on sceneDepth.
    scenePass.depth = gpu::RenderPassDepthAttachment{sceneDepth, gpu::LoadAction::clear, gpu::StoreAction::dontCare, 0};
    gpu::RenderEncoder& encoder = commandBuffer.makeRenderCommandEncoder(scenePass);
    lastPassLabels.push_back(scenePass.label);
    encoder.setCullMode(gpu::CullMode::none);
    ++frameIndex;

    int draws = 0, triangles = 0;
    for (size_t i = 0; i < views.size(); ++i) {
        // encodeScene hands this to the zone fog, which eases per view. A skipped view still uses
        // up its index, so the others keep theirs.
        viewIndex = static_cast<int>(i);
        const RenderRect& r = views[i].rect;
        // Clipped to the target, which only matters for targets below 64 pixels.
        const int x0 = static_cast<int>(std::round(r.x * w)), y0 = static_cast<int>(std::round(r.y * h));
        const int x1 = static_cast<int>(std::round((r.x + r.w) * w)), y1 = static_cast<int>(std::round((r.y + r.h) * h));
        if (x1 - x0 <= 7 || y1 - y0 <= 7) continue;
        encoder.setViewport({double(x0), double(y0), double(x1 - x0), double(y1 - y0), 0, 1});
        // Only the scissor is clipped. The viewport keeps the whole rectangle, so the picture is
        // cut off at the target's edge instead of squashed.
        encoder.setScissorRect({x0, y0, std::min(x1, W) - x0, std::min(y1, H) - y0});
        const auto [d, t] = encodeScene(encoder, views[i].frame);
        draws += d;
        triangles += t;
    }
    // The scene pass has to end before the following passes can sample sceneColor.
    encoder.endEncoding();
    lastDrawCalls = draws;
    lastTriangles = triangles;

    PostUniforms post;
    // The share of the target that was drawn: a 1920-pixel side at scale 0.5 gives 0.5.
    post.uvScale = {float(w) / float(W), float(h) / float(H)};
    post.strength = gradeStrength;
    const bool bloom = fx && bloomA && bloomB && lookStrength > 0;
    if (bloom) {
        post.look = lookStrength;
        // The zone tint belongs to the look: without it the fixed amber stays.
        if (const auto fxOverlay = effects.lock(); fxOverlay && !fxOverlay->hidden())
            post.tint = zoneScreenTint(fxOverlay->lastTint());
        post.bloomTint = glm::vec4(fx->bloomTint * fx->bloomIntensity * 1.6f, 1);
        post.bloomCurve = fx->bloomCurve.y;
        post.blackCurve = fx->blackBloomCurve.y;
        post.misc = {fx->blackBloomIntensity, fx->desaturation * 0.6f, 0, 0};

        // Each call opens and closes its own pass, so the next one can read its result. The old
        // contents need no loading because the draw covers the whole texture.
        auto fullScreen = [&](const std::shared_ptr<Texture>& into, const std::shared_ptr<Texture>& from,
                              const std::shared_ptr<gpu::RenderPipeline>& pipeline, const void* bytes, size_t length,
                              const char* label) {
            gpu::RenderPassDescriptor pass;
            pass.label = label;
            pass.color = {into, gpu::LoadAction::dontCare, gpu::StoreAction::store, {}};
            gpu::RenderEncoder& e = commandBuffer.makeRenderCommandEncoder(pass);
            lastPassLabels.push_back(label);
            e.setRenderPipelineState(pipeline);
            e.setFragmentBytes(bytes, length, 0);
            e.setFragmentTexture(from, 0);
            e.setFragmentSampler(postSampler_, 0);
            e.drawPrimitives(0, 3);
            e.endEncoding();
        };
        fullScreen(bloomA, sceneColor, pipelines_->bright, &post, sizeof post, "bloom: brillo");
        // Steps of 1.5 texels of the quarter-size texture: at 480 wide, 1.5 / 480 = 0.003125. The
        // first blur goes from A to B and the second back, so the result ends in bloomA.
        const glm::vec4 across(1.5f / float(bloomA->width()), 0, 0, 0);
        fullScreen(bloomB, bloomA, pipelines_->blur, &across, sizeof across, "bloom: desenfoque");
        const glm::vec4 down(0, 1.5f / float(bloomA->height()), 0, 0);
        fullScreen(bloomA, bloomB, pipelines_->blur, &down, sizeof down, "bloom: desenfoque");
    }

    gpu::RenderPassDescriptor final;
    final.label = "tono PS2";
    final.color = {target, gpu::LoadAction::dontCare, gpu::StoreAction::store, {}};
    gpu::RenderEncoder& e = commandBuffer.makeRenderCommandEncoder(final);
    lastPassLabels.push_back(final.label);
    e.setRenderPipelineState(pipelines_->post);
    e.setFragmentBytes(&post, sizeof post, 0);
    lastPost = post;
    e.setFragmentTexture(sceneColor, 0);
    // The slot needs a texture even without bloom, so sceneColor is bound twice then.
    e.setFragmentTexture(bloom ? bloomA : sceneColor, 1);
    e.setFragmentSampler(postSampler_, 0);
    e.drawPrimitives(0, 3);
    e.endEncoding();

    overlays.forEach([&](const auto& overlay) { overlay->encodeScreen(commandBuffer, target); });
}

// A remembered null comes back from the first lookup like any other hit, so an absent file is
// looked for on disk only once.
std::shared_ptr<Renderer::Texture> Renderer::fxTexture(const std::string& name) {
    if (auto found = fxTextureCache_.find(name); found != fxTextureCache_.end()) return found->second;
    if (fx && fx->loaded) {
        const std::filesystem::path file = fx->root / (name + ".png");
        // The error_code overload turns a file system error into "does not exist" instead of an
        // exception.
        std::error_code ec;
        if (std::filesystem::exists(file, ec)) {
            // A failed decode is remembered by the texture cache itself.
            auto texture = textures->texture(file, true);
            if (texture) fxTextureCache_[name] = texture;
            return texture;
        }
    }
    fxTextureCache_[name] = nullptr;
    return nullptr;
}

}  // namespace sorvanne

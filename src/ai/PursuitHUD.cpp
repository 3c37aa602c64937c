/*
 * Turns the police state into a list of rectangles and labels, then draws that list over an
 * existing image. layout works out positions from the state and target size without touching the
 * GPU; encode calls it each time it draws, fetches label textures through text and submits
 * everything as textured quads. List order is drawing order, so later elements cover earlier ones.
 * Label sizes are known only once their textures exist, so anchoring is left to encode.
 */
#include "ai/PursuitHUD.h"

#include "ai/AIConfig.h"
#include "ai/AIVehicle.h"
#include "ai/AIWorld.h"
#include "ai/PoliceManager.h"
#include "core/Error.h"
#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/Device.h"
#include "platform/gpu/GPUError.h"
#include "platform/gpu/RenderEncoder.h"
#include "platform/gpu/Sampler.h"
#include "platform/gpu/Texture.h"
#include "platform/text/TextRaster.h"
#include "render/TexturedQuad.h"

#include <algorithm>
#include <cmath>

namespace sorvanne {

namespace gpu = platform::gpu;

namespace {

using Element = PursuitHUD::Element;

// The empty text is what makes encode draw a plain rectangle.
Element box(float x, float y, float w, float h, glm::vec4 color) { return {x, y, w, h, color, {}, 0, 0}; }
Element label(std::string text, float px, glm::vec4 color, float x, float y, float anchor) {
    return {x, y, 0, 0, color, std::move(text), px, anchor};
}

// Pips for a heat cap that is not a small non-negative number: none at all.
int pipCount(float maxHeat) {
    if (!std::isfinite(maxHeat) || maxHeat < 0) return 0;
    // The ceiling of 64 keeps the cast in range, and a fractional cap is cut down: 5.5 gives 5
    // pips.
    return static_cast<int>(std::min(maxHeat, 64.0f));
}

}  // namespace

const glm::vec4 PursuitHUD::amber{1.0f, 0.62f, 0.12f, 1.0f};
const glm::vec4 PursuitHUD::green{0.3f, 0.95f, 0.42f, 1.0f};
const glm::vec4 PursuitHUD::red{1.0f, 0.16f, 0.1f, 1.0f};
const glm::vec4 PursuitHUD::blue{0.35f, 0.65f, 1.0f, 1.0f};
const glm::vec4 PursuitHUD::dark{0, 0, 0, 0.55f};

PursuitHUD::PursuitHUD(std::shared_ptr<gpu::Device> device, gpu::PixelFormat outputFormat, const PoliceManager& police)
    : device_(std::move(device)), police_(police) {
    // GPU failures are rethrown as Error, so callers handle one kind of exception for the whole
    // constructor.
    try {
        pipeline_ = makeTexturedQuadPipeline(*device_, "HUD persecución", outputFormat, gpu::BlendMode::alpha);
    } catch (const gpu::GPUError& e) {
        throw Error(e.what());
    }
    gpu::SamplerDescriptor s;
    s.minFilter = s.magFilter = gpu::SamplerFilter::linear;
    sampler_ = device_->makeSampler(s);
    // One white pixel lets plain rectangles go through the same textured pipeline as labels,
    // without a second pipeline or a switch between them.
    white_ = device_->makeTexture({gpu::PixelFormat::rgba8Unorm, 1, 1, 1, gpu::TextureUsage::shaderRead});
    const uint8_t pixel[4] = {255, 255, 255, 255};
    // Every element needs both; without them the readout could draw nothing at all.
    if (!sampler_ || !white_ || !white_->replace(0, pixel, 4))
        throw Error("no se pudo crear el HUD de persecución");
}

PursuitHUD::~PursuitHUD() = default;

// Returns left, bottom, right, top. Pixel y grows downward and device y upward, so the box's lower
// edge gives the smaller y. On 1920 × 1080, the box (0, 0, 960, 540) becomes (-1, 0, 0, 1). Width
// and height must not be zero.
glm::vec4 PursuitHUD::ndc(float x, float y, float w, float h, int width, int height) {
    const float W = float(width), H = float(height);
    return {x / W * 2 - 1, 1 - (y + h) / H * 2, (x + w) / W * 2 - 1, 1 - y / H * 2};
}

std::vector<Element> PursuitHUD::layout(const PoliceManager& police, int width, int height) {
    using State = PoliceManager::State;
    std::vector<Element> out;
    // Sizes are written for a target 1080 pixels high and scaled by s, so the readout keeps its
    // proportions to the height.
    const float W = float(width), H = float(height), s = H / 1080.0f;

    out.push_back(label("HEAT", 30 * s, amber, 48 * s, 40 * s, 0));
    const float heat = police.heat;
    const float fullPips = std::floor(heat);
    for (int i = 0, n = pipCount(AIConfig::maxOpenWorldHeat); i < n; ++i) {
        const float x = 140 * s + 30 * s * float(i);
        out.push_back(box(x, 48 * s, 24 * s, 22 * s, dark));
        // Each pip shows its own share of heat. At 2.4 the first two are full and red, and the
        // third is amber and 40% wide; at exactly 3 there are three red and no amber.
        const float f = heat - float(i);
        const float fraction = f >= 1 ? 1 : f > 0 ? f : 0;
        if (fraction > 0) out.push_back(box(x + 2 * s, 50 * s, 20 * s * fraction, 18 * s, float(i) < fullPips ? red : amber));
    }

    if (police.state == State::chase || police.state == State::cooldown) {
        int cops = 0;
        for (const auto& v : police.world.vehicles)
            if (v->isCop() && v->copRole == AIVehicle::CopRole::pursuit) ++cops;
        out.push_back(label("COPS " + std::to_string(cops), 24 * s, {1, 1, 1, 0.9f}, 48 * s, 82 * s, 0));
    }

    // The width limit matters on narrow targets: 1920 × 1080 gives 806 pixels from the 42%, while
    // 3440 × 1440 stops at the scaled 820, about 1093.
    const float bw = std::min(W * 0.42f, 820 * s);
    const float L = (W - bw) / 2, T = H - 120 * s, bh = 16 * s, C = L + bw / 2;
    const Element frame = box(L - 3 * s, T - 3 * s, bw + 6 * s, bh + 6 * s, dark);
    switch (police.state) {
    case State::chase: {
        out.push_back(frame);
        // The 5 must match the arrest time in PoliceManager::pursue, or the bar would not be full
        // at the moment of arrest.
        const float b = police.bustTimer / 5;
        const float m = police.meter;
        // A running bust timer takes the bar over from the proximity meter. Otherwise meter, which
        // spans -0.5 to 0.5, is doubled to fill one half: red to the right of centre, green to the
        // left.
        if (b > 0.01f) {
            out.push_back(box(C, T, bw / 2 * std::min(b, 1.0f), bh, red));
        } else if (m > 0) {
            out.push_back(box(C, T, bw / 2 * std::min(2 * m, 1.0f), bh, red));
        } else if (m < 0) {
            const float w = bw / 2 * std::min(-2 * m, 1.0f);
            out.push_back(box(C - w, T, w, bh, green));
        }
        // The centre mark comes after the bars so that it stays visible on top of them.
        out.push_back(box(C - 1.5f * s, T - 6 * s, 3 * s, 28 * s, {1, 1, 1, 0.9f}));
        out.push_back(label("EVADE", 28 * s, green, L, T - 40 * s, 0));
        out.push_back(label("BUSTED", 28 * s, red, L + bw, T - 40 * s, 1));
        out.push_back(label("PURSUIT", 22 * s, amber, C, T + 24 * s, 0.5f));
        break;
    }
    case State::cooldown: {
        out.push_back(frame);
        // Fills from the left as evade nears 1; the clamp keeps the bar inside its frame.
        const float w = bw * std::clamp(police.evade, 0.0f, 1.0f);
        if (w > 0) out.push_back(box(L, T, w, bh, blue));
        out.push_back(label("COOLDOWN", 32 * s, blue, C, T - 44 * s, 0.5f));
        break;
    }
    case State::busted:
        out.push_back(label("BUSTED", 110 * s, red, W / 2, 0.38f * H, 0.5f));
        break;
    case State::evaded:
        out.push_back(label("EVADED", 110 * s, green, W / 2, 0.38f * H, 0.5f));
        break;
    // Only the heat row is returned here, and encode draws nothing in this state.
    case State::none:
        break;
    }
    return out;
}

std::shared_ptr<gpu::Texture> PursuitHUD::text(const std::string& text, float px) {
    // The size is cut to whole pixels in the key, so 30.2 and 30.9 share whichever texture was
    // made first. A new target height usually means new entries.
    const std::string key = text + "|" + std::to_string(static_cast<long long>(px));
    if (const auto it = textCache_.find(key); it != textCache_.end()) return it->second;
    const auto bitmap = platform::renderTextLine(text, px, px * 0.06f);
    // Failures are not stored, so the next request for the same label tries again.
    if (!bitmap) return nullptr;
    auto texture =
        device_->makeTexture({gpu::PixelFormat::rgba8Unorm, bitmap->width, bitmap->height, 1, gpu::TextureUsage::shaderRead});
    if (!texture || !texture->replace(0, bitmap->rgba.data(), int64_t(bitmap->width) * 4)) return nullptr;
    textCache_[key] = texture;
    return texture;
}

void PursuitHUD::encode(gpu::CommandBuffer& commandBuffer, const std::shared_ptr<gpu::Texture>& target) {
    if (!enabled || police_.state == PoliceManager::State::none || !target) return;
    const int W = target->width(), H = target->height();
    const float s = float(H) / 1080.0f;
    gpu::RenderPassDescriptor pass;
    pass.label = "HUD persecución";
    // Loading the target keeps the finished frame underneath; clearing it would leave only the
    // readout.
    pass.color = {target, gpu::LoadAction::load, gpu::StoreAction::store, {}};
    gpu::RenderEncoder& encoder = commandBuffer.makeRenderCommandEncoder(pass);
    if (encoder.isEnded()) return;
    encoder.setRenderPipelineState(pipeline_);
    encoder.setFragmentSampler(sampler_, 0);
    auto quad = [&](float x, float y, float w, float h, glm::vec4 color, const std::shared_ptr<gpu::Texture>& texture) {
        const TexturedQuad q{ndc(x, y, w, h, W, H), color, {0, 0, 1, 1}};
        encoder.setVertexBytes(&q, sizeof q, 0);
        encoder.setFragmentTexture(texture, 0);
        encoder.drawPrimitives(0, 6);
    };
    // Once the encoder is open the loop skips elements instead of returning, so endEncoding is
    // reached and one missing label does not cost the rest.
    for (const Element& e : layout(police_, W, H)) {
        if (e.text.empty()) {
            quad(e.x, e.y, e.w, e.h, e.color, white_);
            continue;
        }
        const auto t = text(e.text, e.px);
        if (!t) continue;
        const float w = float(t->width()), h = float(t->height());
        // The anchor shifts the label by a share of its width: 200 pixels wide, anchored 0.5 at x
        // = 960, it starts at 860.
        const float x0 = e.x - e.anchor * w;
        // The shadow goes first, offset down and right, so the label covers it; its alpha follows
        // the label's at 60%.
        quad(x0 + 2 * s, e.y + 2 * s, w, h, {0, 0, 0, e.color.a * 0.6f}, t);
        quad(x0, e.y, w, h, e.color, t);
    }
    encoder.endEncoding();
}

}  // namespace sorvanne

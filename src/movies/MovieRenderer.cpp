/*
 * Draws a movie picture and its subtitle into a render target. The picture's pixels go through a
 * ring of staging buffers into a texture, which is drawn as a centred 4:3 quad on black; the
 * subtitle is composed on the CPU, turned into a texture and blended on top. encode drives it all
 * and records the copy ahead of the render pass that samples it. Pipelines, picture texture,
 * staging ring and the last subtitle are kept between calls, and a part that cannot be made is
 * left out of that frame.
 */
#include "movies/MovieRenderer.h"

#include "platform/gpu/BlitEncoder.h"
#include "platform/gpu/Buffer.h"
#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/Device.h"
#include "platform/gpu/GPUError.h"
#include "platform/gpu/RenderEncoder.h"
#include "platform/gpu/RenderPipeline.h"
#include "platform/gpu/Sampler.h"
#include "platform/gpu/Texture.h"
#include "platform/text/TextRaster.h"
#include "render/TexturedQuad.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace sorvanne {

namespace gpu = platform::gpu;

namespace {

// Coverage of a rounded rectangle filling w × h with corner radius r, at pixel (x, y).
float roundedCoverage(int x, int y, int w, int h, float r) {
    const float px = x + 0.5f, py = y + 0.5f;
    // The nearest point of the rectangle inset by r; in a corner that is the centre of its arc.
    // Needs r to be at most half of w and of h, or the clamp bounds cross. With r = 4, pixel (0,
    // 0) lies 4.95 from its centre and gets 0.
    const float cx = std::clamp(px, r, w - r), cy = std::clamp(py, r, h - r);
    const float d = std::hypot(px - cx, py - cy);
    return std::clamp(r + 0.5f - d, 0.0f, 1.0f);
}

// A box blur of the coverage, run twice for a softer edge, radius in pixels.
std::vector<float> blurred(const std::vector<float>& in, int w, int h, int radius) {
    // Each pass blurs rows from a into b, then columns from b back into a, so the result is always
    // in a.
    std::vector<float> a = in, b(in.size());
    if (radius < 1) return a;
    for (int pass = 0; pass < 2; ++pass) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                float sum = 0;
                for (int k = -radius; k <= radius; ++k) {
                    const int xx = x + k;
                    if (xx >= 0 && xx < w) sum += a[size_t(y) * size_t(w) + size_t(xx)];
                }
                // Divides by the full window at the borders too, so pixels outside count as empty
                // and the edge fades. With radius 1 a lone 1.0 becomes 1/3 along its row, and 1/9
                // over a 3 × 3 square once the columns are done.
                b[size_t(y) * size_t(w) + size_t(x)] = sum / float(2 * radius + 1);
            }
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                float sum = 0;
                for (int k = -radius; k <= radius; ++k) {
                    const int yy = y + k;
                    if (yy >= 0 && yy < h) sum += b[size_t(yy) * size_t(w) + size_t(x)];
                }
                a[size_t(y) * size_t(w) + size_t(x)] = sum / float(2 * radius + 1);
            }
    }
    return a;
}

}  // namespace

MovieRenderer::Rect MovieRenderer::movieRect(int width, int height, float aspect) {
    const float t = float(width) / float(std::max(height, 1));
    Rect r;
    float sx = 1, sy = 1;
    if (aspect < t) {
        sx = aspect / t;
        r.pxW = int(sx * float(width));
        r.pxH = height;
    } else {
        sy = t / aspect;
        r.pxW = width;
        r.pxH = int(sy * float(height));
    }
    r.x0 = -sx;
    r.y0 = -sy;
    r.x1 = sx;
    r.y1 = sy;
    return r;
}

// A movie 1080 pixels high gives 45.36; below 334 the minimum of 14 applies.
float MovieRenderer::subtitlePoints(int movieHeight) { return std::max(float(movieHeight) * 0.042f, 14.0f); }

std::optional<MovieRenderer::Bitmap> MovieRenderer::renderSubtitle(const std::string& text, int maxWidth,
                                                                   int movieHeight) {
    const float s = subtitlePoints(movieHeight);
    const auto block = platform::renderTextBlock(text, s, float(maxWidth) * 0.86f, s * 0.12f);
    if (!block) return std::nullopt;
    const int tw = block->width + 4, th = block->height + 2;
    const float padX = s * 0.6f, padY = s * 0.3f;
    Bitmap out;
    // At s = 14 a text block of 100 × 16 gets a panel of 120 × 26, with the text starting at
    // column 10 and row 4.
    out.w = int(2 * padX + float(tw));
    out.h = int(2 * padY + float(th));
    if (out.w < 1 || out.h < 1) return std::nullopt;
    const int W = out.w, H = out.h;
    // The text's coverage where it lands: centred in its frame, the frame's top padY below the top.
    const int left = int(padX) + 2, top = H - int(padY) - th;
    std::vector<float> text01(size_t(W) * size_t(H), 0.0f), shadow(size_t(W) * size_t(H), 0.0f);
    for (int y = 0; y < block->height; ++y)
        for (int x = 0; x < block->width; ++x) {
            const int X = left + x, Y = top + y;
            // Keeps the index inside the panel should rounding push the text over its border.
            if (X < 0 || Y < 0 || X >= W || Y >= H) continue;
            const float a = block->alpha[size_t(y) * size_t(block->width) + size_t(x)] / 255.0f;
            text01[size_t(Y) * size_t(W) + size_t(X)] = a;
            // Kept apart from the text, since only the shadow is blurred.
            if (Y + 1 < H) shadow[size_t(Y + 1) * size_t(W) + size_t(X)] = a;  // one pixel down
        }
    // As s is at least 14, the radius is at least 2 (1.68 rounded).
    shadow = blurred(shadow, W, H, int(std::lround(s * 0.12f)));

    out.pixels.assign(size_t(W) * size_t(H) * 4, 0);
    // Limited to half of either side, which roundedCoverage relies on.
    const float radius = std::min({s * 0.2f, W / 2.0f, H / 2.0f});
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const size_t i = size_t(y) * size_t(W) + size_t(x);
            // Premultiplied: black panel, black shadow over it, white text over both.
            float colour = 0, alpha = 0.6f * roundedCoverage(x, y, W, H, radius);
            const float sa = 0.9f * std::min(shadow[i], 1.0f);
            // Each layer covers what lies below by its own alpha. Inside the panel, without
            // shadow, half-covered text gives colour 0.5 and alpha 0.5 + 0.6 × 0.5 = 0.8, stored
            // as 128 and 204. Colour must not exceed alpha, or the premultiplied blend would come
            // out too bright.
            alpha = sa + alpha * (1 - sa);
            colour = colour * (1 - sa);
            const float ta = text01[i];
            colour = ta + colour * (1 - ta);
            alpha = ta + alpha * (1 - ta);
            const uint8_t c = uint8_t(std::lround(std::clamp(colour, 0.0f, 1.0f) * 255));
            uint8_t* p = &out.pixels[i * 4];
            // The three channels are equal, so their order in the texture does not matter here.
            p[0] = p[1] = p[2] = c;
            p[3] = uint8_t(std::lround(std::clamp(alpha, 0.0f, 1.0f) * 255));
        }
    return out;
}

MovieRenderer::MovieRenderer(std::shared_ptr<gpu::Device> device) : device_(std::move(device)) {
    gpu::SamplerDescriptor s;
    // The picture is stretched to the movie rectangle, so it is filtered both when enlarged and
    // when reduced.
    s.minFilter = gpu::SamplerFilter::linear;
    s.magFilter = gpu::SamplerFilter::linear;
    sampler_ = device_->makeSampler(s);
}

MovieRenderer::~MovieRenderer() = default;

std::shared_ptr<gpu::RenderPipeline> MovieRenderer::pipeline(gpu::PixelFormat format, bool blend) {
    // Gives each format and blend mode its own key: a format of value 3 has 6 for opaque and 7 for
    // blended.
    const int key = int(format) * 2 + (blend ? 1 : 0);
    if (const auto it = pipelines_.find(key); it != pipelines_.end()) return it->second;
    try {
        auto made = makeTexturedQuadPipeline(*device_, "película", format,
                                             blend ? gpu::BlendMode::premultiplied : gpu::BlendMode::none);
        if (!made) return nullptr;
        return pipelines_[key] = made;
    } catch (const gpu::GPUError&) {
        // The frame is black, and the next one tries again; nothing to tell the player.
        return nullptr;
    }
}

// Returns false when the picture cannot be brought to the texture; encode then leaves it out and
// still draws the subtitle.
bool MovieRenderer::upload(gpu::CommandBuffer& cb, const platform::video::BGRAImage& image) {
    // Rows are taken as packed, four bytes a pixel: 720 × 576 needs 1658880 bytes. A shorter image
    // is refused, as the copy below would read past its end.
    const int64_t bytes = int64_t(image.width) * image.height * 4;
    if (image.width < 1 || image.height < 1 || int64_t(image.bgra.size()) < bytes) return false;
    // Reused as long as the picture size stays the same.
    if (!picture_ || picture_->width() != image.width || picture_->height() != image.height) {
        picture_ = device_->makeTexture({gpu::PixelFormat::bgra8Unorm, image.width, image.height, 1,
                                         gpu::TextureUsage::shaderRead});
        if (!picture_) return false;
        picture_->setLabel("película");
    }
    // Buffers only grow: a bigger picture empties the ring so that it is rebuilt at the new size,
    // and a smaller one uses the front of the buffers there are. Every buffer thus holds at least
    // the bytes copied below.
    if (bytes > stagingBytes_) {
        staging_ = {};
        stagingBytes_ = bytes;
    }
    const auto make = [&](Staging& s) {
        s.buffer = device_->makeBuffer(stagingBytes_);
        return s.buffer != nullptr;
    };
    // Begins with two, so one can be written while the GPU reads the other. A ring filled only in
    // part is dropped, and the next call starts again from an empty one.
    if (staging_.size() == 0 && !staging_.fill(2, make)) {
        staging_ = {};
        return false;
    }
    auto* entry = staging_.acquire(make);
    if (!entry) return false;
    std::memcpy(entry->buffer->contents(), image.bgra.data(), size_t(bytes));
    releaseOnCompletion(cb, entry->inFlight);
    // A ring replaced for bigger pictures may drop a buffer the GPU still reads.
    cb.addCompletedHandler([keep = entry->buffer](gpu::CommandBuffer&) {});
    gpu::BlitEncoder& blit = cb.makeBlitCommandEncoder();
    const bool copied = blit.copy(entry->buffer, 0, int64_t(image.width) * 4, picture_, 0, {0, 0},
                                  {image.width, image.height});
    blit.endEncoding();
    return copied;
}

std::optional<MovieRenderer::SubtitleTexture> MovieRenderer::subtitleTexture(const std::string& text, int width,
                                                                             int movieHeight) {
    // Holds one subtitle, so the text is rasterised again only when it or the width changes. The
    // width can stand for the size because encode passes a 4:3 rectangle, whose height follows
    // from it to within a pixel.
    if (subtitle_ && subtitle_->text == text && subtitle_->width == width) return subtitle_->texture;
    const auto bitmap = renderSubtitle(text, width, movieHeight);
    if (!bitmap) return std::nullopt;
    auto tex = device_->makeTexture({gpu::PixelFormat::bgra8Unorm, bitmap->w, bitmap->h, 1, gpu::TextureUsage::shaderRead});
    if (!tex || !tex->replace(0, bitmap->pixels.data(), int64_t(bitmap->w) * 4)) return std::nullopt;
    tex->setLabel("subtítulo");
    // Replaced only after the pixels are in the texture, so a failed attempt is not remembered and
    // is made again on the next call.
    subtitle_ = Held{text, width, {tex, bitmap->w, bitmap->h}};
    return subtitle_->texture;
}

void MovieRenderer::encode(gpu::CommandBuffer& cb, const std::shared_ptr<gpu::Texture>& target,
                           const platform::video::BGRAImage* image, const std::optional<std::string>& subtitle) {
    if (!target) return;
    // Comes before the render encoder is made: the copy needs an encoder of its own, which has to
    // end before the pass begins.
    const bool picture = image && sampler_ && upload(cb, *image);
    gpu::RenderPassDescriptor pass;
    pass.label = "película";
    // Clearing to opaque black makes the bars around the picture, and the whole frame when there
    // is none.
    pass.color = {target, gpu::LoadAction::clear, gpu::StoreAction::store, {0, 0, 0, 1}};
    gpu::RenderEncoder& encoder = cb.makeRenderCommandEncoder(pass);
    if (encoder.isEnded()) return;
    // The picture is opaque: blending it would give the same pixels at the cost of reading the target.
    const auto opaque = pipeline(target->pixelFormat(), false);
    const auto pipe = pipeline(target->pixelFormat(), true);
    if (!pipe || !opaque || !sampler_) {
        // The pass is ended on this way out too, so the target is still cleared and the command
        // buffer can go on.
        encoder.endEncoding();
        return;
    }
    const int W = target->width(), H = target->height();
    // The shape is fixed and does not come from the pixel counts: a 720 × 576 picture, 1.25 by its
    // pixels, is stretched to 4:3.
    const Rect r = movieRect(W, H, 4.0f / 3.0f);
    encoder.setFragmentSampler(sampler_, 0);
    const auto draw = [&](const TexturedQuad& q, const std::shared_ptr<gpu::Texture>& texture) {
        // The quad travels as inline bytes, so no vertex buffer has to outlive the call.
        encoder.setVertexBytes(&q, sizeof q, 0);
        encoder.setFragmentTexture(texture, 0);
        encoder.drawPrimitives(0, 6);
    };
    if (picture) {
        encoder.setRenderPipelineState(opaque);
        draw({{r.x0, r.y0, r.x1, r.y1}}, picture_);
    }
    encoder.setRenderPipelineState(pipe);
    if (subtitle && !subtitle->empty())
        if (const auto sub = subtitleTexture(*subtitle, r.pxW, r.pxH)) {
            // Clip space is 2 wide, so this shows the bitmap pixel for pixel: 480 pixels in a
            // target of 1920 give 0.25 to each side, a quarter of the width.
            const float halfW = float(sub->w) / float(W);
            // Measured from the movie's lower edge, not the target's, so the text stays on the
            // picture when there are bars below: with y0 = -1 and y1 = 1 it is -0.88.
            const float bottom = r.y0 + 0.06f * (r.y1 - r.y0);
            draw({{-halfW, bottom, halfW, bottom + 2.0f * float(sub->h) / float(std::max(H, 1))}}, sub->tex);
        }
    encoder.endEncoding();
}

}  // namespace sorvanne

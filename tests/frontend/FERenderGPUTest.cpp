// The front-end renderer on the GPU: a sample package drawn over a plain frame, checked against
// the renderer's own vertex lists.
#include "frontend/FEAssets.h"
#include "frontend/FERenderer.h"
#include "frontend/FERuntime.h"

#include "platform/GPUTesting.h"
#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/CommandQueue.h"
#include "platform/gpu/RenderEncoder.h"
#include "platform/gpu/Texture.h"
#include "platform/image/PNG.h"

#include <cstdlib>
#include <filesystem>

namespace sorvanne::test {
namespace ferendergpu {

namespace fs = std::filesystem;
namespace gpu = platform::gpu;

const fs::path kSampleFrontend = fs::path(SORVANNE_SAMPLE_DIR) / "map-data" / "SLUS-24680";
// A 640 × 480 canvas fits this target at 540 / 480 = 1.125 pixels a unit. It is then 720 pixels
// wide, with 120 free on each side.
constexpr int kW = 960, kH = 540;
constexpr uint8_t kBackground[4] = {30, 60, 90, 255};  // B, G, R, A in the target

// Pixel rectangles, half-open, of quads in the list: all draws, or those with one texture.
struct Box {
    int x0, y0, x1, y1;
};

// Each quad is six vertices in a row, and its box is the bounds of those six after turning device
// coordinates into pixels. Give `only` to keep just the quads of draws that use that texture.
std::vector<Box> quadBoxes(const FEDrawList& list, const gpu::Texture* only = nullptr) {
    std::vector<Box> out;
    for (const auto& d : list.draws) {
        if (only && d.tex.get() != only) continue;
        for (int q = d.start; q + 6 <= d.start + d.count; q += 6) {
            float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
            for (int k = 0; k < 6; ++k) {
                const glm::vec2 p = list.verts[size_t(q + k)].pos;
                // Device y points up and pixel y down, hence 1 - p.y: device (-0.75, 1) is pixel
                // (120, 0).
                const float px = (p.x + 1) / 2 * kW, py = (1 - p.y) / 2 * kH;
                x0 = std::min(x0, px), x1 = std::max(x1, px), y0 = std::min(y0, py), y1 = std::max(y1, py);
            }
            // Rounded outwards, so a pixel the quad covers only in part counts as inside: 10.2 to
            // 19.7 becomes 10 to 20.
            out.push_back({int(std::floor(x0)), int(std::floor(y0)), int(std::ceil(x1)), int(std::ceil(y1))});
        }
    }
    return out;
}

bool inside(const std::vector<Box>& boxes, int x, int y) {
    for (const Box& b : boxes)
        if (x >= b.x0 && x < b.x1 && y >= b.y0 && y < b.y1) return true;
    return false;
}

// The largest difference among the three colour channels of the pixel whose first byte is at `i`.
// Alpha is left out.
int difference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, size_t i) {
    int most = 0;
    for (size_t c = 0; c < 3; ++c) most = std::max(most, std::abs(int(a[i + c]) - int(b[i + c])));
    return most;
}

class FERenderGPU : public GPUTest {};

TEST_F(FERenderGPU, DialogOverAPlainFrameStaysInItsBoxesAndShowsItsText) {
    const auto queue = device->makeCommandQueue(4, "prueba Pelm");
    auto store = FEAssets::make(kSampleFrontend, device, queue);
    ASSERT_NE(store, nullptr);
    auto dialog = FEPackageRT::make("Dialog", *store);
    ASSERT_NE(dialog, nullptr);
    dialog->advance(16);
    FERenderer renderer(device, gpu::PixelFormat::bgra8Unorm);
    const auto target = device->makeTexture({gpu::PixelFormat::bgra8Unorm, kW, kH, 1,
                                             gpu::TextureUsage::shaderReadRenderTarget});
    ASSERT_NE(target, nullptr);

    // Draws the dialog with its text objects shown or hidden and returns the target's bytes. Each
    // call also refills renderer.list, so whatever is wanted from one call's list must be taken
    // before the next call.
    auto render = [&](bool texts) {
        for (const auto& obj : dialog->all)
            if (obj->def->type == FEObjType::text) dialog->setVisible(obj.get(), texts);
        const auto cb = queue->commandBuffer();
        gpu::RenderPassDescriptor plain;
        plain.label = "fondo";
        // The background is kept in the target's byte order, B, G, R, while a clear colour is R,
        // G, B from 0 to 1, hence the indices 2, 1, 0.
        plain.color = {target, gpu::LoadAction::clear, gpu::StoreAction::store,
                       {kBackground[2] / 255.0, kBackground[1] / 255.0, kBackground[0] / 255.0, 1}};
        // A pass without draws still clears. The dialog is encoded after it into the same command
        // buffer, so it lands on the plain colour.
        cb->makeRenderCommandEncoder(plain).endEncoding();
        renderer.encode(*cb, target, {FEBatch{{dialog.get()}, std::nullopt, std::nullopt}});
        cb->commit();
        // The target may be read only once the GPU has finished writing it.
        cb->waitUntilCompleted();
        EXPECT_EQ(cb->status(), gpu::CommandBuffer::Status::completed);
        return readBack(*device, target, 0);
    };

    // The picture without text serves as reference: where the full one differs from it, the text
    // made the change.
    const auto bare = render(false);
    const auto boxesBare = quadBoxes(renderer.list);
    const auto full = render(true);
    ASSERT_EQ(full.size(), size_t(kW) * kH * 4);
    const auto boxes = quadBoxes(renderer.list);
    const auto font = store->font(feHash("FONT_MAIN"));
    // The glyph checks at the end measure distance-field strokes, so another kind of font stops
    // the test here.
    ASSERT_TRUE(font && font->isSDF);
    const auto glyphs = quadBoxes(renderer.list, font->texture.get());
    // Keeps the glyph loop below from passing on an empty list; the text has seven characters.
    ASSERT_GE(glyphs.size(), 6u) << "SEGURO?";
    EXPECT_GT(renderer.lastDraws, 1);
    EXPECT_LT(renderer.lastDraws, 8) << "neighbouring quads merged";

    std::vector<uint8_t> rgba(full.size());
    int drawn = 0, strayDrawn = 0, strayText = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const size_t i = (size_t(y) * kW + size_t(x)) * 4;
            // The target holds B, G, R, A and the picture to be written R, G, B, A, so the first
            // and third bytes change places. Alpha is set opaque.
            rgba[i] = full[i + 2], rgba[i + 1] = full[i + 1], rgba[i + 2] = full[i], rgba[i + 3] = 255;
            bool background = true;
            // Two steps a channel leave room for rounding in the clear and in blending.
            for (size_t c = 0; c < 3; ++c) background = background && std::abs(int(full[i + c]) - kBackground[c]) <= 2;
            if (!background) {
                ++drawn;
                if (!inside(boxes, x, y)) ++strayDrawn;
            }
            // A pixel that differs between the two pictures may lie in a quad of either one, so
            // both box lists are asked.
            if (difference(full, bare, i) > 2 && !inside(boxes, x, y) && !inside(boxesBare, x, y)) ++strayText;
        }
    // 360 × 160 is 57,600 pixels, a ninth of the target.
    EXPECT_GT(drawn, 360 * 160) << "the backing at 1.125 pixels a unit";
    EXPECT_EQ(strayDrawn, 0) << "nothing outside the quads of the lists";
    EXPECT_EQ(strayText, 0);

    // Every glyph of the distance-field text changes pixels inside its own box.
    for (const Box& g : glyphs) {
        // Counts pixels that differ by more than 24, far above the 2 allowed for stray ones, so
        // that faint edges do not pass for strokes. The box is cut to the target first, which
        // keeps the byte offsets in range.
        int changed = 0;
        for (int y = std::max(0, g.y0); y < std::min(kH, g.y1); ++y)
            for (int x = std::max(0, g.x0); x < std::min(kW, g.x1); ++x)
                if (difference(full, bare, (size_t(y) * kW + size_t(x)) * 4) > 24) ++changed;
        // A letter's strokes, not a filled box: its box also holds the distance field's margin.
        EXPECT_GT(changed, (g.x1 - g.x0) * (g.y1 - g.y0) / 12) << "glyph at " << g.x0 << ", " << g.y0;
        // A 24 × 36 box has 864 pixels, so more than 72 and fewer than 648 of them must change.
        EXPECT_LT(changed, (g.x1 - g.x0) * (g.y1 - g.y0) * 3 / 4) << "glyph at " << g.x0 << ", " << g.y0;
    }

    // The picture, for a look by eye.
    const fs::path out = fs::path(SORVANNE_SAMPLE_DIR) / "test-output" / "fe-dialog.png";
    fs::create_directories(out.parent_path());
    EXPECT_TRUE(platform::PNG::write(out, {rgba.data(), kW, kH, size_t(kW) * 4}, true));
}

TEST_F(FERenderGPU, NothingVisibleLeavesTheTargetAloneAndBuffersComeBackAfterTheGPU) {
    const auto queue = device->makeCommandQueue(8, "prueba Pelm");
    auto store = FEAssets::make(kSampleFrontend, device, queue);
    auto splash = FEPackageRT::make("TQ_LS_Splash", *store);
    ASSERT_NE(splash, nullptr);
    FERenderer renderer(device, gpu::PixelFormat::bgra8Unorm);
    const auto target = device->makeTexture({gpu::PixelFormat::bgra8Unorm, 64, 48, 1,
                                             gpu::TextureUsage::shaderReadRenderTarget});
    splash->visible = false;
    {
        const auto cb = queue->commandBuffer();
        gpu::RenderPassDescriptor plain;
        plain.color = {target, gpu::LoadAction::clear, gpu::StoreAction::store, {0.2, 0.4, 0.6, 1}};
        cb->makeRenderCommandEncoder(plain).endEncoding();
        cb->commit();
        cb->waitUntilCompleted();
    }
    // The clear colour alone, read back after the GPU is done, is what the hidden package must
    // leave in place.
    const auto before = readBack(*device, target, 0);
    {
        const auto cb = queue->commandBuffer();
        renderer.batches = {FEBatch{{splash.get()}, std::nullopt, std::nullopt}};
        renderer.encodeScreen(*cb, target);
        EXPECT_EQ(renderer.drawCalls(), 0);
        cb->commit();
        cb->waitUntilCompleted();
    }
    // Compares the whole buffers, alpha included, with no margin.
    EXPECT_EQ(readBack(*device, target, 0), before);
    // A new renderer stands at the last index, so that the first buffer taken is number 0. A
    // screen with nothing to draw must leave the index where it was.
    EXPECT_EQ(renderer.ringIndex(), FERenderer::kRingSize - 1) << "no buffer taken";

    // Frames in flight each take their own buffer; a finished frame's buffer is used again.
    splash->visible = true;
    std::vector<std::shared_ptr<gpu::CommandBuffer>> pending;
    std::vector<int> used;
    // Nothing is committed inside the loop, so no earlier frame can have finished when the next
    // one asks for a buffer, and each must get one of its own.
    for (int frame = 0; frame < 4; ++frame) {
        pending.push_back(queue->commandBuffer());
        renderer.encode(*pending.back(), target, {FEBatch{{splash.get()}, std::nullopt, std::nullopt}});
        used.push_back(renderer.ringIndex());
    }
    EXPECT_EQ(used, (std::vector<int>{0, 1, 2, 3})) << "a fourth buffer while three are in flight";
    for (const auto& cb : pending) cb->commit();
    for (const auto& cb : pending) cb->waitUntilCompleted();
    const auto cb = queue->commandBuffer();
    renderer.encode(*cb, target, {FEBatch{{splash.get()}, std::nullopt, std::nullopt}});
    // All four buffers are free again, so the index goes from 3 round to 0 and the ring stays at
    // four.
    EXPECT_EQ(renderer.ringIndex(), 0);
    EXPECT_EQ(renderer.ringSize(), 4u);
    cb->commit();
    cb->waitUntilCompleted();
}

TEST_F(FERenderGPU, EachBatchKeepsToItsScissor) {
    const auto queue = device->makeCommandQueue(4, "prueba Pelm");
    auto store = FEAssets::make(kSampleFrontend, device, queue);
    auto left = FEPackageRT::make("TQ_LS_Splash", *store), right = FEPackageRT::make("TQ_LS_Splash", *store);
    ASSERT_TRUE(left && right);
    FERenderer renderer(device, gpu::PixelFormat::bgra8Unorm);
    const int w = 64, h = 48;
    const auto target = device->makeTexture({gpu::PixelFormat::bgra8Unorm, w, h, 1,
                                             gpu::TextureUsage::shaderReadRenderTarget});
    const auto cb = queue->commandBuffer();
    gpu::RenderPassDescriptor plain;
    // Cleared to alpha 0, so that a non-zero alpha later marks the pixels a batch has reached.
    plain.color = {target, gpu::LoadAction::clear, gpu::StoreAction::store, {0, 0, 0, 0}};
    cb->makeRenderCommandEncoder(plain).endEncoding();
    // The splash's skyline covers the whole canvas, so each batch fills exactly its rectangle.
    renderer.encode(*cb, target, {FEBatch{{left.get()}, std::nullopt, FEScissor{0, 0, 20, h}},
                                  FEBatch{{right.get()}, std::nullopt, FEScissor{40, 10, 24, 10}}});
    cb->commit();
    cb->waitUntilCompleted();
    const auto pixels = readBack(*device, target, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The scissors give x, y, width and height. The first covers columns 0 to 19 over the
            // full height; the second covers columns 40 to 63, up to the right edge, and rows 10
            // to 19.
            const bool wanted = x < 20 || (x >= 40 && y >= 10 && y < 20);
            EXPECT_EQ(pixels[(size_t(y) * w + size_t(x)) * 4 + 3] != 0, wanted) << x << ", " << y;
        }
}

}  // namespace ferendergpu
}  // namespace sorvanne::test

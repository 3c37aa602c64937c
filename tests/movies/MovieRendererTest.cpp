/*
 * Checks how a movie picture and its subtitle are laid out and drawn. The first three tests use
 * the renderer's static functions alone: the 4:3 rectangle, the subtitle's type size and the
 * subtitle bitmap. The last one needs a GPU device and puts these together: it encodes into a
 * small offscreen target, waits for the commands to complete and reads single pixels back. The
 * expected pixels follow from the same rectangle and panel opacity that the earlier tests pin
 * down.
 */
#include "movies/MovieRenderer.h"
#include "platform/GPUTesting.h"
#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/CommandQueue.h"
#include "platform/text/TextRaster.h"

#include <gtest/gtest.h>

namespace sorvanne::test {
namespace movie_renderer_test {

namespace gpu = platform::gpu;

TEST(MovieRenderer, PlacesThePictureAtFourThirdsInTheMiddle) {
    // Here x and y are half extents about the centre, where 1 reaches the edge of the target. At
    // 1920 × 1080 the target's aspect is 1.7778, so x = 1.3333 / 1.7778 = 0.75 and the picture is
    // 0.75 · 1920 = 1440 pixels wide. At 1280 × 1024 the target is narrower than 4:3, so y shrinks
    // instead: 1.25 / 1.3333 = 0.9375, or 960 pixels.
    struct Case {
        int w, h;
        float x, y;
        int pxW, pxH;
    } cases[] = {
        {1920, 1080, 0.75f, 1.0f, 1440, 1080},  // pillarbox
        {1024, 768, 1.0f, 1.0f, 1024, 768},     // fills
        {1280, 1024, 1.0f, 0.9375f, 1280, 960},  // letterbox
        {400, 240, 0.8f, 1.0f, 320, 240},
        {4, 0, 0.333333f, 1.0f, 1, 0},  // height 0 counts as 1 for the aspect
        {4, 1, 0.333333f, 1.0f, 1, 1},
    };
    for (const Case& c : cases) {
        const MovieRenderer::Rect r = MovieRenderer::movieRect(c.w, c.h, 4.0f / 3.0f);
        EXPECT_NEAR(r.x1, c.x, 1e-5) << c.w << "x" << c.h;
        EXPECT_NEAR(r.x0, -c.x, 1e-5) << c.w << "x" << c.h;
        EXPECT_NEAR(r.y1, c.y, 1e-5) << c.w << "x" << c.h;
        EXPECT_NEAR(r.y0, -c.y, 1e-5) << c.w << "x" << c.h;
        EXPECT_EQ(r.pxW, c.pxW) << c.w << "x" << c.h;
        EXPECT_EQ(r.pxH, c.pxH) << c.w << "x" << c.h;
    }
}

TEST(MovieRenderer, SubtitleTypeGrowsWithTheMovieAboveAMinimum) {
    // The size is 4.2 % of the movie's height: 1080 · 0.042 = 45.36. At 240 that would be 10.08,
    // so the minimum of 14 points takes over; it also covers a height of 0.
    const std::pair<int, float> cases[] = {{1080, 45.36f}, {720, 30.24f}, {240, 14.0f}, {0, 14.0f}};
    for (const auto& [height, points] : cases) EXPECT_NEAR(MovieRenderer::subtitlePoints(height), points, 1e-4) << height;
}

TEST(MovieRenderer, SubtitleBitmapIsAPremultipliedDarkPanelWithWhiteLines) {
    if (!platform::textFontAvailable()) GTEST_SKIP() << "sin fuente";
    const auto one = MovieRenderer::renderSubtitle("Late again.", 640, 480);
    const auto two = MovieRenderer::renderSubtitle("Late again.\nAnd again.", 640, 480);
    ASSERT_TRUE(one && two);
    EXPECT_GT(two->h, one->h + 15);  // a second line of 20-point type
    const auto at = [&](int x, int y) { return &one->pixels[(size_t(y) * size_t(one->w) + size_t(x)) * 4]; };
    // Rounded corner: empty; the panel's edge: black at 60 %.
    EXPECT_EQ(at(0, 0)[3], 0);
    // 60 % of 255 is 153. Row 1 at mid width lies inside the panel but above the letters, so
    // nothing but the panel colours it.
    EXPECT_EQ(at(one->w / 2, 1)[3], 153);
    EXPECT_EQ(at(one->w / 2, 1)[0], 0);
    int white = 0;
    for (size_t i = 0; i < one->pixels.size(); i += 4) {
        EXPECT_LE(one->pixels[i], one->pixels[i + 3]);  // premultiplied
        // Counts fully opaque white pixels, which come from inside the letters: the panel is
        // black, and the blended edges of the letters stay below 255.
        white += one->pixels[i] == 255 && one->pixels[i + 3] == 255;
    }
    EXPECT_GT(white, 50);
    // A long line wraps inside 86 % of the movie's width.
    const auto wrapped = MovieRenderer::renderSubtitle(std::string(40, 'W') + " " + std::string(40, 'W'), 2000, 240);
    ASSERT_TRUE(wrapped);
    EXPECT_LE(wrapped->w, 2000);
    // Empty text gives no bitmap at all, not an empty panel.
    EXPECT_FALSE(MovieRenderer::renderSubtitle("", 640, 480));
}

class MovieRendererGPU : public GPUTest {};

TEST_F(MovieRendererGPU, DrawsBarsThePictureAndOneSubtitleTexture) {
    // A 4:3 picture on 400 × 240 is 320 pixels wide and leaves a 40-pixel bar on each side, so
    // columns 10 and 390 fall in the bars and column 200 in the picture.
    auto target = device->makeTexture({gpu::PixelFormat::bgra8Unorm, 400, 240, 1, gpu::TextureUsage::shaderReadRenderTarget});
    ASSERT_TRUE(target);
    auto queue = device->makeCommandQueue();
    MovieRenderer renderer(device);
    platform::video::BGRAImage image{32, 24, std::vector<uint8_t>(32 * 24 * 4, 0)};
    for (size_t i = 0; i < image.bgra.size(); i += 4) image.bgra[i + 2] = image.bgra[i + 3] = 255;  // red
    const std::optional<std::string> line = "Otra vez.";
    // The same line is drawn in two frames, so the second one meets a subtitle that has already
    // been typeset.
    for (int frame = 0; frame < 2; ++frame) {
        auto cb = queue->commandBuffer();
        renderer.encode(*cb, target, &image, line);
        cb->commit();
        cb->waitUntilCompleted();
    }
    // The size asked for is the picture's, 320 × 240, not the target's 400 × 240.
    const auto first = renderer.subtitleTexture(*line, 320, 240);
    ASSERT_TRUE(first);
    EXPECT_EQ(renderer.subtitleTexture(*line, 320, 240)->tex, first->tex);  // reused, not typeset again

    const std::vector<uint8_t> pixels = readBack(*device, target, 0);
    // The pixels are in BGRA order, so index 2 is red and index 3 is alpha.
    const auto px = [&](int x, int y) { return &pixels[(size_t(y) * 400 + size_t(x)) * 4]; };
    EXPECT_EQ(px(10, 120)[2], 0);    // bar on the left
    EXPECT_EQ(px(390, 120)[2], 0);   // bar on the right
    EXPECT_EQ(px(200, 30)[2], 255);  // the picture
    EXPECT_EQ(px(200, 30)[3], 255);
    if (platform::textFontAvailable()) {
        // The panel darkens the picture above its bottom edge: 6 % of 240 = 14 px up.
        EXPECT_NEAR(px(200, 240 - 14 - 2)[2], 102, 3);
        EXPECT_EQ(px(200, 240 - 14 - 2)[1], 0);
        EXPECT_EQ(px(200, 240 - 14 + 2)[2], 255);  // below it, the picture again
    }

    // No picture: black, nothing else.
    auto cb = queue->commandBuffer();
    // The target still holds the red picture from the frames above, so black at its centre shows
    // that encoding without a picture clears what was there.
    renderer.encode(*cb, target, nullptr, std::nullopt);
    cb->commit();
    cb->waitUntilCompleted();
    const std::vector<uint8_t> black = readBack(*device, target, 0);
    EXPECT_EQ(black[(120 * 400 + 200) * 4 + 2], 0);
    EXPECT_EQ(black[(120 * 400 + 200) * 4 + 3], 255);
}

}  // namespace movie_renderer_test
}  // namespace sorvanne::test

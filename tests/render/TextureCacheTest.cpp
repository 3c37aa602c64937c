/*
 * Checks how images become textures: filling the colour of empty texels, building mip levels, and
 * caching results by key. The dilate tests work on plain images and need no GPU, while the rest
 * use the TextureCacheGPU fixture and read texture levels back. Requests reach the cache either
 * with a callback that supplies PNG bytes or with a file path. The PNGs are made here by redAlpha
 * and encodeRGBA, so the expected bytes follow from the texels listed in each test.
 */
#include "render/TextureCache.h"

#include "platform/GPUTesting.h"
#include "support/TempFolder.h"

#include <atomic>
#include <png.h>
#include <thread>

namespace sorvanne::test {
namespace {

using Image = TextureCache::Image;

// Write callback for libpng, which hands over the file in pieces; the io pointer is the vector
// that encodeRGBA registered.
void append(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

std::vector<uint8_t> encodeRGBA(const Image& image) {
    std::vector<uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &out, append, nullptr);
    png_set_IHDR(png, info, png_uint_32(image.width), png_uint_32(image.height), 8, PNG_COLOR_TYPE_RGBA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < image.height; ++y)
        png_write_row(png, const_cast<png_bytep>(&image.rgba[size_t(y) * size_t(image.width) * 4]));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// An image from (red, alpha) pairs; green and blue are 0.
Image redAlpha(int width, int height, std::vector<std::pair<uint8_t, uint8_t>> texels) {
    Image image{width, height, {}};
    for (const auto& [r, a] : texels) image.rgba.insert(image.rgba.end(), {r, 0, 0, a});
    return image;
}

std::vector<uint8_t> reds(const Image& image) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i < image.rgba.size(); i += 4) out.push_back(image.rgba[i]);
    return out;
}

TEST(TextureCacheDilate, FillsEmptyTexelsRingByRingFromTheirFilledNeighbours) {
    // Row wrap-around: the middle texel sees each outer texel three times.
    Image row = redAlpha(3, 1, {{30, 255}, {0, 0}, {90, 255}});
    // With one row, the rows above and below wrap to the same row. The middle texel becomes (3 ×
    // 30 + 3 × 90) ÷ 6 = 60.
    TextureCache::dilate(row, 1);
    EXPECT_EQ(reds(row), (std::vector<uint8_t>{30, 60, 90}));
    EXPECT_EQ(row.rgba[7], 0) << "alpha never changes";

    // A strip 20 wide with one filled texel: each pass reaches one texel further either way.
    std::vector<std::pair<uint8_t, uint8_t>> strip(20, {7, 0});
    strip[0] = {200, 255};
    Image wide = redAlpha(20, 1, strip);
    // Four passes fill texels 1 to 4 and, through the wrap, 19 down to 16. Texels filled during a
    // pass must not feed others in that same pass, or the colour would run further than one texel
    // at a time.
    TextureCache::dilate(wide, 4);
    const std::vector<uint8_t> wanted = {200, 200, 200, 200, 200, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 200, 200, 200, 200};
    EXPECT_EQ(reds(wide), wanted);

    // Alpha 8 counts as empty; an image with nothing filled, or nothing empty, stays as it is.
    Image faint = redAlpha(2, 1, {{50, 8}, {0, 3}});
    TextureCache::dilate(faint, 4);
    EXPECT_EQ(reds(faint), (std::vector<uint8_t>{50, 0}));
    // Alpha 9 is the lowest that counts as filled, so there is nothing to fill here.
    Image full = redAlpha(2, 1, {{50, 9}, {10, 255}});
    TextureCache::dilate(full, 4);
    EXPECT_EQ(reds(full), (std::vector<uint8_t>{50, 10}));
}

class TextureCacheGPU : public GPUTest {
protected:
    void SetUp() override {
        GPUTest::SetUp();
        // Without a device the optional stays empty; tests may use the cache only when the base
        // class has provided a device.
        if (device) cache.emplace(device);
    }
    std::optional<TextureCache> cache;
};

TEST_F(TextureCacheGPU, UploadsAFullMipChainAveragedOnTheCPU) {
    const Image corner = redAlpha(2, 2, {{200, 255}, {0, 0}, {0, 0}, {0, 0}});
    const auto weighted = cache->upload(corner, "pesado", true);
    const auto plain = cache->upload(corner, "llano", false);
    ASSERT_TRUE(weighted && plain);
    EXPECT_EQ(weighted->pixelFormat(), platform::gpu::PixelFormat::rgba8UnormSrgb);
    EXPECT_EQ(weighted->label(), "pesado");
    EXPECT_EQ(readBack(*device, weighted, 0), corner.rgba);
    // Weighted by alpha, only the opaque texel contributes colour, so red stays 200 instead of
    // darkening towards the empty texels. Alpha itself is a plain mean: 255 ÷ 4 = 63.75, stored as
    // 64.
    EXPECT_EQ(readBack(*device, weighted, 1), (std::vector<uint8_t>{200, 0, 0, 64}));
    // Unweighted, red is 200 ÷ 4 = 50. The mean is taken over the stored bytes, without converting
    // from sRGB first.
    EXPECT_EQ(readBack(*device, plain, 1), (std::vector<uint8_t>{50, 0, 0, 64}));
    // Two textures, each with 4 texels and then 1, at 4 bytes a texel.
    EXPECT_EQ(cache->bytesResident(), 2 * (16 + 4));

    // 5 × 3 → 2 × 1 → 1 × 1: the second level reads columns 0–3 of rows 0–1; the last one
    // repeats the single row it has.
    Image odd = redAlpha(5, 3, std::vector<std::pair<uint8_t, uint8_t>>(15, {10, 255}));
    // With five texels to a row, these are columns 2 and 3 of rows 0 and 1: exactly the block
    // behind the second texel of the next level.
    for (const int texel : {2, 3, 7, 8}) odd.rgba[size_t(texel) * 4] = 250;
    odd.rgba[4 * 4] = 0;  // column 4 is never read
    const auto texture = cache->upload(odd, "impar", false);
    ASSERT_TRUE(texture);
    EXPECT_EQ(texture->mipmapLevelCount(), 3);
    EXPECT_EQ(readBack(*device, texture, 1), (std::vector<uint8_t>{10, 0, 0, 255, 250, 0, 0, 255}));
    // (10 + 250) ÷ 2 = 130; counting the only row twice does not move the mean.
    EXPECT_EQ(readBack(*device, texture, 2), (std::vector<uint8_t>{130, 0, 0, 255}));

    EXPECT_EQ(cache->upload(redAlpha(1, 1, {{1, 1}}), "uno", false)->mipmapLevelCount(), 1);
}

TEST_F(TextureCacheGPU, TheWhiteFallbackIsOneOpaqueWhiteTexel) {
    const auto& white = cache->white();
    ASSERT_TRUE(white);
    EXPECT_EQ(white->width(), 1);
    EXPECT_EQ(white->pixelFormat(), platform::gpu::PixelFormat::rgba8UnormSrgb);
    EXPECT_EQ(readBack(*device, white, 0), (std::vector<uint8_t>{255, 255, 255, 255}));
}

TEST_F(TextureCacheGPU, ConcurrentRequestsForOneKeyLoadItOnce) {
    const std::vector<uint8_t> png = encodeRGBA(redAlpha(4, 4, std::vector<std::pair<uint8_t, uint8_t>>(16, {99, 255})));
    std::atomic<int> calls{0};
    // Sized before the threads start, so each thread writes its own element and the vector is not
    // reallocated under them.
    std::vector<std::shared_ptr<platform::gpu::Texture>> results(8);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < results.size(); ++t)
        threads.emplace_back([&, t] {
            results[t] = cache->texture("compartida", false, [&]() -> std::optional<std::vector<uint8_t>> {
                ++calls;
                std::this_thread::sleep_for(std::chrono::milliseconds(50));  // let the others arrive meanwhile
                return png;
            });
        });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(calls.load(), 1);
    ASSERT_TRUE(results[0]);
    // Compares pointers: the waiting threads must get the same texture object, not equal copies.
    for (const auto& r : results) EXPECT_EQ(r, results[0]);
    EXPECT_EQ(cache->entryCount(), 1);

    // The alpha flag makes another key, loaded on its own.
    const auto alpha = cache->texture("compartida", true, [&]() -> std::optional<std::vector<uint8_t>> {
        ++calls;
        return png;
    });
    ASSERT_TRUE(alpha);
    EXPECT_NE(alpha, results[0]);
    EXPECT_EQ(alpha->label(), "compartida|alfa");
    EXPECT_EQ(calls.load(), 2);
}

TEST_F(TextureCacheGPU, FailuresAreRememberedAndNeverRetried) {
    int calls = 0;
    auto nothing = [&]() -> std::optional<std::vector<uint8_t>> {
        ++calls;
        return std::nullopt;
    };
    auto garbage = [&]() -> std::optional<std::vector<uint8_t>> {
        ++calls;
        return std::vector<uint8_t>{1, 2, 3};
    };
    EXPECT_FALSE(cache->texture("sin datos", false, nothing));
    EXPECT_FALSE(cache->texture("sin datos", false, nothing));
    EXPECT_FALSE(cache->texture("basura", false, garbage));
    EXPECT_FALSE(cache->texture("basura", false, garbage));
    // Four requests cost two loads. Missing bytes and bytes that do not decode are both stored as
    // failed entries, which is why entryCount is 2 as well.
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(cache->entryCount(), 2);
}

TEST_F(TextureCacheGPU, FilesAreKeyedByPathAndDilatedForAlpha) {
    TempFolder folder;
    // A cut-out: one opaque red texel among transparent black ones.
    const Image cutOut = redAlpha(2, 1, {{240, 255}, {0, 0}});
    const auto path = folder.write("recorte.png", "");
    {
        const auto bytes = encodeRGBA(cutOut);
        // The stream is a temporary, closed at the end of this statement, so the bytes are on disk
        // before the cache opens the file.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
    }
    const auto withAlpha = cache->texture(path, true);
    const auto without = cache->texture(path, false);
    ASSERT_TRUE(withAlpha && without);
    EXPECT_EQ(withAlpha->label(), path.string() + "|alfa");
    // The transparent texel takes the red of its neighbour and keeps alpha 0. Without the alpha
    // flag the texels arrive unchanged.
    EXPECT_EQ(readBack(*device, withAlpha, 0), (std::vector<uint8_t>{240, 0, 0, 255, 240, 0, 0, 0}));
    EXPECT_EQ(readBack(*device, without, 0), cutOut.rgba);
    EXPECT_FALSE(cache->texture(folder / "no-existe.png", false));
}

}  // namespace
}  // namespace sorvanne::test

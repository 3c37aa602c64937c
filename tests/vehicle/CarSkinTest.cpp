/*
 * Builds presets and tiny PNG files, then checks the body skins and rim images that CarSkin makes
 * from them. The first tests call compose and read the returned image on the CPU, covering the
 * paint colour, the vinyl, its mask and its palette. The CarSkinUpload tests go through a
 * TextureCache on a GPU device and check when a texture is shared and when it is made anew. Images
 * of one colour keep the expected result the same at every pixel.
 */
#include "vehicle/CarSkin.h"

#include "platform/GPUTesting.h"
#include "platform/gpu/Texture.h"
#include "render/TextureCache.h"
#include "vehicle/CarPreset.h"
#include "vehicle/CarTesting.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace sorvanne::test {
namespace {

using Pixel = std::array<uint8_t, 4>;

PresetColour colour(const std::string& rgb, int gloss) {
    PresetColour c;
    c.name = rgb;
    c.rgb = rgb;
    c.gloss = gloss;
    c.finish = "GLOSS";
    return c;
}

// The defaults give the pixel {200, 100, 0, 80} that the tests expect of bare paint: C8, 64 and 00
// are 200, 100 and 0, and the alpha is twice the gloss of 40.
CarPreset painted(const std::string& name, const std::string& rgb = "C86400", int gloss = 40) {
    CarPreset p;
    p.name = name;
    p.car = "BMWM3GTRE46";
    p.paint = colour(rgb, gloss);
    return p;
}

CarPreset::Vinyl vinyl(std::optional<std::string> image, std::optional<std::string> mask, int remap = 0) {
    CarPreset::Vinyl v;
    v.name = v.texture = "VINILO";
    v.image = std::move(image);
    v.mask = std::move(mask);
    v.remap = remap;
    return v;
}

// Rows follow each other without padding, four bytes a pixel; in an image 512 wide, pixel 3,1
// starts at byte (512 + 3) * 4 = 2060.
Pixel pixel(const platform::Image& image, int x, int y) {
    const uint8_t* p = &image.rgba[(size_t(y) * size_t(image.width) + size_t(x)) * 4];
    return {p[0], p[1], p[2], p[3]};
}

// Every pixel of the image equals `expected`.
void expectUniform(const platform::Image& image, Pixel expected, const std::string& what) {
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            if (pixel(image, x, y) != expected) {
                ADD_FAILURE() << what << ": pixel " << x << "," << y << " differs";
                return;
            }
}

TEST(CarSkin, PlainPaintWithoutAUsableVinyl) {
    DataFolder folder;
    folder.writePNG("v.png", filled(4, 4, {0, 0, 255, 255}));
    const std::string absolute = (folder.path() / "v.png").string();
    // Leaves the folder and comes back, so it names the same real file as `absolute`. Opening
    // either would give a skin 8 pixels wide, twice the 4 of v.png. Its red of 0, used as the
    // mask, would still show bare paint, so the size checks are what catch it.
    const std::string escaping = "../" + folder.path().filename().string() + "/v.png";
    const struct {
        const char* name;
        std::optional<CarPreset::Vinyl> vinyl;
    } cases[] = {
        {"no vinyl", std::nullopt},
        {"mask without image", vinyl(std::nullopt, "v.png")},
        {"image file missing", vinyl("missing.png", "v.png")},
        {"image not a PNG", vinyl("world.json", "v.png")},
        {"absolute image path", vinyl(absolute, "v.png")},
        {"image path through ..", vinyl(escaping, "v.png")},
    };
    for (const auto& c : cases) {
        CarPreset p = painted("P", "C86400", 40);
        p.vinyl = c.vinyl;
        const auto skin = CarSkin::compose(p, folder.data(), 2);
        ASSERT_TRUE(skin) << c.name;
        EXPECT_EQ(skin->width, 512) << c.name;
        EXPECT_EQ(skin->height, 512) << c.name;
        expectUniform(*skin, {200, 100, 0, 80}, c.name);
    }
    // Twice 200 is 400, past what a byte holds, so the alpha stops at 255. Doubling INT32_MAX, or
    // INT32_MIN below, would overflow an int, so the extremes probe the order of limiting and
    // doubling.
    for (const int gloss : {200, INT32_MAX}) {
        CarPreset glossy = painted("P", "C86400", gloss);
        expectUniform(*CarSkin::compose(glossy, folder.data(), 2), {200, 100, 0, 255}, "gloss above 127");
    }
    CarPreset matte = painted("P", "C86400", INT32_MIN);
    expectUniform(*CarSkin::compose(matte, folder.data(), 2), {200, 100, 0, 0}, "most negative gloss");
    CarPreset unpainted = painted("P");
    unpainted.paint.reset();
    EXPECT_FALSE(CarSkin::compose(unpainted, folder.data(), 2));
}

// The mask's red channel is the weight of the vinyl, full from 128 on. At 64 the weight is 64 /
// 128 = 0.5, so red is (200 + 10) / 2 = 105 and alpha (80 + 40) / 2 = 60.
TEST(CarSkin, MaskBlendsTheVinylOverThePaint) {
    const struct {
        uint8_t mask;
        Pixel expected;
    } cases[] = {
        {0, {200, 100, 0, 80}},
        {64, {105, 60, 15, 60}},  // half of each, rounded half away from zero
        {128, {10, 20, 30, 40}},
        {255, {10, 20, 30, 40}},
    };
    for (const auto& c : cases) {
        DataFolder folder;
        folder.writePNG("vinyl.png", filled(1, 1, {10, 20, 30, 40}));
        folder.writePNG("mask.png", filled(1, 1, {c.mask, 0, 0, 255}));
        CarPreset p = painted("P");
        p.vinyl = vinyl("vinyl.png", "mask.png");
        const auto skin = CarSkin::compose(p, folder.data(), 2);
        ASSERT_TRUE(skin);
        EXPECT_EQ(skin->width, 2);
        expectUniform(*skin, c.expected, "mask " + std::to_string(c.mask));
    }
}

// With remap set, the vinyl's channels select palette entries instead of being shown. The palette
// alphas are again twice the gloss: 30 gives 60 and 10 gives 20, while the missing entry's green
// has alpha 255.
TEST(CarSkin, RemapPicksPaletteColoursByAlphaBlueAndGreen) {
    const struct {
        Pixel vinyl;
        Pixel expected;
    } cases[] = {
        {{77, 0, 0, 255}, {0, 0, 255, 60}},   // alpha: the first palette colour, whatever red says
        {{0, 0, 255, 0}, {0, 255, 0, 255}},   // blue: the second colour, missing, so pure green
        {{0, 255, 0, 0}, {255, 255, 255, 20}},  // green: the third
    };
    for (const auto& c : cases) {
        DataFolder folder;
        folder.writePNG("vinyl.png", filled(1, 1, c.vinyl));
        folder.writePNG("mask.png", filled(1, 1, {255, 0, 0, 255}));
        CarPreset p = painted("P");
        p.vinyl = vinyl("vinyl.png", "mask.png", 1);
        p.vinyl->colours = {colour("0000FF", 30), std::nullopt, colour("FFFFFF", 10)};
        expectUniform(*CarSkin::compose(p, folder.data(), 2), c.expected, "remap");
    }
}

TEST(CarSkin, SkinIsTwiceTheVinylImage) {
    DataFolder folder;
    folder.writePNG("vinyl.png", filled(300, 200, {1, 2, 3, 4}));
    folder.writePNG("mask.png", filled(3, 2, {0, 0, 0, 255}));
    CarPreset p = painted("P");
    p.vinyl = vinyl("vinyl.png", "mask.png");
    const auto skin = CarSkin::compose(p, folder.data(), 2);
    ASSERT_TRUE(skin);
    EXPECT_EQ(skin->width, 600);
    EXPECT_EQ(skin->height, 400);
}

// Any vinyl the image reader takes is composed at twice its size; only one it refuses is missing.
TEST(AllowanceCarSkin, WideVinylsAreComposedAtTwiceTheirSize) {
    DataFolder folder;
    folder.writePNG("mask.png", filled(3, 2, {0, 0, 0, 255}));
    folder.writePNG("vinyl.png", filled(5, 1, {1, 2, 3, 4}));
    CarPreset p = painted("P");
    // otra/../vinyl.png stays in the folder once its steps are resolved, though no folder otra
    // exists, so it is read and gives 2 × 5 = 10. ../vinyl.png does leave it, and the skin falls
    // back to 512.
    const struct {
        int width;
        const char* file;
        int skinWidth;
    } cases[] = {
        {2048, "wide.png", 4096},
        {2049, "wide.png", 4098},
        {4097, "wide.png", 8194},
        {5, "otra/../vinyl.png", 10},
        {5, "../vinyl.png", 512},
    };
    for (const auto& c : cases) {
        // The file is replaced under the same name, so `compose` must read it again on every call;
        // a remembered image would give the width of the round before.
        if (std::string(c.file) == "wide.png") folder.writePNG("wide.png", filled(c.width, 1, {1, 2, 3, 4}));
        p.vinyl = vinyl(c.file, "mask.png");
        const auto skin = CarSkin::compose(p, folder.data(), 2);
        ASSERT_TRUE(skin);
        EXPECT_EQ(skin->width, c.skinWidth) << c.width << " " << c.file;
    }
}

class CarSkinUpload : public GPUTest {
protected:
    void SetUp() override {
        GPUTest::SetUp();
        if (device) textures.emplace(device);
    }
    std::optional<TextureCache> textures;
};

TEST_F(CarSkinUpload, OneSkinPerPresetAndDataFolder) {
    DataFolder first, second;
    for (const DataFolder* f : {&first, &second}) {
        f->writePNG("vinyl.png", filled(8, 8, {1, 2, 3, 4}));
        f->writePNG("mask.png", filled(8, 8, {255, 0, 0, 255}));
    }
    CarPreset p = painted("PIEL_COMPARTIDA");
    p.vinyl = vinyl("vinyl.png", "mask.png");
    const auto skin = CarSkin::texture(p, first.data(), *textures);
    ASSERT_TRUE(skin);
    EXPECT_EQ(skin->width(), 16);
    EXPECT_EQ(skin->label(), "piel PIEL_COMPARTIDA");

    // Cached: no file is read again for the same folder.
    std::filesystem::remove(first.path() / "vinyl.png");
    // The image is gone, so composing again could only give bare paint in a new texture; the same
    // pointer shows that the stored one came back.
    EXPECT_EQ(CarSkin::texture(p, first.data(), *textures), skin);
    const auto other = CarSkin::texture(p, second.data(), *textures);
    ASSERT_TRUE(other);
    EXPECT_NE(other, skin);
}

TEST_F(CarSkinUpload, EachTextureCacheUploadsItsOwnSkin) {
    DataFolder folder;
    folder.writePNG("vinyl.png", filled(8, 8, {1, 2, 3, 4}));
    folder.writePNG("mask.png", filled(8, 8, {255, 0, 0, 255}));
    CarPreset p = painted("PIEL_POR_MOTOR");
    p.vinyl = vinyl("vinyl.png", "mask.png");
    const auto first = CarSkin::texture(p, folder.data(), *textures);
    ASSERT_TRUE(first);
    // Another engine's cache, here one made where the first stood, may be on another device.
    textures.reset();
    textures.emplace(device);
    // The optional reuses its storage, so this cache has the address of the old one. Keeping skins
    // by that address alone would hand back `first`.
    const auto second = CarSkin::texture(p, folder.data(), *textures);
    ASSERT_TRUE(second);
    EXPECT_NE(second, first);
    EXPECT_EQ(CarSkin::texture(p, folder.data(), *textures), second);
}

TEST_F(CarSkinUpload, RimPaintTintsWhereTheInnerMaskIsWhite) {
    const std::vector<uint8_t> wheel = encodePNG(filled(2, 2, {200, 100, 50, 255}));
    const struct {
        const char* name;
        uint8_t mask;
        Pixel expected;
    } cases[] = {
        {"LLANTA_NEGRA", 0, {200, 100, 50, 255}},
        {"LLANTA_BLANCA", 255, {100, 100, 0, 255}},  // × (0.5, 1, 0), rounded
    };
    for (const auto& c : cases) {
        DataFolder folder;
        folder.writePNG("inner.png", filled(1, 1, {c.mask, 0, 0, 255}));
        CarPreset p = painted(c.name);
        p.rim = CarPreset::Rim{"R", "RIM", "inner.png"};
        // 80 is 128, so red is scaled by 128 / 255: 200 becomes 100.4 and is stored as 100. Green
        // keeps its 100 and blue drops to 0.
        p.rimPaint = colour("80FF00", 10);
        const auto rim = CarSkin::rimTexture(p, wheel, folder.data(), *textures);
        ASSERT_TRUE(rim) << c.name;
        EXPECT_EQ(rim->label(), std::string("llanta ") + c.name);
        const std::vector<uint8_t> texels = readBack(*device, rim, 0);
        ASSERT_EQ(texels.size(), 16u);
        EXPECT_EQ((Pixel{texels[0], texels[1], texels[2], texels[3]}), c.expected) << c.name;

        // The wheel image is decoded before the cache is asked.
        EXPECT_FALSE(CarSkin::rimTexture(p, std::vector<uint8_t>{1, 2, 3}, folder.data(), *textures)) << c.name;
        CarPreset unpainted = p;
        unpainted.rimPaint.reset();
        // The painted rim is already cached under the same name and folder, yet without a rim
        // paint the result must be null.
        EXPECT_FALSE(CarSkin::rimTexture(unpainted, wheel, folder.data(), *textures)) << c.name;
    }
}

}  // namespace
}  // namespace sorvanne::test

/*
 * Checks how Car::dress rewrites a mesh's draw ranges from a preset, covering body paint, window
 * tint and painted rims. The tests build named ranges, send them through the fixture's dress
 * helper and inspect the colour, texture, light and pbr values that come back. The fixture owns a
 * data folder and a texture cache, and the cache exists only once SetUp has found a GPU device.
 * The rim test goes one step further and reads the painted texels back from that device.
 */
#include "vehicle/Car.h"

#include "render/GPUMesh.h"
#include "platform/GPUTesting.h"
#include "platform/gpu/Texture.h"
#include "render/TextureCache.h"
#include "vehicle/CarTesting.h"

#include <gtest/gtest.h>

namespace sorvanne::test {
namespace {

using Colour = std::array<float, 4>;

DrawRange range(const std::string& name, Colour colour, std::optional<std::string> role = std::nullopt) {
    DrawRange r;
    r.name = name;
    r.color = colour;
    r.role = std::move(role);
    return r;
}

// The material given here is the name the paint test later expects in the painted range's light
// field.
PresetColour paint(const std::string& finish) {
    PresetColour c;
    c.name = "PINTURA";
    c.rgb = "336699";
    c.gloss = 50;
    c.finish = finish;
    c.material = "METPAINTSILVER";
    return c;
}

class CarDressing : public GPUTest {
protected:
    void SetUp() override {
        GPUTest::SetUp();
        // Without a device the cache stays empty. The dress helper dereferences it, so it must not
        // be called in that state.
        if (!device) return;
        textures.emplace(device);
        folder.copySample("fx/fx.json");
    }

    // Dresses a mesh of the given ranges with the preset and returns its ranges.
    std::vector<DrawRange> dress(const CarPreset& preset, std::vector<DrawRange> draws, const GLBFile& file = {}) {
        // The mesh carries nothing but draw ranges. Car::dress edits them in place, and the tests
        // index the returned list in the order they passed in.
        GPUMesh mesh;
        mesh.draws = std::move(draws);
        Car::dress(mesh, preset, file, folder.data(), *textures);
        return mesh.draws;
    }

    // Declared before the cache, so the folder is destroyed after it.
    DataFolder folder;
    std::optional<TextureCache> textures;
};

TEST_F(CarDressing, FinishesAndPaint) {
    const Colour own{0.2f, 0.3f, 0.4f, 1};
    // The finish is case-sensitive: "metal" gets 0.12 and 0.24, the same pair as a car with no
    // paint, yet unlike that car it still receives the paint texture and light.
    const struct {
        const char* name;
        std::optional<PresetColour> paint;
        std::array<float, 2> pbr;
    } cases[] = {
        {"DRESS_METAL", paint("METAL"), {0.6f, 0.3f}},
        {"DRESS_PEARL", paint("PEARL"), {0.4f, 0.22f}},
        {"DRESS_LOWER", paint("metal"), {0.12f, 0.24f}},
        {"DRESS_NONE", std::nullopt, {0.12f, 0.24f}},
    };
    for (const auto& c : cases) {
        CarPreset preset;
        preset.name = c.name;
        preset.paint = c.paint;
        // Only the first range carries the "pintura" role. The second has no role and must come
        // back without pbr values or a texture.
        const auto draws = dress(preset, {range("CARSKIN", own, "pintura"), range("TRIM", own)});
        const DrawRange& body = draws[0];
        EXPECT_EQ(body.pbr, c.pbr) << c.name;
        if (c.paint) {
            ASSERT_TRUE(body.texture) << c.name;
            EXPECT_EQ(body.texture->label(), std::string("piel ") + c.name);
            // A painted range gives up its own colour for white, while the unpainted case below
            // keeps 0.2, 0.3, 0.4.
            EXPECT_EQ(body.color, (Colour{1, 1, 1, 1})) << c.name;
            EXPECT_EQ(body.light, "METPAINTSILVER") << c.name;
        } else {
            EXPECT_FALSE(body.texture) << c.name;
            EXPECT_EQ(body.color, own) << c.name;
            EXPECT_FALSE(body.light) << c.name;
        }
        EXPECT_FALSE(draws[1].pbr) << c.name;
        EXPECT_FALSE(draws[1].texture) << c.name;
    }
}

TEST_F(CarDressing, TintPullsGlassTowardsItsHue) {
    const Colour glass{0.4f, 0.5f, 0.6f, 0.5f};
    auto tint = [](const std::string& name, const std::string& rgb, float opacity,
                   std::optional<std::string> material = std::nullopt) {
        return CarPreset::Tint{name, std::move(material), rgb, opacity, false};
    };
    // White at half opacity still darkens the glass: red goes from 0.4 to 0.4 * 0.775 = 0.31.
    // Alpha rises from 0.5 to 0.575, half of the 0.15 that full opacity adds in the black row.
    const struct {
        const char* what;
        CarPreset::Tint tint;
        Colour expected;
        std::optional<std::string> light;
    } cases[] = {
        {"black, fully", tint("OSCURO", "000000", 1), {0, 0, 0, 0.65f}, std::nullopt},
        {"white, half", tint("CLARO", "FFFFFF", 0.5f), {0.4f * 0.775f, 0.5f * 0.775f, 0.6f * 0.775f, 0.575f}, std::nullopt},
        {"stock in any case", tint("sToCk_2", "FF0000", 1), glass, std::nullopt},
        {"a known light material", tint("VIDRIO", "FF0000", 1, "WINDOWGLASS"), glass, "WINDOWGLASS"},
        // An unknown material falls back to the colour rule; not hexadecimal reads as black.
        {"unknown material", tint("X", "#FF0000", 1, "NOEXISTE"), {0, 0, 0, 0.65f}, std::nullopt},
    };
    for (const auto& c : cases) {
        CarPreset preset;
        preset.name = "TINTE";
        preset.windowTint = c.tint;
        // The first two ranges take the tint and the last two must not, so a name that merely
        // starts with WINDOW does not count as glass.
        const auto draws = dress(preset, {range("WINDOW_FRONT", glass), range("REAR_DEFROSTER", glass),
                                          range("WINDOW_MASK", glass), range("WINDOWS", glass)});
        for (int i = 0; i < 2; ++i) {
            for (int k = 0; k < 4; ++k) EXPECT_NEAR(draws[size_t(i)].color[size_t(k)], c.expected[size_t(k)], 1e-6f) << c.what;
            EXPECT_EQ(draws[size_t(i)].light, c.light) << c.what;
        }
        for (int i = 2; i < 4; ++i) {
            EXPECT_EQ(draws[size_t(i)].color, glass) << c.what;
            EXPECT_FALSE(draws[size_t(i)].light) << c.what;
        }
    }
}

TEST_F(CarDressing, RimsTakeTheFirstMaterialOfTheirName) {
    // Pure red, so using this image as the base for the paint would give a red texel of 255
    // instead of the 100 expected below.
    folder.writePNG("inner.png", filled(1, 1, {255, 0, 0, 255}));
    const std::vector<uint8_t> first = encodePNG(filled(2, 2, {100, 100, 100, 255}));
    const std::vector<uint8_t> second = encodePNG(filled(2, 2, {250, 250, 250, 255}));
    GLBFile file;
    file.images = {{std::nullopt, first, "A"}, {std::nullopt, second, "B"}};
    file.materials.resize(2);
    // Both materials share one name, so the lookup has to settle on index 0 for both RIM_X ranges.
    file.materials[0].name = file.materials[1].name = "RIM_X";
    file.materials[0].image = 0;
    file.materials[1].image = 1;

    CarPreset preset;
    preset.name = "LLANTAS_X";
    preset.rim = CarPreset::Rim{"X", "RIM_X", "inner.png"};
    preset.rimPaint = paint("METAL");
    preset.rimPaint->rgb = "FF0000";
    const auto draws = dress(preset, {range("RIM_X", {1, 1, 1, 1}), range("RIM_X", {1, 1, 1, 1}), range("TYRE", {1, 1, 1, 1})}, file);
    ASSERT_TRUE(draws[0].texture);
    // Ranges with the same rim name share one texture instead of each getting a painted copy.
    EXPECT_EQ(draws[1].texture, draws[0].texture);
    EXPECT_FALSE(draws[2].texture);
    const std::vector<uint8_t> texels = readBack(*device, draws[0].texture, 0);
    ASSERT_GE(texels.size(), 4u);
    // The paint multiplies the image: grey 100 under FF0000 becomes 100, 0, 0. The second
    // material's image would have given 250.
    EXPECT_EQ((std::array<uint8_t, 4>{texels[0], texels[1], texels[2], texels[3]}), (std::array<uint8_t, 4>{100, 0, 0, 255}));

    // The rim and its material are still set here; removing the paint alone leaves the range
    // without a texture.
    preset.name = "LLANTAS_SIN_PINTURA";
    preset.rimPaint.reset();
    EXPECT_FALSE(dress(preset, {range("RIM_X", {1, 1, 1, 1})}, file)[0].texture);
}

}  // namespace
}  // namespace sorvanne::test

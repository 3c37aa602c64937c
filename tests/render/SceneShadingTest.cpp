/*
 * Feeds small JSON texts through a real fx/fx.json on disk and checks what FXData makes of them.
 * Most tests call load, which writes the text into a temporary folder and builds FXData from it,
 * and then compare single fields. The recurring rule is that a value of the wrong type or length
 * is left out, so the default stays and the rest of the file still counts. The last test needs no
 * JSON and pins the values of the SceneLighting presets.
 */
#include "core/GameData.h"
#include "render/SceneShading.h"
#include "support/TempFolder.h"

#include <glm/geometric.hpp>
#include <gtest/gtest.h>

namespace sorvanne {
namespace {

using test::TempFolder;

FXData load(const std::string& json) {
    TempFolder t;
    t.write("fx/fx.json", json);
    return FXData(t / "fx");
}

TEST(FXData, MissingFileKeepsTheDefaultsAndSaysSo) {
    TempFolder t;
    // Capturing has to begin before the constructor runs, because the message is written during
    // construction.
    testing::internal::CaptureStderr();
    const FXData fx(t / "fx");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "fx: no hay fx/fx.json (datos anteriores al formato 8): luz por defecto\n");
    EXPECT_FALSE(fx.loaded);
    EXPECT_EQ(fx.sunPosition, glm::vec3(5300, -3550, 3000));
    EXPECT_EQ(fx.bloomCurve.y, glm::vec4(0, -0.1206896f, 1.068966f, 0.9482759f));

    // One text is valid JSON with an array at its root, the other does not parse. The capture
    // keeps their messages out of the test output; their wording is not compared.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(load("[1, 2]").loaded);
    EXPECT_FALSE(load("{oops").loaded);
    testing::internal::GetCapturedStderr();

    // An empty object still counts as loaded, so loaded says that the file was read, not that it
    // held anything.
    const FXData empty = load("{}");
    EXPECT_TRUE(empty.loaded);
    EXPECT_TRUE(empty.materials.empty());
    EXPECT_EQ(empty.desaturation, 0.25f);
}

TEST(FXData, LightMaterials) {
    const FXData fx = load(R"({"lightMaterials": {
        "RED": {"diffuseMaxR": 1, "diffuseMaxScale": 2},
        "FULL": {"diffuseMinR": 0.5, "diffuseMinG": 1, "diffuseMinB": 0, "diffuseMinScale": 2, "diffuseMinA": 0.5,
                 "specularMaxR": 1, "specularMaxG": 1, "specularMaxB": 1, "specularMaxScale": 0.5,
                 "envmapMinB": 1, "envmapMinScale": 3, "specularPower": 4, "envmapPower": "x", "metallicScale": 1}}})");
    // Colours are stored already multiplied by their scale: red 1 × 2 gives 2, and absent channels
    // are 0.
    const LightMaterialGPU red = *fx.material(std::string("RED"));
    EXPECT_EQ(red.dMax, glm::vec4(2, 0, 0, 0));
    EXPECT_EQ(red.dMin, glm::vec4(0));
    EXPECT_EQ(red.p, glm::vec4(0));
    const LightMaterialGPU full = *fx.material(std::string("FULL"));
    // The diffuse alpha is a value of its own and is not scaled: (0.5 × 2, 1 × 2, 0 × 2) with 0.5
    // behind it. The specular and envmap vectors carry their scale in w instead.
    EXPECT_EQ(full.dMin, glm::vec4(1, 2, 0, 0.5f));
    EXPECT_EQ(full.sMax, glm::vec4(0.5f, 0.5f, 0.5f, 0.5f));
    EXPECT_EQ(full.eMin, glm::vec4(0, 0, 3, 3));
    // In order: specularPower, envmapPower, metallicScale, and a last slot the JSON does not fill.
    // The text "x" is not a number, so envmapPower reads as 0.
    EXPECT_EQ(full.p, glm::vec4(4, 0, 1, 0));
    EXPECT_FALSE(fx.material(std::nullopt));
    EXPECT_FALSE(fx.material(std::string("NONE")));

    // An empty object and a non-object are both dropped rather than stored as zeroed materials.
    EXPECT_TRUE(load(R"({"lightMaterials": {"A": {}, "B": 3}})").materials.empty());
}

TEST(FXData, VisualLook) {
    std::string sixteen = "[", fifteen;
    for (int i = 0; i < 16; ++i) sixteen += std::to_string(i) + (i < 15 ? "," : "]");
    fifteen = "[0,1,2,3,4,5,6,7,8,9,10,11,12,13,14]";
    // The fourth tint number is ignored and the text given for Desaturation leaves 0.25. A curve
    // needs exactly 16 numbers: with 15 the default is kept whole.
    const FXData fx = load(R"({"attribs": {"visuallook": {"default": {
        "ColourBloomTint": [0.1, 0.2, 0.3, 9], "ColourBloomIntensity": 0.5, "Desaturation": "high",
        "ColourBloomCurve": )" + sixteen + R"(, "BlackBloomCurve": )" + fifteen + "}}}}");
    EXPECT_EQ(fx.bloomTint, glm::vec3(0.1f, 0.2f, 0.3f));
    EXPECT_EQ(fx.bloomIntensity, 0.5f);
    EXPECT_EQ(fx.desaturation, 0.25f);
    // Each component gathers every fourth number, so y takes those at indices 1, 5, 9 and 13.
    EXPECT_EQ(fx.bloomCurve.y, glm::vec4(1, 5, 9, 13));
    EXPECT_EQ(fx.blackBloomCurve.y, glm::vec4(0, -0.137931f, 1.189655f, 0.9482759f));
}

TEST(FXData, SunAndLayers) {
    const FXData fx = load(R"({"suns": [
        {"name": "DUSK", "position": [1, 2, 3]},
        {"name": "MIDDAY", "position": [10, 20, 30], "layers": [
            {"size": 0, "colour": [128, 128, 128, 128]},
            {"size": 5, "colour": [128, 64, 0]},
            {"size": 10},
            {"size": 20, "colour": [128, 64, 0, 256], "texture": 1, "intensity": 0.5}]}]})");
    // MIDDAY wins although DUSK comes first in the list.
    EXPECT_EQ(fx.sunPosition, glm::vec3(10, 20, 30));
    // Two of the four layers are dropped: the one of size 0 and the one whose colour has three
    // numbers. A layer without a colour stays, with colour 0.
    ASSERT_EQ(fx.sunLayers.size(), 2u);
    EXPECT_EQ(fx.sunLayers[0].size, 10);
    EXPECT_EQ(fx.sunLayers[0].color, glm::vec4(0));
    EXPECT_EQ(fx.sunLayers[1].texture, 1);
    // Colours are divided by 128 and not clamped: 128 gives 1, 64 gives 0.5 and 256 gives 2.
    EXPECT_EQ(fx.sunLayers[1].color, glm::vec4(1, 0.5f, 0, 2));
    EXPECT_EQ(fx.sunLayers[1].intensity, 0.5f);

    EXPECT_EQ(load(R"({"suns": [{"name": "DUSK", "position": [1, 2, 3]}, {"name": "NIGHT"}]})").sunPosition,
              glm::vec3(1, 2, 3));
    EXPECT_EQ(load(R"({"suns": [{"position": [1, 2]}]})").sunPosition, glm::vec3(5300, -3550, 3000));
}

TEST(FXData, LayerTextureIsAnIntegralNumber) {
    struct Case {
        const char* texture;
        int expected;
    };
    const Case cases[] = {{"1", 1}, {"1.0", 1}, {"0.0", 0}, {"1.5", 0}, {"\"1\"", 0}, {"null", 0}};
    for (const Case& c : cases) {
        const FXData fx = load(std::string(R"({"suns": [{"layers": [{"size": 4, "texture": )") + c.texture + "}]}]}");
        // A texture that is not integral falls back to 0 without costing the layer itself.
        ASSERT_EQ(fx.sunLayers.size(), 1u) << c.texture;
        EXPECT_EQ(fx.sunLayers[0].texture, c.expected) << c.texture;
    }
}

TEST(FXData, CarMaterialByRole) {
    const FXData fx = load(R"({"lightMaterials": {
        "METPAINTSILVER": {"specularPower": 7}, "HEADLIGHTGLASS": {"specularPower": 5},
        "OWN": {"specularPower": 3}}})");
    const std::string fallback = "METPAINTSILVER";
    struct Case {
        std::optional<std::string> role, light;
        float power, gloss;
    };
    // A light that exists is used whatever the role. Otherwise pintura takes the fallback (power
    // 7), cristal takes HEADLIGHTGLASS (5), and no role at all gives the neutral power 2. Gloss
    // depends on the role alone: 1 for pintura, 0 for the rest.
    const Case cases[] = {
        {"pintura", "OWN", 3, 1},  {"pintura", std::nullopt, 7, 1}, {"cristal", "OWN", 3, 0},
        {"cristal", "NONE", 5, 0}, {"goma", "OWN", 3, 0},           {std::nullopt, std::nullopt, 2, 0},
    };
    for (const Case& c : cases) {
        const LightMaterialGPU lm = fx.carMaterial(c.role, c.light, fallback);
        EXPECT_EQ(lm.p.x, c.power) << c.role.value_or("-") << " " << c.light.value_or("-");
        EXPECT_EQ(lm.p.w, c.gloss);
    }
    // With no materials in the file even the fallback name finds nothing; the neutral material is
    // returned, still with the gloss of its role in p.w.
    const LightMaterialGPU bare = load("{}").carMaterial(std::string("pintura"), std::nullopt, fallback);
    EXPECT_EQ(bare.p, glm::vec4(2, 1, 0, 1));
    EXPECT_EQ(bare.dMax, LightMaterialGPU::neutral.dMax);
}

TEST(FXData, SharedOncePerDataFolder) {
    TempFolder a, b;
    for (const TempFolder* t : {&a, &b}) {
        t->write("world.json", R"({"disc":"X","tiles":[]})");
        t->write("fx/fx.json", "{}");
    }
    const GameData da(a.path()), db(b.path()), da2(a.path());
    // Sharing goes by data folder and not by GameData object: da and da2 are separate objects over
    // the same path.
    EXPECT_EQ(FXData::shared(da), FXData::shared(da2));
    EXPECT_NE(FXData::shared(da), FXData::shared(db));
}

TEST(FXData, SampleLookLoads) {
    const FXData fx(std::string(SORVANNE_SAMPLE_DIR) + "/map-data/SLUS-24680/fx");
    EXPECT_TRUE(fx.loaded);
    EXPECT_TRUE(fx.material(std::string("METPAINTSILVER")));
    EXPECT_EQ(fx.sunLayers.size(), 2u);
}

TEST(SceneLighting, Presets) {
    const SceneLighting& w = SceneLighting::world();
    EXPECT_TRUE(w.useSun && w.sky && !w.frontEnd);
    EXPECT_EQ(w.envMap, "SMALLENVMAP");
    EXPECT_EQ(w.fog, glm::vec4(200, 2600, 0.6f, 1));

    const SceneLighting shop = SceneLighting::frontEndPreset("CUSTOMIZATION_SHOP_BACKROOM");
    EXPECT_EQ(shop.envMap, SceneLighting::frontEndPreset("CUSTOMIZATION_SHOP").envMap);
    EXPECT_EQ(shop.envMap, "CSHOP_CARSELECTENVMAP");
    EXPECT_FALSE(shop.useSun);
    EXPECT_EQ(shop.fog.w, 0);
    // The directions must be unit vectors; the tolerance leaves room for float rounding, which is
    // around 1e-7 near 1.
    for (const auto& light : shop.lights) EXPECT_NEAR(glm::length(light.dir), 1, 1e-6);

    const SceneLighting other = SceneLighting::frontEndPreset("career_safehouse");
    EXPECT_EQ(other.envMap, "QRACE_CARSELECTENVMAP");
    EXPECT_EQ(other.fogColor, glm::vec3(0.42f, 0.36f, 0.17f));
    EXPECT_EQ(other.fogHeight, glm::vec4(0, 1.6f, 0.55f, 18));
}

}  // namespace
}  // namespace sorvanne

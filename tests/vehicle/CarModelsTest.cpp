/*
 * Checks the steps that assemble a car from model files: joining named nodes of one file to
 * another, moving a primitive by a matrix, and loading packs by key from a data folder. The first
 * two work on small hand-built structures whose results can be worked out on paper. The pack test
 * uses real files and changes them between calls, so its steps depend on their order.
 */
#include "vehicle/Car.h"

#include "core/MathUtil.h"
#include "vehicle/CarTesting.h"

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

namespace sorvanne::test {
namespace {

GLBPrimitive prim(const std::string& node, int material) {
    GLBPrimitive p;
    p.nodeName = node;
    p.material = material;
    return p;
}

GLBMaterial material(const std::string& name, std::optional<int> image) {
    GLBMaterial m;
    m.name = name;
    m.image = image;
    return m;
}

TEST(CarModels, MergedAppendsTheNamedNodesWithImagesAndMaterialsRenumbered) {
    GLBFile own, other;
    // Two images and two materials here make the offset 2 for both kinds of index coming from the
    // other file.
    own.images.resize(2);
    own.materials = {material("PINTURA", 1), material("CRISTAL", std::nullopt)};
    own.primitives = {prim("BODY", 0)};
    other.images.resize(3);
    other.materials = {material("ALA", 2), material("GOMA", std::nullopt)};
    other.primitives = {prim("WING", 0), prim("TYRE", 1), prim("WING", 1)};

    // The node list filters primitives only: both WING entries come over and TYRE stays behind,
    // while all three images follow although just one is referenced.
    const GLBFile m = Car::merged(own, other, {"WING"});
    ASSERT_EQ(m.images.size(), 5u);
    ASSERT_EQ(m.materials.size(), 4u);
    // Image 2 of the other file becomes 2 + 2 = 4. A material without an image keeps none.
    EXPECT_EQ(m.materials[2].image, 4);
    EXPECT_EQ(m.materials[3].image, std::nullopt);
    ASSERT_EQ(m.primitives.size(), 3u);
    EXPECT_EQ(m.primitives[1].nodeName, "WING");
    EXPECT_EQ(m.primitives[1].material, 2);
    EXPECT_EQ(m.primitives[2].material, 3);

    // Indices at the top of int stay past every list instead of wrapping.
    other.materials[0].image = INT32_MAX;
    other.primitives[0].material = INT32_MAX;
    const GLBFile big = Car::merged(own, other, {"WING"});
    // Adding the offset of 2 would overflow an int, so the result stays at the maximum.
    EXPECT_EQ(big.materials[2].image, INT32_MAX);
    EXPECT_EQ(big.primitives[1].material, INT32_MAX);
}

TEST(CarModels, TransformedMovesPositionsAndTurnsNormals) {
    GLBPrimitive p = prim("WING", 0);
    Vertex v;
    v.px = 1;
    v.normal[0] = 127;
    v.normal[2] = 0;
    Vertex flat;  // a zero normal comes out straight up
    flat.normal[2] = 0;
    p.vertices = {v, flat};
    p.indices = {0, 1, 1};
    p.markers["M"] = glm::mat4(2.0f);

    // A quarter turn about Z, stretched along X, then moved.
    const glm::mat4 m = glm::scale(glm::rotate(glm::translate(glm::mat4(1.0f), {5, 0, 1}), kPi / 2, {0, 0, 1}), {3, 1, 1});
    const GLBPrimitive t = Car::transformed(p, m);
    EXPECT_NEAR(t.vertices[0].px, 5, 1e-5f);
    EXPECT_NEAR(t.vertices[0].py, 3, 1e-5f);
    EXPECT_NEAR(t.vertices[0].pz, 1, 1e-5f);
    EXPECT_EQ(t.vertices[0].normal[0], 0);
    // The normal keeps its length despite the stretch; three times 127 would not fit in an int8_t.
    EXPECT_EQ(t.vertices[0].normal[1], 127);
    EXPECT_EQ((std::array<int8_t, 4>{t.vertices[1].normal[0], t.vertices[1].normal[1], t.vertices[1].normal[2],
                                     t.vertices[1].normal[3]}),
              (std::array<int8_t, 4>{0, 0, 127, 0}));
    EXPECT_EQ(t.indices, p.indices);
    EXPECT_EQ(t.markers.size(), 1u);
}

TEST(CarModels, PackIsParsedOncePerDataFolderAndKeysStayInside) {
    DataFolder first, second;
    first.copySample("cars/RIVALCOUPE.glb");
    second.copySample("cars/RIVALCOUPE.glb");
    const GameData a = first.data(), b = second.data();

    const auto pack = Car::pack(a, "RIVALCOUPE");
    ASSERT_TRUE(pack);
    // With the file gone, an equal result can only come from what the first call kept.
    std::filesystem::remove(first.path() / "cars" / "RIVALCOUPE.glb");
    EXPECT_EQ(Car::pack(a, "RIVALCOUPE"), pack);
    const auto other = Car::pack(b, "RIVALCOUPE");
    ASSERT_TRUE(other);
    // Both folders hold copies of the same sample, so a cache keyed on the pack name alone would
    // fail here.
    EXPECT_NE(other, pack);

    // A failure is not remembered; keys naming other folders are refused.
    EXPECT_FALSE(Car::pack(a, "NOEXISTE"));
    // Restores the file removed above, which is the source of the next copy. OUTSIDE.glb is then a
    // loadable model one level above cars, so keys that reach it are refused for where they point,
    // not because the file is missing.
    first.copySample("cars/RIVALCOUPE.glb");
    std::filesystem::copy_file(first.path() / "cars" / "RIVALCOUPE.glb", first.path() / "OUTSIDE.glb");
    const std::vector<std::string> keys{"../OUTSIDE", "sub/../../OUTSIDE", (first.path() / "OUTSIDE").string(), ".."};
    for (const std::string& key : keys)
        EXPECT_FALSE(Car::pack(a, key)) << key;
}

}  // namespace
}  // namespace sorvanne::test

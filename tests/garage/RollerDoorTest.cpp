/*
 * Checks a roller door made of horizontal slats, first as plain arithmetic and then as GPU meshes.
 * The arithmetic tests construct a door, set target and open by hand and read the slat lifts back,
 * so they need no device. The mesh tests go through RollerDoor::build, which can refuse a size,
 * and then check the slats' vertices and the matrices slatModels gives for those still showing.
 */
#include "garage/RollerDoor.h"

#include "core/Vertex.h"
#include "garage/GarageTesting.h"
#include "platform/gpu/Buffer.h"
#include "render/GPUMesh.h"

#include <cmath>
#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>
#include <limits>

namespace sorvanne::test {
namespace rollerdoor {

const std::filesystem::path kDoorData = std::string(SORVANNE_SAMPLE_DIR) + "/map-data/SLUS-24680";

// The lifts of the slats still showing, bottom slat first.
std::vector<float> liftsOf(const RollerDoor& door) {
    // slatLift gives an empty optional for a slat that has rolled away, so the result can be
    // shorter than slatCount, and an index into it is a slat's number only while the missing slats
    // are at the top.
    std::vector<float> lifts;
    for (int i = 0; i < RollerDoor::slatCount(door.height); ++i)
        if (const std::optional<float> z = door.slatLift(i)) lifts.push_back(*z);
    return lifts;
}

TEST(RollerDoor, SlatsAreAboutThirtyCentimetresAndNeverFewerThanSix) {
    // The counts follow the height over 0.3 m with a floor of six: 4.0 / 0.3 = 13.3 gives 13 slats
    // of 4 / 13 = 0.3077 m, while 1.5 / 0.3 = 5 is raised to 6 slats of 0.25 m.
    const struct {
        float height;
        int count;
        float pitch;
    } cases[] = {{4.0f, 13, 0.3077f}, {1.5f, 6, 0.25f}, {4.5f, 15, 0.3f}, {1.0f, 6, 1.0f / 6}};
    for (const auto& c : cases) {
        const RollerDoor door(6, c.height);
        EXPECT_EQ(RollerDoor::slatCount(c.height), c.count) << c.height;
        EXPECT_NEAR(door.slatH, c.pitch, 1e-4) << c.height;
        EXPECT_EQ(liftsOf(door).size(), size_t(c.count)) << "a shut door shows every slat: " << c.height;
    }
}

TEST(RollerDoor, AHostileHeightGetsABoundedSlatCount) {
    for (const float height : {1e30f, std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN(),
                               -4.0f, 0.0f}) {
        const int n = RollerDoor::slatCount(height);
        EXPECT_GE(n, 6) << height;
        EXPECT_LE(n, RollerDoor::kMaxSlats) << height;
    }
}

TEST(RollerDoor, OpeningLiftsEverySlatTogetherAndRollsTheTopOnesAway) {
    RollerDoor door(6, 4.0f);
    const std::vector<float> shut = liftsOf(door);
    ASSERT_EQ(shut.size(), 13u);
    EXPECT_FLOAT_EQ(shut[0], 0);
    EXPECT_NEAR(shut[12], 12 * door.slatH, 1e-5);

    door.open = 0.5f;
    const std::vector<float> half = liftsOf(door);
    ASSERT_FALSE(half.empty());
    EXPECT_NEAR(half[0], 2.0f, 1e-5) << "half open lifts by half the height";
    for (size_t i = 0; i < half.size(); ++i) EXPECT_NEAR(half[i], 2.0f + float(i) * door.slatH, 1e-5);
    EXPECT_EQ(half.size(), 7u) << "slats at or above 3.98 m have rolled into the lintel";

    door.open = 0.25f;
    // The first half of the travel follows 4·open³, so a door a quarter open is lifted 4 × 0.0625
    // = 0.25 m, not the 1 m of a straight line.
    EXPECT_NEAR(liftsOf(door)[0], 4.0f * 4 * 0.25f * 0.25f * 0.25f, 1e-5) << "eased in";
    door.open = 1;
    EXPECT_TRUE(liftsOf(door).empty());

    // Each slat is judged alone: of a door whose height is below zero, the bottom one has rolled
    // away and the ones above it still show.
    RollerDoor downward(6, -1.0f);
    downward.open = 1;
    // Fully open lifts by the height, here −1 m. Slat 0 ends at −1, above the limit of the height
    // less 2 cm, −1.02, and is gone; slat 5 lies five pitches of −1/6 further down, at −1.833, and
    // stays.
    EXPECT_FALSE(downward.slatLift(0));
    ASSERT_TRUE(downward.slatLift(5));
    EXPECT_NEAR(*downward.slatLift(5), -1 - 5.0f / 6, 1e-5);
}

TEST(RollerDoor, TheDoorTravelsFullyIn1Point4SecondsWithoutOvershooting) {
    RollerDoor door(6, 4);
    door.target = 1;
    // 0.7 s is half of 1.4 s, so open reaches 0.5; the next 1.0 s would add 0.714 and is cut at
    // the target of 1. On the way back 0.14 s takes off a tenth.
    door.advance(0.7f);
    EXPECT_NEAR(door.open, 0.5f, 1e-6);
    door.advance(1.0f);
    EXPECT_FLOAT_EQ(door.open, 1);
    door.advance(0);
    door.advance(-1);
    door.advance(std::numeric_limits<float>::quiet_NaN());
    EXPECT_FLOAT_EQ(door.open, 1) << "no step, no move";
    door.target = 0;
    door.advance(0.14f);
    EXPECT_NEAR(door.open, 0.9f, 1e-6);
    door.advance(5);
    EXPECT_FLOAT_EQ(door.open, 0);
}

using RollerDoorMeshTest = TextureCacheTest;

TEST_F(RollerDoorMeshTest, EachSlatIsAQuadShowingItsBandOfTheTexture) {
    const auto door = RollerDoor::build(*device, *textures, kDoorData / "textures" / "ROLLER_DOOR_SHOP.png", 5, 1.5f);
    ASSERT_TRUE(door);
    ASSERT_EQ(door->slats.size(), 6u);
    for (size_t i = 0; i < door->slats.size(); ++i) {
        const GPUMesh& slat = *door->slats[i];
        ASSERT_EQ(slat.draws.size(), 1u);
        const DrawRange& range = slat.draws[0];
        EXPECT_EQ(range.name, "persiana");
        EXPECT_EQ(range.kind, MaterialKind::opaque);
        EXPECT_EQ(range.indexCount, 6);
        EXPECT_EQ(range.wrap, 0);
        EXPECT_TRUE(range.texture) << "the door texture is bound";
        EXPECT_EQ(slat.triangles, 2);
        const auto* v = static_cast<const Vertex*>(slat.vertexBuffer->contents());
        // Bottom slat at the bottom of the picture: v runs from 1 − i/6 down to 1 − (i+1)/6.
        EXPECT_FLOAT_EQ(v[0].py, -2.5f);
        EXPECT_FLOAT_EQ(v[1].py, 2.5f);
        EXPECT_FLOAT_EQ(v[2].pz, 0.96f * 0.25f);
        EXPECT_NEAR(v[0].v, 1 - float(i) / 6, 1e-6);
        EXPECT_NEAR(v[2].v, 1 - float(i + 1) / 6, 1e-6);
        EXPECT_EQ(v[0].normal[0], 127) << "facing out of the door";
    }

    door->open = 0.5f;
    const glm::mat4 origin = glm::translate(glm::mat4(1.0f), glm::vec3(10, 20, 1));
    const auto models = door->slatModels(origin);
    // The lift is 0.75 m and the pitch 0.25 m, so slats 0 to 2 hang at 0.75, 1.0 and 1.25 m; slat
    // 3 would be at 1.5 m, past the limit of 1.48 m, and gets no matrix.
    ASSERT_EQ(models.size(), 3u);
    for (size_t i = 0; i < models.size(); ++i) {
        EXPECT_EQ(models[i].first, door->slats[i]);
        const glm::vec4 foot = models[i].second * glm::vec4(0, 0, 0, 1);
        EXPECT_NEAR(foot.x, 10.05f, 1e-5) << "5 cm out of the door plane";
        EXPECT_NEAR(foot.z, 1 + 0.75f + 0.25f * float(i), 1e-5);
    }
}

TEST_F(RollerDoorMeshTest, WithoutATextureTheDoorIsPlainAndWithoutANumberForASizeNone) {
    const auto plain = RollerDoor::build(*device, *textures, std::nullopt, 6, 4);
    ASSERT_TRUE(plain);
    EXPECT_FALSE(plain->slats[0]->draws[0].texture);
    EXPECT_FALSE(RollerDoor::build(*device, *textures, std::nullopt, 6, std::numeric_limits<float>::quiet_NaN()));
    EXPECT_FALSE(RollerDoor::build(*device, *textures, std::nullopt, std::numeric_limits<float>::infinity(), 4));
    // A door of no height, or of a width below zero, is built as the data gives it.
    const auto flat = RollerDoor::build(*device, *textures, std::nullopt, 6, 0);
    ASSERT_TRUE(flat);
    EXPECT_EQ(flat->slats.size(), 6u);
    // At height 0 every slat has lift 0, which is already above the limit of −0.02, so this door
    // draws nothing even when shut, although its six meshes exist.
    EXPECT_TRUE(flat->slatModels(glm::mat4(1.0f)).empty());
    EXPECT_TRUE(RollerDoor::build(*device, *textures, std::nullopt, -1, 4));
}

}  // namespace rollerdoor
}  // namespace sorvanne::test

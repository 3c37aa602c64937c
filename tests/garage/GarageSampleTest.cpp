/*
 * Runs the garage code over the sample's own data files, so a careless edit to the sample fails
 * here as well as a change in the code. Garages are decoded from garages.json, then their doors
 * are probed against the sample's collision world and the car lot's door is put through the
 * closed-phase rules. The last test loads a variant that restyles one garage. Decoding hands back
 * the usable garages and adds a line of text for an entry it leaves out.
 */
#include "garage/GarageInfo.h"
#include "garage/GarageMods.h"
#include "garage/WorldGaragePhases.h"

#include "core/Collision.h"
#include "support/TempFolder.h"
#include "support/VecExpect.h"
#include "vehicle/CarTesting.h"

#include <fstream>
#include <gtest/gtest.h>
#include <iterator>

namespace sorvanne::test {
namespace {

// In the variant the bad entry stands third, so the custom shop behind it moves up to index 2 and
// both folders give the same three garages. The one difference is the reported line.
TEST(GarageSample, TheSampleGaragesLoadInFileOrderAndItsCopySkipsTheOneWithAShortZone) {
    const struct {
        std::filesystem::path folder;
        std::vector<std::string> lines;
    } cases[] = {
        {sampleData(), {}},
        {std::filesystem::path(SORVANNE_SAMPLE_DIR) / "variants" / "bad-entries" / "SLUS-24680",
         {"garages.json: se omite garages[2] (ZONA_CORTA): «zone» tiene menos de 2 números"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder.string());
        std::ifstream in(c.folder / "garages.json");
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::vector<std::string> lines;
        const std::vector<GarageInfo> garages = GarageInfo::decode(text, lines);
        // Stops the test here on a wrong size, because the lines below index up to 2.
        ASSERT_EQ(garages.size(), 3u);
        EXPECT_EQ(garages[0].key(), "SAFEHOUSE_01");
        EXPECT_EQ(garages[1].key(), "CARLOT_01");
        EXPECT_EQ(garages[2].key(), "CUSTOMSHOP_01");
        EXPECT_EQ(lines, c.lines);
        EXPECT_EQ(garages[0].zoneType, "safehouse");
        EXPECT_EQ(garages[1].zoneType, "carlot");
        EXPECT_EQ(garages[2].zoneType, "customshop");
        for (const GarageInfo& g : garages) EXPECT_TRUE(g.building) << g.key();
        ASSERT_TRUE(garages[2].doorTexture);
        // The texture is looked up in the plain sample for both cases, not in the variant's
        // folder.
        EXPECT_TRUE(std::filesystem::is_regular_file(sampleData() / "textures" / (*garages[2].doorTexture + ".png")));
    }
}

// The drive-in starts 18 m in front of a door: that stretch must be open street, and the door
// must stand on a building's face.
TEST(GarageSample, EachDoorFacesEighteenMetresOfOpenStreet) {
    std::ifstream in(sampleData() / "garages.json");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> lines;
    CollisionWorld world(sampleData());
    for (const GarageInfo& g : GarageInfo::decode(text, lines)) {
        SCOPED_TRACE(g.key());
        const glm::vec3 door(g.door[0], g.door[1], g.door[2]), out(g.out[0], g.out[1], 0);
        // Thirty-six probes a door, one each half metre. 0.5 adds up exactly in a float, so the
        // last one lands on 18.
        for (float along = 0.5f; along <= 18; along += 0.5f) {
            const glm::vec3 p = door + out * along;
            const std::optional<GroundHit> hit = world.ground(p.x, p.y, 2, 0);
            ASSERT_TRUE(hit) << along;
            EXPECT_FLOAT_EQ(hit->z, door.z) << along;
        }
        // This line stops 0.5 m short of the door so that the building's own face is not met. The
        // next one crosses the door from 2 m outside to 2 m inside and must meet it.
        EXPECT_FALSE(world.hitsWall(door + out * 18.0f, door + out * 0.5f));
        EXPECT_TRUE(world.hitsWall(door + out * 2.0f, door - out * 2.0f)) << "no building face at the door";
    }
}

// The arrest leaves the car standing 18 m out from the car lot's door, facing it: the garage placed
// around it must be armed there, and open for the car driving straight in.
TEST(GarageSample, TheCarLotOpensForTheCarTheArrestLeavesInFrontOfIt) {
    std::ifstream in(sampleData() / "garages.json");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> lines;
    // Counted so that the test cannot pass by finding no car lot and checking nothing.
    int lots = 0;
    for (const GarageInfo& g : GarageInfo::decode(text, lines)) {
        if (g.zoneType != "carlot") continue;
        ++lots;
        WorldGaragePhases::GarageLines garage;
        garage.doorP = {g.door[0], g.door[1], g.door[2]};
        garage.out = glm::normalize(glm::vec3(g.out[0], g.out[1], 0));
        // `out` turned a quarter to the left: (1, 0) gives (0, 1).
        garage.left = {-garage.out.y, garage.out.x, 0};
        garage.zone = {g.zone[0], g.zone[1]};
        const float doorW = g.doorSize ? (*g.doorSize)[0] : 6;
        // The car settles a little either way of where it was put.
        for (const float out : {17.8f, 18.0f, 18.2f}) {
            SCOPED_TRACE(out);
            const glm::vec3 standing = garage.doorP + garage.out * out;
            // The car has no speed and the garage was not armed before. The result must be armed
            // yet still shut, and its `armed` is handed to the next call, since a phase keeps no
            // memory of its own here.
            const auto still = WorldGaragePhases::closed(WorldGaragePhases::measure(garage, standing, {}, 0), g.radius, doorW, false);
            EXPECT_FALSE(still.open);
            ASSERT_TRUE(still.armed) << "placed around the car, the lot never arms";
            // 20 km/h toward the door, 12 m out.
            const glm::vec3 velocity = -garage.out * 5.5f;
            const auto coming = WorldGaragePhases::closed(
                WorldGaragePhases::measure(garage, garage.doorP + garage.out * 12.0f, velocity, 5.5f), g.radius, doorW,
                still.armed);
            EXPECT_TRUE(coming.open);
        }
    }
    EXPECT_EQ(lots, 1);
}

TEST(GarageSample, TheModsVariantRestylesTheSafehouseGarage) {
    TempFolder home;
    ScopedEnv env;
    // Both variables are set before loading: the empty temporary folder keeps the user's own data
    // out of the result, and the second names the variant.
    env.set("XDG_DATA_HOME", home.path().string())
        .set("SORVANNE_MODS", std::string(SORVANNE_SAMPLE_DIR) + "/variants/garage-mods");
    const auto mods = GarageMods::load(sampleData());
    ASSERT_EQ(mods.size(), 1u);
    const GarageMod& m = mods.at("SAFEHOUSE_01");
    EXPECT_EQ(m.interior, "CUSTOMIZATION_SHOP");
    // The tolerance allows for a colour stored in bytes: 128 / 255 is about 0.50196.
    expectNear(GarageMods::color(m.tint), {1, 0.502f, 0}, 1e-3f);
    ASSERT_TRUE(m.display);
    ASSERT_EQ(m.display->size(), 1u);
    EXPECT_TRUE(std::filesystem::is_regular_file(sampleData() / "cars" / (m.display->at(0).car + ".glb")));

    // Without the variant the sample has no mods.
    env.set("SORVANNE_MODS", std::nullopt);
    // The variable is read again at each load, so clearing it is enough to lose the mod.
    EXPECT_TRUE(GarageMods::load(sampleData()).empty());
}

}  // namespace
}  // namespace sorvanne::test

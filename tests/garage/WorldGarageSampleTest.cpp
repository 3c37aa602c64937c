#include "garage/WorldGarages.h"

#include "core/GameData.h"
#include "garage/GarageCutout.h"
#include "garage/GarageMods.h"
#include "garage/GarageScenes.h"
#include "garage/InteriorLibrary.h"
#include "garage/RollerDoor.h"
#include "platform/GPUTesting.h"
#include "render/GPUMesh.h"
#include "render/TextureCache.h"
#include "support/TempFolder.h"
#include "support/VecExpect.h"
#include "vehicle/Car.h"
#include "vehicle/CarTesting.h"

#include <cmath>
#include <glm/geometric.hpp>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace sorvanne::test {
namespace worldgaragesample {

class WorldGarageSampleTest : public GPUTest {
protected:
    void SetUp() override {
        GPUTest::SetUp();
        if (!device) GTEST_SKIP();
        textures = std::make_shared<TextureCache>(device);
        data = std::make_shared<GameData>(sampleData());
        library = std::make_unique<InteriorLibrary>(device, sampleData(), textures);
        infos = GarageInfo::load(sampleData()).value();
    }
    std::unique_ptr<WorldGarages> garages(std::unordered_map<std::string, GarageMod> mods = {}) {
        WorldGarages::Host host;
        host.device = device;
        host.data = data;
        host.textures = textures;
        auto world = std::make_unique<WorldGarages>(host, *library, infos, std::move(mods));
        world->log = [this](const std::string& line) { lines.push_back(line); };
        return world;
    }

    std::shared_ptr<TextureCache> textures;
    std::shared_ptr<GameData> data;
    std::unique_ptr<InteriorLibrary> library;
    std::vector<GarageInfo> infos;
    std::vector<std::string> lines;
};

TEST_F(WorldGarageSampleTest, TheSafehouseGarageIsBuiltBehindItsDoorAndLoggedOnce) {
    auto world = garages();
    const auto placed = world->place(infos[0]);
    ASSERT_TRUE(placed);
    EXPECT_EQ(placed->interior, "CAREER_SAFEHOUSE");
    EXPECT_EQ(placed->kind, GarageKind::safehouse);
    expectNear(placed->doorP, {380, 425, infos[0].door[2]});
    // The building runs 24 m along the door's axis, its centre 12 m behind the door.
    EXPECT_FLOAT_EQ(placed->depth, 24);
    // Wide and high enough for the sample's 20 m square, 6 m high room to stay inside its clip box.
    EXPECT_FLOAT_EQ(placed->width, 22);
    EXPECT_FLOAT_EQ(placed->height, 7);
    // The spot is inside the room, on the door's axis, behind the door plane.
    const float behind = glm::dot(placed->doorP - placed->spot, placed->out);
    EXPECT_GE(behind, 5.5f);
    EXPECT_LE(behind, placed->depth - 0.6f);
    EXPECT_NEAR(glm::dot(placed->spot - placed->doorP, placed->left), 0, 1e-4f);
    // Room walls and the two facade walls, which end the list.
    ASSERT_GE(placed->walls.size(), 3u);
    EXPECT_EQ(placed->walls.back().zMax, placed->ground + placed->height);
    EXPECT_TRUE(placed->display.empty());
    ASSERT_TRUE(placed->door);
    EXPECT_EQ(placed->door->width, 6);
    EXPECT_EQ(placed->door->height, 4);
    EXPECT_EQ(placed->door->open, 0);
    ASSERT_FALSE(placed->door->slats.empty());
    EXPECT_FALSE(placed->door->slats[0]->draws.at(0).texture);  // no doorTexture
    ASSERT_TRUE(world->displayGround);
    EXPECT_EQ(world->displayGround->z, placed->ground);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("garaje SAFEHOUSE_01 (muestra): interior CAREER_SAFEHOUSE · GARAJE_CASA · fondo 24.0 m, ancho 22.0, alto 7.0 · plaza a ", 0), 0u)
        << lines[0];
    // Placing is no storing.
    EXPECT_FALSE(world->current);
}

// Each sample room, set behind its door, stands inside its clip box, so none of it is cut away
// but the front wall in the door plane, which the city's own door replaces. With the garage
// scenes, every room takes its scene's volume instead.
TEST_F(WorldGarageSampleTest, EveryRoomStaysInsideItsClipBoxButTheDoorPlane) {
    GarageScenes::Host sceneHost;
    sceneHost.dataRoot = sampleData();
    const std::shared_ptr<GarageScenes> scenes = GarageScenes::create(std::move(sceneHost));
    ASSERT_EQ(infos.size(), 3u);
    for (const bool withScenes : {false, true}) {
        auto world = garages();
        if (withScenes) world->sceneVolume = [&](const std::string& key) { return scenes->volume(key); };
        for (const GarageInfo& info : infos) {
            SCOPED_TRACE(info.key() + (withScenes ? " with its scene" : ""));
            const auto placed = world->place(info);
            ASSERT_TRUE(placed);
            EXPECT_EQ(placed->sceneCentre.has_value(), withScenes);
            const std::vector<glm::vec3> points = library->triangles(placed->interior);
            ASSERT_FALSE(points.empty());
            for (const glm::vec3& model : points) {
                const glm::vec3 p(placed->interiorModel * glm::vec4(model, 1));
                const glm::vec3 unit(placed->clip * glm::vec4(p, 1));
                ASSERT_LE(std::abs(unit.y), 1.0f) << "beside the room: " << p.x << ", " << p.y;
                ASSERT_LE(std::abs(unit.z), 1.0f) << "above or below the room: " << p.z;
                ASSERT_GE(unit.x, -1.0f) << "behind the room: " << p.x << ", " << p.y;
                ASSERT_LE(glm::dot(placed->out, p - placed->doorP), 1e-3f) << "out in the street";
            }
            // The car parks in the middle of the room.
            const float behind = glm::dot(placed->doorP - placed->spot, placed->out);
            EXPECT_GT(behind, 5.5f);
            EXPECT_LT(behind, placed->depth - 5.5f);
        }
    }
}

TEST_F(WorldGarageSampleTest, AModsInteriorAndShowroomCarComeWithThePlacement) {
    GarageMod mod;
    mod.interior = "CAR_LOT";
    mod.display = std::vector<GarageMod::Display>{{"NOPE", std::nullopt, {0, 0}, std::nullopt}};
    GarageMod::Display shown;
    shown.car = "BMWM3GTRE46";
    shown.offset = {0, 3.5f};
    shown.yaw = 90;
    mod.display->push_back(shown);
    testing::internal::CaptureStderr();
    auto world = garages({{"SAFEHOUSE_01", mod}});
    const auto placed = world->place(infos[0]);
    testing::internal::GetCapturedStderr();
    ASSERT_TRUE(placed);
    EXPECT_EQ(placed->interior, "CAR_LOT");
    ASSERT_EQ(placed->display.size(), 1u);  // the car that cannot be built is left out
    const Car& car = *placed->display[0];
    EXPECT_NEAR(glm::dot(car.position - placed->spot, placed->left), 3.5f, 0.3f);
    EXPECT_NEAR(car.position.z, placed->ground, 0.5f);
    EXPECT_NE(lines.at(0).find("interior CAR_LOT"), std::string::npos);
}

TEST_F(WorldGarageSampleTest, TheShopsDoorTakesItsSizeAndTexture) {
    auto world = garages();
    const auto placed = world->place(infos[2]);
    ASSERT_TRUE(placed);
    EXPECT_EQ(placed->interior, "CUSTOMIZATION_SHOP");
    ASSERT_TRUE(placed->door);
    EXPECT_EQ(placed->door->width, 5);
    EXPECT_EQ(placed->door->height, 3.5f);
    ASSERT_FALSE(placed->door->slats.empty());
    EXPECT_TRUE(placed->door->slats[0]->draws.at(0).texture);
}

// The mod check refuses what the library would refuse later, so the garage falls back to its
// kind's own room instead of never being placed: a NUL byte, which no path can hold, or a step
// out of interiors/. A name may reach into folders under it.
TEST_F(WorldGarageSampleTest, AModInteriorTheLibraryWouldRefuseFallsBackToTheKindsRoom) {
    std::vector<std::string> dropped;
    const auto decoded =
        GarageMods::decode(R"({"id": "m", "garages": {"CUSTOMSHOP_01": {"interior": "CAR\u0000LOT"}}})", "puntos", dropped);
    const std::string nul("CAR\0LOT", 7);
    EXPECT_EQ(dropped, std::vector<std::string>{"mods: «puntos»: garages.CUSTOMSHOP_01.interior «" + nul +
                                                "» no es un nombre de archivo; se ignora"});
    auto world = garages(std::unordered_map<std::string, GarageMod>(decoded.begin(), decoded.end()));
    ASSERT_EQ(infos[2].key(), "CUSTOMSHOP_01");
    const auto placed = world->place(infos[2]);
    ASSERT_TRUE(placed);
    EXPECT_EQ(placed->interior, "CUSTOMIZATION_SHOP");

    for (const std::string& name : {nul, std::string("\0", 1), std::string(".."), std::string("../CAR_LOT"),
                                    std::string("a/../../b"), std::string("a/..")})
        EXPECT_FALSE(InteriorLibrary::validName(name)) << name;
    for (const char* name : {"..CAR_LOT", "CAR..LOT", "...", ".", "", "a/b", "/a/b", "a\\b", "CAR_LOT"})
        EXPECT_TRUE(InteriorLibrary::validName(name)) << name;
}

TEST_F(WorldGarageSampleTest, AnInteriorThatCannotBeLoadedPlacesNothing) {
    GarageMod mod;
    mod.interior = "NOPE";
    auto world = garages({{"SAFEHOUSE_01", mod}});
    testing::internal::CaptureStderr();
    EXPECT_FALSE(world->place(infos[0]));
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(lines.empty());
    EXPECT_FALSE(world->displayGround);
}

// An entered garage opens its doorway in the city's walls and nothing more: the rest of the
// building front still blocks, as the sample's walls are split at each door.
TEST(WorldGarageSampleCity, EnteringOpensTheDoorwayAndNotTheRestOfTheFront) {
    CollisionWorld collision(sampleData());
    GarageCutout cutout;
    InteriorLibrary library(nullptr, sampleData(), nullptr);
    WorldGarages::Host host;
    host.collision = &collision;
    host.cutout = &cutout;
    const std::vector<GarageInfo> infos = GarageInfo::load(sampleData()).value();
    auto world = std::make_shared<WorldGarages>(host, library, infos, std::unordered_map<std::string, GarageMod>{});
    WorldGarages::hook(world, collision);
    for (const GarageInfo& info : infos) {
        SCOPED_TRACE(info.key());
        world->current = WorldGarages::doorFrame(info, {});
        const WorldGarages::Placed& p = *world->current;
        const glm::vec3 lift(0, 0, 0.1f), side = p.left * (p.doorW / 2 + 1);
        world->setCutout(false);
        EXPECT_TRUE(collision.hitsWall(p.doorP + p.out * 2.0f + lift, p.doorP - p.out * 2.0f + lift));
        world->setCutout(true);
        EXPECT_FALSE(collision.hitsWall(p.doorP + p.out * 2.0f + lift, p.doorP - p.out * 2.0f + lift));
        for (const glm::vec3 beside : {side, -side})
            EXPECT_TRUE(collision.hitsWall(p.doorP + beside + p.out * 2.0f + lift, p.doorP + beside - p.out * 2.0f + lift));
        // The floor runs on from the street through the doorway into the room.
        for (const float behind : {-2.0f, 0.0f, 3.0f, p.depth - 1})
            EXPECT_EQ(collision.ground(p.doorP.x - p.out.x * behind, p.doorP.y - p.out.y * behind, p.ground + 1, 0.5f)->z,
                      p.ground)
                << behind;
    }
}

}  // namespace worldgaragesample
}  // namespace sorvanne::test

/*
 * Checks how a garage gets its place in the city and what it then hides and blocks. Static
 * functions are tested on made-up data: doorFrame and roomSize turn garage data into a frame and a
 * room, placeBoxes derives the boxes, and analyze, spotDistance, walls and facade work out the
 * rest. The last fixture puts a Placed into a WorldGarages hooked to a collision world, where
 * setCutout turns the effect on and off. inner and corridor map the unit cube to the world but
 * clip maps the world to the unit cube, so the tests invert the first two.
 */
#include "garage/WorldGarages.h"

#include "garage/GarageCutout.h"
#include "garage/InteriorLibrary.h"
#include "garage/RollerDoor.h"
#include "support/VecExpect.h"

#include <glm/gtc/matrix_transform.hpp>
#include <glm/matrix.hpp>
#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

namespace sorvanne::test {
namespace worldgarageplace {

// A garage on its door at (100, 50), height 2, facing +x.
GarageInfo door(const std::optional<GarageInfo::Building>& building = std::nullopt) {
    GarageInfo info;
    info.collection = "CITY/GARAGES/G";
    info.zone = {106, 50, 2};
    info.out = {1, 0};
    info.door = {100, 50, 2};
    info.building = building;
    return info;
}

// Door and axes as place sets them, with a room of the given size.
WorldGarages::Placed placedAt(const WorldGarages::Room& room, glm::vec3 out = {1, 0, 0}) {
    WorldGarages::Placed p;
    p.ground = 2;
    p.doorP = {100, 50, 2};
    p.out = out;
    p.left = {-out.y, out.x, 0};
    p.yawOut = std::atan2(out.y, out.x);
    p.depth = room.depth;
    p.width = room.width;
    p.height = room.height;
    p.sceneCentre = room.sceneCentre;
    // placeBoxes runs last because it derives the boxes from the fields set above. left is out
    // turned a quarter to the left, and the door keeps its default width of 6 m, on which the
    // doorway box depends. With a sceneCentre the room and clip boxes follow the room's middle
    // instead of the door's axis.
    WorldGarages::placeBoxes(p);
    return p;
}

// Where a world point lies in a box given as world-to-unit-cube.
glm::vec3 unit(const glm::mat4& toUnit, glm::vec3 p) { return glm::vec3(toUnit * glm::vec4(p, 1)); }

// A vertical rectangle from a to b (XY), z from z0 to z1: two triangles.
void quad(std::vector<glm::vec3>& tris, glm::vec2 a, glm::vec2 b, float z0, float z1) {
    const glm::vec3 p0(a, z0), p1(b, z0), p2(b, z1), p3(a, z1);
    tris.insert(tris.end(), {p0, p1, p2, p0, p2, p3});
}

TEST(WorldGarageRoom, SizeComesFromTheBuildingClampedOrIsSixteenByTenByFive) {
    // The rows trace the clamps: 10 + 40 = 50 m of depth is cut to 40, 40 m of width to 30 and 12
    // m of height to 9. A centre 10 m in front of the door gives 2 − 10 = −8, raised to 8, and
    // height 2 is raised to 4, while the width of 3 stays.
    const struct {
        const char* name;
        std::optional<GarageInfo::Building> building;
        float depth, width, height;
    } cases[] = {
        {"no building", std::nullopt, 16, 10, 5},
        // along/2 + the centre's distance behind the door: 12 + 12.
        {"a building behind the door", GarageInfo::Building{"B", {88, 50}, 24, 16, 6, 0}, 24, 16, 6},
        {"deep and tall", GarageInfo::Building{"B", {60, 50}, 20, 40, 12, 0}, 40, 30, 9},
        {"shallow, low and narrow", GarageInfo::Building{"B", {110, 50}, 4, 3, 2, 0}, 8, 3, 4},
    };
    for (const auto& c : cases) {
        const WorldGarages::Room room = WorldGarages::roomSize(door(c.building), {1, 0});
        EXPECT_FLOAT_EQ(room.depth, c.depth) << c.name;
        EXPECT_FLOAT_EQ(room.width, c.width) << c.name;
        EXPECT_FLOAT_EQ(room.height, c.height) << c.name;
    }
}

TEST(WorldGarageRoom, TheDoorFrameTakesTheDoorsHeightElseTheZonesAndRefusesTooFewNumbers) {
    GarageInfo info = door();
    info.door = {100, 50};
    info.out = {0, 3};
    info.doorSize = std::vector<float>{8, 4.5f};
    const auto p = WorldGarages::doorFrame(info, {});
    ASSERT_TRUE(p);
    expectNear(p->doorP, {100, 50, 2});
    expectNear(p->out, {0, 1, 0});
    expectNear(p->left, {-1, 0, 0});
    EXPECT_FLOAT_EQ(p->yawOut, 1.5707964f);
    EXPECT_EQ(p->doorW, 8);
    EXPECT_EQ(p->doorH, 4.5f);
    EXPECT_EQ(p->interior, "CAREER_SAFEHOUSE");

    info.out = {0};  // fewer than two numbers: +x
    EXPECT_EQ(WorldGarages::doorFrame(info, {})->out, glm::vec3(1, 0, 0));
    info.out = {0, 0};
    EXPECT_EQ(WorldGarages::doorFrame(info, {})->out, glm::vec3(1, 0, 0));

    // Each copy breaks one thing. info.door still has two numbers, so taking the zone's third away
    // leaves no height at all; the other two have one number where two are needed.
    GarageInfo noHeight = info;
    noHeight.zone = {106, 50};
    GarageInfo shortDoor = info;
    shortDoor.door = {100};
    GarageInfo shortSize = info;
    shortSize.doorSize = std::vector<float>{8};
    for (const GarageInfo& bad : {noHeight, shortDoor, shortSize}) EXPECT_FALSE(WorldGarages::doorFrame(bad, {}));
}

TEST(WorldGarageRoom, TheKindPicksTheInteriorUnlessTheModNamesOne) {
    // The zone type is compared with its case, so CARLOT is no car lot and ends in the safehouse
    // default.
    const struct {
        const char* zoneType;
        GarageKind kind;
        const char* interior;
    } cases[] = {{"carlot", GarageKind::carLot, "CAR_LOT"},
                 {"customshop", GarageKind::customShop, "CUSTOMIZATION_SHOP"},
                 {"safehouse", GarageKind::safehouse, "CAREER_SAFEHOUSE"},
                 {"CARLOT", GarageKind::safehouse, "CAREER_SAFEHOUSE"}};
    for (const auto& c : cases) {
        GarageInfo info = door();
        info.zoneType = c.zoneType;
        const auto p = WorldGarages::doorFrame(info, {});
        EXPECT_EQ(p->kind, c.kind) << c.zoneType;
        EXPECT_EQ(p->interior, c.interior) << c.zoneType;
    }
    GarageMod mod;
    mod.interior = "OTRO";
    EXPECT_EQ(WorldGarages::doorFrame(door(), mod)->interior, "OTRO");
}

TEST(WorldGarageRoom, TheRoomAndClipBoxesSpanTheirDistancesBehindTheDoor) {
    // Turned, so the boxes' own axes are tested, not the world's.
    const glm::vec3 out = glm::normalize(glm::vec3(3, 4, 0));
    const WorldGarages::Placed p = placedAt({16, 10, 5, std::nullopt}, out);
    const glm::mat4 inner = glm::inverse(p.inner);
    auto along = [&](float behind) { return p.doorP - out * behind + glm::vec3(0, 0, 1); };
    // On the boxes' own x axis +1 is the face toward the street and −1 the back. The room box
    // keeps 0.6 m off both ends of the 16 m and the clip box 0.4 m, so the clip box is slightly
    // the longer one.
    const struct {
        const char* name;
        glm::mat4 toUnit;
        float nearest, furthest;
    } boxes[] = {{"room", inner, 0.6f, 15.4f}, {"clip", p.clip, 0.4f, 15.6f}};
    for (const auto& b : boxes) {
        EXPECT_NEAR(unit(b.toUnit, along(b.nearest)).x, 1, 1e-4f) << b.name;
        EXPECT_NEAR(unit(b.toUnit, along(b.furthest)).x, -1, 1e-4f) << b.name;
    }
    // Heights: the room from 0.15 to H − 0.8 above the street, the clip box from 0.6 below to H.
    EXPECT_NEAR(unit(inner, p.doorP - out * 8.0f + glm::vec3(0, 0, 0.15f)).z, -1, 1e-4f);
    EXPECT_NEAR(unit(inner, p.doorP - out * 8.0f + glm::vec3(0, 0, 4.2f)).z, 1, 1e-4f);
    EXPECT_NEAR(unit(p.clip, p.doorP - out * 8.0f + glm::vec3(0, 0, -0.6f)).z, -1, 1e-4f);
    EXPECT_NEAR(unit(p.clip, p.doorP - out * 8.0f + glm::vec3(0, 0, 5)).z, 1, 1e-4f);
    // The doorway reaches 2.5 m each side of the door plane and 0.15 m past each jamb.
    const glm::mat4 doorway = glm::inverse(p.corridor);
    EXPECT_NEAR(unit(doorway, p.doorP + out * 2.5f + glm::vec3(0, 0, 1)).x, 1, 1e-4f);
    EXPECT_NEAR(unit(doorway, p.doorP + p.left * 3.15f + glm::vec3(0, 0, 1)).y, 1, 1e-4f);
}

// A scene's volume replaces the building's size; one that cannot hold a room box leaves it.
TEST(WorldGarageRoom, AScenesVolumeSizesTheRoomUnlessItHoldsNoBox) {
    const float inf = std::numeric_limits<float>::infinity();
    const GarageInfo::Building building{"B", {88, 50}, 24, 16, 6, 0};  // 24 × 16 × 6
    // A volume counts only if the room box keeps a size above zero after its margins: 0.6 m in
    // front and 0.08 m behind, 0.15 m below and 0.8 m above, 0.08 m at each side. Depth 0.7 leaves
    // 0.02 m and passes, 0.68 leaves nothing; height 0.95 and a half width of 0.08 fail likewise.
    // Sides of ±3e38 are finite, but their difference overflows to infinity. A refused volume
    // gives back the building's size and no centre.
    const struct {
        const char* name;
        float volumeDepth, volumeHeight, volumeLeft, volumeRight;
        float depth, width, height;
        std::optional<float> centre;
    } cases[] = {
        // Depth and height as they stand, not clamped as a building's would be; the width is
        // right to left.
        {"off the door's axis", 50, 12, 12, -8, 50, 20, 12, 2},
        {"small but whole", 0.7f, 1, 0.1f, -0.1f, 0.7f, 0.2f, 1, 0},
        {"sides swapped", 20, 6, -10, 10, 24, 16, 6, std::nullopt},
        {"no depth left for the room", 0.68f, 6, 10, -10, 24, 16, 6, std::nullopt},
        {"no height left for the room", 20, 0.95f, 10, -10, 24, 16, 6, std::nullopt},
        {"no width left for the room", 20, 6, 0.08f, -0.08f, 24, 16, 6, std::nullopt},
        {"endless", inf, 6, 10, -10, 24, 16, 6, std::nullopt},
        {"sides that overflow", 20, 6, 3e38f, -3e38f, 24, 16, 6, std::nullopt},
    };
    for (const auto& c : cases) {
        GarageSceneInfo::Volume volume;
        volume.depth = c.volumeDepth;
        volume.width = 99;  // not read: the sides give the width
        volume.height = c.volumeHeight;
        volume.left = c.volumeLeft;
        volume.right = c.volumeRight;
        const auto p = WorldGarages::doorFrame(door(building), {}, volume);
        ASSERT_TRUE(p) << c.name;
        EXPECT_FLOAT_EQ(p->depth, c.depth) << c.name;
        EXPECT_FLOAT_EQ(p->width, c.width) << c.name;
        EXPECT_FLOAT_EQ(p->height, c.height) << c.name;
        EXPECT_EQ(p->sceneCentre, c.centre) << c.name;
    }
    EXPECT_FALSE(WorldGarages::doorFrame(door(building), {})->sceneCentre);
}

// Along `out` (behind the door plane) and along `left`, where each box's faces lie.
TEST(WorldGarageRoom, ASceneRoomsBoxesReachCloserToItsWallsAndFollowItsCentre) {
    const glm::vec3 out = glm::normalize(glm::vec3(3, 4, 0));
    const WorldGarages::Placed plain = placedAt({16, 10, 5, std::nullopt}, out);
    WorldGarages::Room scene{16, 10, 5, 2};
    // Without a scene the boxes keep 0.8 m and 0.5 m off the side walls: 5 − 0.8 = 4.2 and 5 − 0.5
    // = 4.5. With one the margins shrink to 0.08 m and 0.06 m, and both sides move by the centre
    // of 2 m along left.
    const WorldGarages::Placed shelled = placedAt(scene, out);
    const struct {
        const char* name;
        glm::mat4 toUnit;
        float nearest, furthest;  // metres behind the door plane
        float right, left;        // metres along left
    } boxes[] = {
        {"room", glm::inverse(plain.inner), 0.6f, 15.4f, -4.2f, 4.2f},
        {"clip", plain.clip, 0.4f, 15.6f, -4.5f, 4.5f},
        {"scene room", glm::inverse(shelled.inner), 0.6f, 15.92f, 2 - 4.92f, 2 + 4.92f},
        {"scene clip", shelled.clip, 0.3f, 15.95f, 2 - 4.94f, 2 + 4.94f},
    };
    const glm::vec3 doorP = plain.doorP + glm::vec3(0, 0, 1), left = plain.left;
    for (const auto& b : boxes) {
        const glm::vec3 middle = doorP - out * ((b.nearest + b.furthest) / 2);
        const glm::vec3 axis = doorP + left * ((b.right + b.left) / 2);
        EXPECT_NEAR(unit(b.toUnit, axis - out * b.nearest).x, 1, 1e-4f) << b.name;
        EXPECT_NEAR(unit(b.toUnit, axis - out * b.furthest).x, -1, 1e-4f) << b.name;
        EXPECT_NEAR(unit(b.toUnit, middle + left * b.left).y, 1, 1e-4f) << b.name;
        EXPECT_NEAR(unit(b.toUnit, middle + left * b.right).y, -1, 1e-4f) << b.name;
    }
    // Heights and the doorway are the same either way.
    for (const float z : {-0.6f, 0.15f, 4.2f, 5.0f}) {
        const glm::vec3 p = plain.doorP - out * 8.0f + glm::vec3(0, 0, z);
        EXPECT_NEAR(unit(glm::inverse(shelled.inner), p).z, unit(glm::inverse(plain.inner), p).z, 1e-4f) << z;
        EXPECT_NEAR(unit(shelled.clip, p).z, unit(plain.clip, p).z, 1e-4f) << z;
    }
    // The corridor belongs to the door and not to the room, so a room whose centre lies 2 m aside
    // must leave it where it is.
    EXPECT_EQ(shelled.corridor, plain.corridor);
}

TEST(WorldGarageAnalysis, NothingGivesFloorZeroOpenAlongXAndDepthTwentyFive) {
    const WorldGarages::Analysis a = WorldGarages::analyze({});
    EXPECT_EQ(a.floorZ, 0);
    EXPECT_EQ(a.openDir, glm::vec2(1, 0));
    EXPECT_EQ(a.depth, 25);
    EXPECT_TRUE(WorldGarages::walls({}, glm::mat4(1), glm::mat4(1), 0).empty());
}

TEST(WorldGarageAnalysis, ARoomOpenToMinusYWithItsFloorRaisedIsSeenSo) {
    // Floor at 0.3 from y −20 to 6 in two strips (no diagonal through the origin), walls at x = ±6
    // and y = 6; the −y side is open.
    std::vector<glm::vec3> tris;
    // The walls start at z 0, below the floor at 0.3, so the floor's height cannot be taken from
    // the lowest point of the model.
    for (const auto& [x0, x1] : {std::pair{-6.0f, 0.5f}, std::pair{0.5f, 6.0f}})
        tris.insert(tris.end(), {{x0, -20, 0.3f}, {x1, -20, 0.3f}, {x1, 6, 0.3f}, {x0, -20, 0.3f}, {x1, 6, 0.3f}, {x0, 6, 0.3f}});
    quad(tris, {-6, 6}, {6, 6}, 0, 4);
    quad(tris, {6, -20}, {6, 6}, 0, 4);
    quad(tris, {-6, 6}, {-6, -20}, 0, 4);
    const WorldGarages::Analysis a = WorldGarages::analyze(tris);
    EXPECT_NEAR(a.floorZ, 0.3f, 1e-5f);
    EXPECT_NEAR(a.openDir.x, 0, 1e-5f);
    EXPECT_NEAR(a.openDir.y, -1, 1e-5f);
    EXPECT_NEAR(a.depth, 20, 1e-3f);
}

TEST(WorldGarageSpot, TheBackWallSetsTheSpotUnlessItIsSixtyMetresOrMoreAway) {
    const glm::vec3 doorP(100, 50, 2), out(1, 0, 0);
    // A clip box wide enough for every hit below.
    const glm::mat4 clip = glm::inverse(WorldGarages::box({0, 50, 2}, {200, 20, 20}, 0));
    const float G = 12;
    // With a wall 14 m back the ray travels 12.5 m, L is 14 and the spot 10.8. At 6 m, 2.8 is
    // raised to 5.5; at 20 m, 16.8 is cut to G = 12. At 61.5 m the ray has gone 60 m, so L becomes
    // 12 + 3 = 15 and the spot 11.8, the same as with no hit at all.
    const struct {
        float wallBehind;  // metres behind the door plane
        float spot;
    } cases[] = {
        // The hit is 1.5 m short of the wall, L the wall's distance and the spot L − 3.2 within
        // [5.5, G]; from t = 60 on L is G + 3.
        {20, 12}, {14, 10.8f}, {6, 5.5f}, {58, 12}, {61.5f, 11.8f}, {71.5f, 11.8f},
    };
    for (const auto& c : cases) {
        std::vector<glm::vec3> tris;
        quad(tris, {doorP.x - c.wallBehind, 40}, {doorP.x - c.wallBehind, 60}, 0, 6);
        EXPECT_NEAR(WorldGarages::spotDistance(tris, glm::mat4(1), clip, doorP, out, G), c.spot, 1e-4f) << c.wallBehind;
    }
    // A wall outside the clip box is not the room's.
    std::vector<glm::vec3> outside;
    quad(outside, {90, 40}, {90, 60}, 0, 6);
    const glm::mat4 narrow = glm::inverse(WorldGarages::box({0, 50, 2}, {5, 20, 20}, 0));
    EXPECT_NEAR(WorldGarages::spotDistance(outside, glm::mat4(1), narrow, doorP, out, G), 11.8f, 1e-4f);
}

TEST(WorldGarageWalls, EdgesOnTheSameGridInTheSameOrderMakeOneWallReversedTwo) {
    const glm::mat4 clip = glm::inverse(WorldGarages::box({0, 0, 0}, {50, 50, 50}, 0));
    std::vector<glm::vec3> tris;
    // Edges are compared by their length in plan, where the upright edge has none and the diagonal
    // ties with p0p1. Both triangles therefore give (1, 0) to (5, 0), and the second is dropped as
    // a repeat.
    quad(tris, {1, 0}, {5, 0}, 0, 3);  // a wall from its first triangle's edge p0p1
    EXPECT_EQ(WorldGarages::walls(tris, glm::mat4(1), clip, 0).size(), 1u);

    // On the grid 1.05 / 0.25 = 4.2 and 0.1 / 0.25 = 0.4 become 4 and 0, the same as for (1, 0).
    // The first edge seen is kept with its own coordinates, not the grid's.
    std::vector<glm::vec3> same = {{1.05f, 0.1f, 0}, {5.1f, 0, 0}, {5.1f, 0, 3}};  // 25 cm grid: same key
    same.insert(same.end(), {{1, 0, 0}, {5, 0, 0}, {5, 0, 3}});
    const std::vector<Wall> one = WorldGarages::walls(same, glm::mat4(1), clip, 0);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].a, glm::vec2(1.05f, 0.1f));
    EXPECT_EQ(one[0].zMin, 0);
    EXPECT_EQ(one[0].zMax, 3);

    // The ends are not sorted for the key, so 5 → 1 is a different wall from 1 → 5, and a face
    // given in both directions stays twice.
    std::vector<glm::vec3> reversed = {{1, 0, 0}, {5, 0, 0}, {5, 0, 3}, {5, 0, 0}, {1, 0, 0}, {1, 0, 3}};
    EXPECT_EQ(WorldGarages::walls(reversed, glm::mat4(1), clip, 0).size(), 2u);
}

TEST(WorldGarageWalls, OnlyTallEnoughNearVerticalFacesInsideTheClipAtCarHeightBecomeWalls) {
    const glm::mat4 clip = glm::inverse(WorldGarages::box({0, 0, 0}, {10, 10, 50}, 0));
    // A face counts as soon as part of it lies between 0.3 and 1.6 m, so one from 0 to 3 passes.
    // 0.8 m over 3 m of height is a lean of 15°. A triangle without area has no normal and cannot
    // be judged upright. The last row's edge has its midpoint at x = 14, outside the box.
    const struct {
        const char* name;
        std::vector<glm::vec3> tri;
        size_t walls;
    } cases[] = {
        {"upright", {{0, 0, 0}, {4, 0, 0}, {4, 0, 3}}, 1},
        {"leaning 15°", {{0, 0, 0}, {4, 0, 0}, {4, 0.8f, 3}}, 1},
        {"leaning 45°", {{0, 0, 0}, {4, 0, 0}, {4, 3, 3}}, 0},
        {"floor", {{0, 0, 0}, {4, 0, 0}, {4, 4, 0}}, 0},
        {"degenerate", {{0, 0, 0}, {4, 0, 0}, {8, 0, 0}}, 0},
        {"wholly above 1.6 m", {{0, 0, 1.7f}, {4, 0, 1.7f}, {4, 0, 4}}, 0},
        {"wholly below 0.3 m", {{0, 0, -2}, {4, 0, -2}, {4, 0, 0.29f}}, 0},
        {"under 25 cm tall", {{0, 0, 0.5f}, {4, 0, 0.5f}, {4, 0, 0.7f}}, 0},
        {"shorter than 30 cm", {{0, 0, 0}, {0.25f, 0, 0}, {0.25f, 0, 3}}, 0},
        {"midpoint outside the clip box", {{12, 0, 0}, {16, 0, 0}, {16, 0, 3}}, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(WorldGarages::walls(c.tri, glm::mat4(1), clip, 0).size(), c.walls) << c.name;

    // The longest edge is taken, ties going to p0p1, and the model carries the points.
    const glm::mat4 model = glm::translate(glm::mat4(1), glm::vec3(1, 2, 0));
    const std::vector<Wall> w = WorldGarages::walls({{0, 0, 0}, {0, 0, 3}, {4, 0, 0}}, model, clip, 0);
    ASSERT_EQ(w.size(), 1u);
    EXPECT_EQ(w[0].a, glm::vec2(1, 2));
    EXPECT_EQ(w[0].b, glm::vec2(5, 2));
}

TEST(WorldGarageWalls, TheFacadeClosesTheFrontBesideTheDoor) {
    WorldGarages::Placed p = placedAt({16, 10, 5, std::nullopt}, {0, 1, 0});
    p.doorW = 6;
    // 3.25 is half the 6 m door plus 0.25, and 6.5 is half the 10 m width plus 1.5, so each wall
    // reaches past the room's side. The street is at 2, hence z from 1 to 2 + 5 = 7.
    const std::vector<Wall> f = WorldGarages::facade(p);
    ASSERT_EQ(f.size(), 2u);
    // left = (−1, 0): from 3.25 m to 6.5 m each side of the door, 1 m under the street to the roof.
    EXPECT_EQ(f[0].a, glm::vec2(96.75f, 50));
    EXPECT_EQ(f[0].b, glm::vec2(93.5f, 50));
    EXPECT_EQ(f[1].a, glm::vec2(103.25f, 50));
    EXPECT_EQ(f[1].b, glm::vec2(106.5f, 50));
    EXPECT_EQ(f[0].zMin, 1);
    EXPECT_EQ(f[0].zMax, 7);
}

TEST(WorldGarageWalls, SegmentAgainstTheUnitSquare) {
    // The square runs from −1 to 1 and its edge belongs to it, so a segment from (1, 1) touches.
    // The pair (1.5, 3) to (3, 1.5) passes beyond the corner, a segment of no length inside
    // counts, and one that points at the square but stops at −2 does not.
    const struct {
        glm::vec2 a, b;
        bool hits;
    } cases[] = {
        {{-2, 0}, {2, 0}, true},          {{-2, 2}, {2, 2}, false},        {{0.5f, 0.5f}, {0.6f, 0.6f}, true},
        {{2, -2}, {2, 2}, false},         {{-3, 0}, {-2, 0}, false},       {{1.5f, 3}, {3, 1.5f}, false},
        {{0, 0}, {0, 0}, true},           {{1, 1}, {2, 2}, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WorldGarages::segmentHitsUnitSquare(c.a, c.b), c.hits) << c.a.x << "," << c.a.y << " → " << c.b.x << "," << c.b.y;
        EXPECT_EQ(WorldGarages::segmentHitsUnitSquare(c.b, c.a), c.hits) << "reversed";
    }
}

// A placed 16 × 10 × 5 garage on its door at (100, 50), facing +x, with one room wall, hooked to
// a collision world with no collision files.
class WorldGarageCollision : public testing::Test {
protected:
    void SetUp() override {
        // The host is given the collision world and the cut-out by address, so both members are
        // declared before world and outlive it. The garage list is empty and current is put in by
        // hand, with the street at 2.
        WorldGarages::Host host;
        host.collision = &collision;
        host.cutout = &cutout;
        world = std::make_shared<WorldGarages>(host, library, std::vector<GarageInfo>{}, std::unordered_map<std::string, GarageMod>{});
        world->current = std::make_shared<WorldGarages::Placed>(placedAt({16, 10, 5, std::nullopt}));
        world->current->walls = {{{90, 46}, {90, 54}, 1, 7}};
        WorldGarages::hook(world, collision);
    }
    bool hidden(glm::vec2 a, glm::vec2 b, float zMin = 1, float zMax = 8) { return collision.ignoreWall(a, b, zMin, zMax); }
    std::optional<GroundHit> floorAt(float x, float y, float z = 2.5f) { return collision.groundOverride(x, y, z); }

    CollisionWorld collision{"/nonexistent"};
    GarageCutout cutout;
    InteriorLibrary library{nullptr, "/nonexistent", nullptr};
    std::shared_ptr<WorldGarages> world;
};

TEST_F(WorldGarageCollision, WithTheCutOutOffEveryWallIsKeptAndThereIsNoFloor) {
    world->setCutout(false);
    EXPECT_FALSE(cutout.on());
    EXPECT_FALSE(hidden({92, 40}, {92, 60}));  // across the room
    EXPECT_FALSE(hidden({100, 40}, {100, 60}));  // the building front across the door
    EXPECT_FALSE(floorAt(92, 50));
    EXPECT_FALSE(floorAt(100, 50));
    EXPECT_TRUE(collision.garageWalls.empty());
}

TEST_F(WorldGarageCollision, WithTheCutOutOnCityWallsInTheRoomOrAcrossTheDoorwayGo) {
    world->setCutout(true);
    EXPECT_EQ(cutout.uniforms.a, glm::inverse(world->current->corridor));
    EXPECT_EQ(cutout.uniforms.b, glm::inverse(world->current->inner));
    EXPECT_EQ(cutout.uniforms.on, glm::vec4(1, 0, 0, 0));
    ASSERT_EQ(collision.garageWalls.size(), 1u);
    EXPECT_EQ(collision.garageWalls[0].a, glm::vec2(90, 46));

    // The doorway spans y 46.85 to 53.15 and the room goes back to x = 84.6. The wall from y 20 to
    // 60 has its middle at 40, outside both, so the whole segment has to be tested, not its
    // midpoint. The one from 54 starts just past the jamb.
    const struct {
        const char* name;
        glm::vec2 a, b;
        bool hidden;
    } cases[] = {
        {"a short wall in the room", {92, 49}, {92, 51}, true},
        {"the building front across the door", {100, 40}, {100, 60}, true},
        {"a wall with its middle outside both boxes, across the doorway", {100, 20}, {100, 60}, true},
        {"beside the door, past the jamb", {100, 54}, {100, 60}, false},
        {"in the street", {110, 40}, {110, 60}, false},
        {"behind the room", {80, 40}, {80, 60}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(hidden(c.a, c.b), c.hidden) << c.name;

    EXPECT_EQ(floorAt(92, 50)->z, 2);  // the room
    EXPECT_EQ(floorAt(92, 50)->normal, glm::vec3(0, 0, 1));
    EXPECT_TRUE(floorAt(101.5f, 52));   // the doorway
    EXPECT_TRUE(floorAt(85.6f, 54.6f));  // the room's test reaches 15 % past its box
    EXPECT_FALSE(floorAt(104, 50));     // out in the street
    EXPECT_FALSE(floorAt(92, 50, 5.1f));  // over 3 m above: an overpass, not the garage

    world->setCutout(false);
    EXPECT_TRUE(collision.garageWalls.empty());
    EXPECT_FALSE(hidden({92, 49}, {92, 51}));
}

TEST_F(WorldGarageCollision, ADoorLessThanNineTenthsOpenIsAWallAcrossTheDoorway) {
    world->current->door = std::make_shared<RollerDoor>(6, 4);
    world->setCutout(true);
    ASSERT_EQ(collision.garageWalls.size(), 2u);
    const Wall& door = collision.garageWalls[1];
    // The door's wall goes 0.2 m past each jamb, 50 ± 3.2, and from 1 m under the street to the
    // door's top, 2 + 4. It comes after the room's walls, hence index 1.
    EXPECT_EQ(door.a, glm::vec2(100, 53.2f));
    EXPECT_EQ(door.b, glm::vec2(100, 46.8f));
    EXPECT_EQ(door.zMin, 1);
    EXPECT_EQ(door.zMax, 6);

    world->current->door->open = 0.89f;
    // Changing open does not touch the collision world; updateWalls has to run for the list to
    // follow. The limit itself counts as open, so 0.9 lets the car through.
    world->updateWalls();
    EXPECT_EQ(collision.garageWalls.size(), 2u);
    world->current->door->open = 0.9f;
    world->updateWalls();
    EXPECT_EQ(collision.garageWalls.size(), 1u);
}

TEST_F(WorldGarageCollision, WithoutAPlacedGarageOnlyTheSwitchGoesOff) {
    world->setCutout(true);
    // The garage is taken away while the cut-out is on, so the next setCutout(true) finds no boxes
    // to use and has to end switched off, whatever was asked.
    world->current.reset();
    world->setCutout(true);
    EXPECT_EQ(cutout.uniforms.on, glm::vec4(0));
    EXPECT_FALSE(hidden({92, 49}, {92, 51}));
    EXPECT_FALSE(floorAt(92, 50));
}

TEST_F(WorldGarageCollision, TheHooksAnswerNothingOnceTheGaragesAreGone) {
    world->setCutout(true);
    ASSERT_TRUE(hidden({92, 49}, {92, 51}));
    // hook is handed the shared pointer but must not keep the garages alive: this reset drops the
    // last owner, and the callbacks left in the collision world then hide no wall and give no
    // floor.
    world.reset();
    EXPECT_FALSE(hidden({92, 49}, {92, 51}));
    EXPECT_FALSE(floorAt(92, 50));
}

}  // namespace worldgarageplace
}  // namespace sorvanne::test

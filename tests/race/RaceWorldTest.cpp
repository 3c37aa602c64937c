/*
 * Checks how race barriers turn into things a car can hit and a player can see. Barrier lines are
 * sorted into a grid of 64 m cells for crossing tests, and binary wall files are decoded with
 * their sizes checked against their own counts. `RaceWorld::apply` then brings both together: it
 * takes the groups named in `binGroups` and `raceGroups` and refreshes the collision walls, the
 * road graph's blocked cache and the mesh list. Tests change those name lists and call `apply`
 * again, since the result changes only then.
 */
#include "race/RaceWorld.h"

#include "ai/RoadNet.h"
#include "core/GameData.h"
#include "platform/GPUTesting.h"
#include "render/GPUMesh.h"
#include "render/TextureCache.h"
#include "support/TempFolder.h"

#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <nlohmann/json.hpp>

namespace sorvanne {
namespace race_world_test {

using Json = nlohmann::json;

// Builds a 16-byte header (magic, the number 1, triangle count, wall count) followed by the
// floats. The counts are written as given and not compared with `floats`, so a test can make a
// file that promises more than it holds.
std::vector<uint8_t> collisionFile(uint32_t triangles, uint32_t walls, const std::vector<float>& floats,
                                   const char* magic = "ZDRC") {
    std::vector<uint8_t> out(16 + 4 * floats.size());
    std::memcpy(out.data(), magic, 4);
    const uint32_t header[3] = {1, triangles, walls};
    std::memcpy(out.data() + 4, header, 12);
    // An empty vector may return a null `data()`, which `memcpy` must not be given even for zero
    // bytes.
    if (!floats.empty()) std::memcpy(out.data() + 16, floats.data(), 4 * floats.size());
    return out;
}

RaceBarrierGroup group(std::vector<std::vector<float>> lines, bool driveThrough = false) {
    RaceBarrierGroup g;
    g.driveThrough = driveThrough;
    g.lines = std::move(lines);
    return g;
}

// A cell that is not in the grid reads as an empty list; only `grid.size()` tells how many cells
// really exist.
std::vector<int32_t> cellOf(const RaceBarrierLines& lines, int64_t cx, int64_t cy) {
    const auto it = lines.grid.find(RaceBarrierLines::cellKey(cx, cy));
    return it == lines.grid.end() ? std::vector<int32_t>{} : it->second;
}

TEST(RaceBarrierLines, EachLineSitsInEveryCellOfItsBox) {
    const RaceBarrierGroup g = group({{10, 10, 130, 10}, {128, 0, 128, 60}, {-1, 5, -1, 6}, {1, 2, 3}, {0, 0, 1, 1, 99, 99}});
    const RaceBarrierLines lines({{"G", &g}});
    ASSERT_EQ(lines.lines.size(), 4u) << "the 3-number entry is skipped";
    EXPECT_EQ(lines.lines[3].b, glm::vec2(1, 1)) << "numbers past the fourth are ignored";
    EXPECT_EQ(lines.lines[0].group, "G");
    EXPECT_EQ(cellOf(lines, 0, 0), (std::vector<int32_t>{0, 3}));
    EXPECT_EQ(cellOf(lines, 1, 0), (std::vector<int32_t>{0}));
    EXPECT_EQ(cellOf(lines, 2, 0), (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(cellOf(lines, -1, 0), (std::vector<int32_t>{2}));
    EXPECT_EQ(lines.grid.size(), 4u) << "a line on x = 128 lies only in cells of index 2";
    EXPECT_EQ(lines.skipped, "") << "a short entry is no line to tell of";
}

TEST(RaceBarrierLines, CrossingAnswersOnTheEdgeCases) {
    const RaceBarrierGroup wall = group({{5, -5, 5, 5}}), shortWall = group({{5, 1, 5, 5}}), through = group({{5, -5, 5, 5}}, true),
                           flat = group({{2, 0, 8, 0}}), far = group({{1000, -5, 1000, 5}}),
                           high = group({{1000, 5e10f, 1000, 5e10f + 10}});
    struct Case {
        const char* name;
        const RaceBarrierGroup* g;
        glm::vec2 p, q;
        bool crosses;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The far line sits in column 15 (1000 / 64), while its first move starts in column 14 and
    // ends in 17, so the cells in between must be searched too. The 32-bit case would cross the
    // wall at x = 5, yet answers false because -1e12 / 64 does not fit a 32-bit cell index. In the
    // last case each side spans about 3.1e9 cells, and their product exceeds a signed 64-bit
    // count.
    const Case cases[] = {
        {"through the middle", &wall, {0, 0}, {10, 0}, true},
        {"past the line's end (u = -0.25)", &shortWall, {0, 0}, {10, 0}, false},
        {"a drive-through line still blocks", &through, {0, 0}, {10, 0}, true},
        {"ending exactly on the line", &wall, {0, 0}, {5, 0}, true},
        {"stopping short", &wall, {0, 0}, {4.9f, 0}, false},
        {"a point", &wall, {5, 0}, {5, 0}, false},
        {"collinear and overlapping", &flat, {0, 0}, {10, 0}, false},
        {"from another cell", &far, {900, 0}, {1100, 0}, true},
        {"a long move over empty cells", &far, {-1e6f, 0}, {1e6f, 0}, true},
        {"not finite", &wall, {nan, 0}, {10, 0}, false},
        {"beyond 32-bit cells", &wall, {-1e12f, 0}, {10, 0}, false},
        {"a box of more cells than 64 bits count", &high, {-1e11f, -1e11f}, {1e11f, 1e11f}, false},
    };
    for (const Case& c : cases) {
        const RaceBarrierLines lines({{"G", c.g}});
        EXPECT_EQ(lines.crosses(c.p, c.q), c.crosses) << c.name;
    }
}

// The first four lines cover too many cells, are not finite or lie beyond the cell range. One
// message names the first and counts the other three, and the good line after them is still kept.
TEST(RaceBarrierLines, LinesNoCityHoldsAreSkipped) {
    const float inf = std::numeric_limits<float>::infinity();
    const RaceBarrierGroup g =
        group({{0, 0, 1e9f, 1e9f}, {-1e11f, -1e11f, 1e11f, 1e11f}, {0, 0, inf, 0}, {-1e12f, 0, -1e12f, 1}, {0, 0, 10, 10}});
    const RaceBarrierLines lines({{"G", &g}});
    ASSERT_EQ(lines.lines.size(), 1u);
    EXPECT_EQ(lines.lines[0].b, glm::vec2(10, 10));
    EXPECT_EQ(lines.skipped, "barrierGroups «G».lines[0] cruza más de 4096 celdas de 64 m (y 3 líneas más): se dejan fuera");
    // Past the cells of all lines together, on a group named twice.
    const RaceBarrierGroup wide = group({{0, 0, 4000, 4000}});
    // A line from 0 to 4000 covers 63 by 63 cells, 3969 in all, so it passes the limit of 4096 per
    // line. The shared limit of 4194304 has room for 1056 such lines; this list has 1057, so
    // exactly the last is refused.
    std::vector<std::pair<std::string, const RaceBarrierGroup*>> many(RaceBarrierLines::kMaxEntries / 3969 + 1, {"W", &wide});
    const RaceBarrierLines full(many);
    EXPECT_EQ(full.lines.size(), many.size() - 1);
    EXPECT_EQ(full.skipped, "barrierGroups «W».lines[0] pasa de las 4194304 celdas que admiten todas las líneas juntas: se deja fuera");
}

// A triangle takes nine floats and a wall six, with the walls after the triangles. The file with
// one of each is therefore 16 + 36 + 24 = 76 bytes. A bad wall is left out on its own, but a wrong
// size or magic gives no walls at all.
TEST(RaceWorld, DecodesOnlyWholeWallFiles) {
    const std::vector<float> triangle(9, 1.0f), wall = {0, 1, 2, 3, 5, -1};
    std::vector<float> both = triangle;
    both.insert(both.end(), wall.begin(), wall.end());
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        size_t walls;
        std::string says;  // how `why` starts; empty: left alone
    };
    std::vector<uint8_t> cut = collisionFile(1, 1, both);
    cut.pop_back();
    // The counts past 32 bits are picked so that the wrapped size is 8 bytes, which a 76-byte file
    // would satisfy; only wider arithmetic sees that it is cut. The wall that is not finite is the
    // second one, so it starts at 16 + 24 = byte 40.
    const Case cases[] = {
        {"a triangle then a wall", collisionFile(1, 1, both), 1, ""},
        {"another magic", collisionFile(1, 1, both, "CRDZ"), 0, "no empieza por ZDRC (byte 0)"},
        {"no wall", collisionFile(1, 0, triangle), 0, ""},
        {"one byte short", cut, 0, "está cortado: tiene 75 bytes y sus cuentas (byte 8) piden 76"},
        {"header only", collisionFile(0, 0, {}), 0, ""},
        {"shorter than a header", {'Z', 'D', 'R', 'C'}, 0, "tiene 4 bytes, menos que la cabecera de 16"},
        // 16 + 4·(9T + 6W) wraps to a small number in 32 bits.
        {"counts past 32 bits", collisionFile(0x1C71C71Cu, 0x2AAAAAABu, both), 0, "está cortado: tiene 76 bytes"},
        {"counts at their largest", collisionFile(0xFFFFFFFFu, 0xFFFFFFFFu, both), 0, "está cortado: tiene 76 bytes"},
        {"a wall that is not finite", collisionFile(0, 2, {0, 1, 2, 3, 5, -1, nan, 0, 0, 0, 0, 1}), 1,
         "se omiten 1 muros cuyas coordenadas no son números finitos (el primero en el byte 40)"},
    };
    for (const Case& c : cases) {
        std::string why;
        EXPECT_EQ(RaceWorld::decodeWalls(c.bytes, &why).size(), c.walls) << c.name;
        if (c.says.empty()) {
            EXPECT_EQ(why, "") << c.name;
        } else {
            // Searching backwards from position 0 can match only at the start, which makes this a
            // prefix test.
            EXPECT_EQ(why.rfind(c.says, 0), 0u) << c.name << ": " << why;
        }
    }
    const Wall w = RaceWorld::decodeWalls(collisionFile(1, 1, both))[0];
    EXPECT_EQ(w.a, glm::vec2(0, 1));
    EXPECT_EQ(w.b, glm::vec2(2, 3));
    EXPECT_EQ(w.zMin, -1);
    EXPECT_EQ(w.zMax, 5);
}

// A data folder with a races.json of the given barrier groups, and wall file 3.
class RaceWorldApply : public ::testing::Test {
protected:
    // File 3 gives its first wall the heights 4 then 2 and its second 0 then 1, so both orders
    // must end as a proper `zMin` and `zMax`. File 4 is just the magic, too short for a header.
    void SetUp() override {
        const std::vector<uint8_t> walls = collisionFile(0, 2, {0, 0, 10, 0, 4, 2, 0, 5, 10, 5, 0, 1});
        folder.write("collision/groups/3.bin", std::string(walls.begin(), walls.end()));
        folder.write("collision/groups/4.bin", "ZDRC");
    }
    // With no device and no texture cache, walls and messages can be tested without a GPU.
    // `meshes` is kept across loads, while the database, collision and world are replaced.
    void load(const Json& groups) {
        db = std::make_shared<RaceDatabase>(RaceDatabase::decode(
            Json{{"events", Json::array()}, {"bins", Json::array()}, {"milestones", Json::array()}, {"barrierGroups", groups}}.dump()));
        collision = std::make_unique<CollisionWorld>(folder.path());
        world = std::make_unique<RaceWorld>(RaceWorld::Scene{folder.path(), nullptr, nullptr, &meshes, collision.get()}, db);
    }
    // The default group has one usable line and one short entry that must be ignored. A key in
    // `extra` replaces the default value whole, `lines` included.
    static Json groupJson(const Json& extra) {
        Json g = {{"hash", "00"}, {"driveThrough", false}, {"lines", {{100, 0, 100, 10}, {1, 2, 3}}}};
        for (const auto& [key, value] : extra.items()) g[key] = value;
        return g;
    }
    static std::vector<RaceBarrierRef> refs(std::initializer_list<const char*> names) {
        std::vector<RaceBarrierRef> out;
        for (const char* n : names) out.push_back({n, false});
        return out;
    }

    test::TempFolder folder;
    std::shared_ptr<RaceDatabase> db;
    std::unique_ptr<CollisionWorld> collision;
    PlugList<std::vector<std::shared_ptr<GPUMesh>>> meshes;
    // Declared last so that it is destroyed first, while the mesh list and collision world its
    // scene points at still exist.
    std::unique_ptr<RaceWorld> world;
};

// Walls made from lines reach 4 m past the group's heights, so 1 to 3 becomes -3 to 7. A missing
// height, or a `min` with only two numbers, counts as -10000 below and 10000 above before that
// margin. Walls from a file keep their own heights.
TEST_F(RaceWorldApply, WallsComeFromTheFileElseFromTheLinesAndNeverForDriveThrough) {
    struct Case {
        const char* name;
        Json group;
        std::vector<std::array<float, 6>> walls;  // a.x, a.y, b.x, b.y, zMin, zMax
    };
    const Case cases[] = {
        {"wall file", groupJson({{"number", 3}}), {{0, 0, 10, 0, 2, 4}, {0, 5, 10, 5, 0, 1}}},
        {"lines with heights", groupJson({{"min", {0, 0, 1}}, {"max", {0, 0, 3}}}), {{100, 0, 100, 10, -3, 7}}},
        {"lines without heights", groupJson({{"min", {0, 0}}}), {{100, 0, 100, 10, -10004, 10004}}},
        {"a wall file without walls", groupJson({{"number", 4}, {"max", {0, 0, 3}}}), {{100, 0, 100, 10, -10004, 7}}},
        {"a missing wall file", groupJson({{"number", 5}}), {{100, 0, 100, 10, -10004, 10004}}},
        {"drive-through", groupJson({{"number", 3}, {"driveThrough", true}}), {}},
    };
    for (const Case& c : cases) {
        load({{"G", c.group}});
        // NADIE is in no database, so an unknown name must add nothing and stop nothing.
        world->binGroups = refs({"G", "NADIE"});
        world->apply();
        std::vector<std::array<float, 6>> got;
        for (const Wall& w : collision->dynamicWalls) got.push_back({w.a.x, w.a.y, w.b.x, w.b.y, w.zMin, w.zMax});
        EXPECT_EQ(got, c.walls) << c.name;
        world->binGroups.clear();
        world->apply();
        EXPECT_TRUE(collision->dynamicWalls.empty()) << c.name;
    }
}

TEST_F(RaceWorldApply, AWallFileThatIsNotWholeIsToldOnceAndTheLinesStandIn) {
    std::vector<uint8_t> past = collisionFile(0, 1, {0, 0, 10, 0, 4, 2});
    // Byte 12 is the low byte of the wall count. Nine walls need 16 + 9 * 24 = 232 bytes and the
    // file has 40.
    past[12] = 9;  // nine walls where one is
    folder.write("collision/groups/6.bin", std::string(past.begin(), past.end()));
    load({{"G", groupJson({{"number", 6}})}});
    world->binGroups = refs({"G"});
    testing::internal::CaptureStderr();
    world->apply();
    // Dropping the group and bringing it back must not repeat the message.
    world->binGroups.clear();
    world->apply();
    world->binGroups = refs({"G"});
    world->apply();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Carreras: " + (folder / "collision/groups/6.bin").string() +
                  ": está cortado: tiene 40 bytes y sus cuentas (byte 8) piden 232; valen las líneas del grupo\n");
    ASSERT_EQ(collision->dynamicWalls.size(), 1u);
    EXPECT_EQ(collision->dynamicWalls[0].a, glm::vec2(100, 0)) << "the group's own lines";
}

// Names are merged with the bin's groups first, each kept at its first appearance, which gives B,
// A. The three walls are two from file 3 for A and one from B's line.
TEST_F(RaceWorldApply, AGroupActiveTwiceIsWalledOnceAndFilesAreReadOnce) {
    load({{"A", groupJson({{"number", 3}})}, {"B", groupJson({})}});
    world->binGroups = refs({"B", "A"});
    world->raceGroups = refs({"A", "B", "A"});
    EXPECT_EQ(world->activeNames(), (std::vector<std::string>{"B", "A"}));
    world->apply();
    EXPECT_EQ(collision->dynamicWalls.size(), 3u);
    std::filesystem::remove(folder / "collision/groups/3.bin");
    world->apply();
    EXPECT_EQ(collision->dynamicWalls.size(), 3u) << "the wall file is not read again";
    EXPECT_EQ(world->lines().lines.size(), 2u);
    const auto named = refs({"A", "A", "NADIE"});
    EXPECT_EQ(world->lines(&named).lines.size(), 2u) << "repeats are kept when a list is given";
}

TEST_F(RaceWorldApply, ApplyMakesTheRoadGraphAskItsWallsAgain) {
    load({{"A", groupJson({{"lines", {{100, -10, 100, 10}}}})}});
    RoadNet roads = RoadNet::decode(R"({"profiles": [], "nodes": [{"p": [0, 0, 0], "profile": 0, "segments": [0]},
        {"p": [200, 0, 0], "profile": 0, "segments": [0]}], "segments": [{"nodes": [0, 1], "length": 200, "flags": 0,
        "startControl": [0, 0, 0], "endControl": [0, 0, 0]}]})");
    roads.wallTest = [&](glm::vec3 a, glm::vec3 b) { return collision->hitsWall(a, b); };
    world->roads = &roads;
    // This first question stores a "not blocked" answer for the segment. If `apply` did not empty
    // the cache, the same answer would come back after the wall at x = 100 cuts the road.
    EXPECT_FALSE(roads.blocked(0));
    world->binGroups = refs({"A"});
    world->apply();
    EXPECT_TRUE(roads.blockedCache.empty());
    EXPECT_TRUE(roads.blocked(0));
}

// The second path steps back out of `barriers` and then out of the data folder. A missing file
// inside the folder passes this check and prints nothing. Two calls to `apply` must give one
// message, and the refused group leaves the world's mesh list in place but empty.
TEST_F(RaceWorldApply, AModelOutsideTheDataFolderIsRefusedNamingItsGroup) {
    struct Case {
        const char* glb;
        bool refused;
    };
    const Case cases[] = {{"/etc/valla.glb", true}, {"barriers/../../valla.glb", true}, {"..", true}, {"barriers/missing.glb", false}};
    for (const Case& c : cases) {
        load({{"VALLA_X", groupJson({{"glb", c.glb}})}});
        world->binGroups = refs({"VALLA_X"});
        ::testing::internal::CaptureStderr();
        world->apply();
        world->apply();
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(err, c.refused ? std::string("Carreras: el grupo de vallas «VALLA_X» pide un modelo fuera de la carpeta de datos (") +
                                       c.glb + "); se queda sin modelo\n"
                                 : "")
            << c.glb;
        ASSERT_EQ(meshes.size(), 1u);
        EXPECT_TRUE(meshes[0].empty());
    }
}

class RaceWorldModel : public test::GPUTest {};

TEST_F(RaceWorldModel, TheSampleModelGroupIsDrawnOnceWhileActive) {
    const std::filesystem::path root = std::filesystem::path(SORVANNE_SAMPLE_DIR) / "map-data/SLUS-24680";
    auto db = std::make_shared<const RaceDatabase>(root / "races.json");
    TextureCache textures(device);
    CollisionWorld collision(root);
    PlugList<std::vector<std::shared_ptr<GPUMesh>>> meshes;
    RaceWorld world({root, device.get(), &textures, &meshes, &collision}, db);
    // The model group is active through both lists, with different flags, and must still give a
    // single mesh.
    world.binGroups = {{"BARRIER_MODEL", false}, {"BARRIER_LINES", false}};
    world.raceGroups = {{"BARRIER_MODEL", true}};
    world.apply();
    ASSERT_EQ(meshes.size(), 1u);
    ASSERT_EQ(meshes[0].size(), 1u);
    EXPECT_EQ(meshes[0][0]->triangles, 10);
    const auto first = meshes[0][0];
    world.apply();
    EXPECT_EQ(meshes[0][0], first) << "the model is built once";
    world.binGroups.clear();
    world.raceGroups.clear();
    world.apply();
    // The world's own list stays in `meshes` for later use; only its content goes.
    EXPECT_TRUE(meshes[0].empty());
}

}  // namespace race_world_test
}  // namespace sorvanne

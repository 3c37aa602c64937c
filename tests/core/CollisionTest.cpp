/*
 * Exercises the collision world against small binary files built in memory: loading and its
 * messages, ground height queries, wall crossing tests and lists of nearby walls. Helpers pack a
 * header and floats into bytes, the fixture writes them to a temporary collision folder under
 * names such as 0_0, and a CollisionWorld reads a square when a query first needs it. Files must
 * therefore be written before that query, since its result, even an absence, is kept. Hooks and
 * filters are set on the world directly and take effect on the next query.
 */
#include "core/Collision.h"

#include <glm/geometric.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <unistd.h>

namespace sorvanne {
namespace {

namespace fs = std::filesystem;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Layout: four magic bytes, a zero word, the triangle count at byte 8, the wall count at 12 and
// floats from 16 on, nine per triangle and six per wall. The counts are written as given and not
// checked against the floats, so a test can make them disagree.
std::vector<uint8_t> blob(const char* magic, uint32_t tris, uint32_t walls, const std::vector<float>& floats) {
    std::vector<uint8_t> out(magic, magic + 4);
    const uint32_t header[3] = {0, tris, walls};
    out.resize(16);
    std::memcpy(&out[4], header, 12);
    out.resize(16 + 4 * floats.size());
    std::memcpy(&out[16], floats.data(), 4 * floats.size());
    return out;
}

std::vector<float> join(std::vector<float> a, const std::vector<float>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A level quad over [x0, x1] × [y0, y1] at height z as two triangles, wound upward or downward.
std::vector<float> quad(float x0, float y0, float x1, float y1, float z, bool downward = false) {
    // Swapping the order of two corners turns the cross product round: with sides of 10, the
    // upward order gives a z of 10·10 - 0·10 = 100 and this one 10·0 - 10·10 = -100.
    if (downward) return {x0, y0, z, x1, y1, z, x1, y0, z, x0, y0, z, x0, y1, z, x1, y1, z};
    return {x0, y0, z, x1, y0, z, x1, y1, z, x0, y0, z, x1, y1, z, x0, y1, z};
}

class CollisionTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Process id and test name keep parallel runs from sharing a folder; remove_all clears
        // what an earlier run with the same name may have left.
        dir = fs::temp_directory_path() /
              ("sorvanne-collision-" + std::to_string(getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir / "collision");
    }
    void TearDown() override { fs::remove_all(dir); }

    void write(const std::string& square, const std::vector<uint8_t>& bytes) {
        // The temporary stream closes at the end of this statement, so the bytes are written out
        // before a world reads them.
        std::ofstream(dir / "collision" / (square + ".bin"), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    void square(const std::string& name, const std::vector<float>& tris, const std::vector<float>& walls = {}) {
        // The counts follow from the lengths, so the lists must hold whole records of 9 and 6
        // floats.
        write(name, blob("ZDRC", static_cast<uint32_t>(tris.size() / 9), static_cast<uint32_t>(walls.size() / 6), join(tris, walls)));
    }

    fs::path dir;
};

TEST_F(CollisionTest, LoadingAcceptsOnlyWhatTheFileHolds) {
    const std::vector<float> tri = {0, 0, 1, 10, 0, 1, 0, 10, 1};
    const std::vector<float> wall = {0, 0, 10, 0, 0, 3};
    struct Case {
        const char* what;
        int tx, ty;
        std::optional<std::vector<uint8_t>> bytes;  // none: no file
        bool present;
        size_t tris, walls;
    };
    std::vector<uint8_t> trailing = blob("ZDRC", 1, 1, join(tri, wall));
    trailing.resize(trailing.size() + 7, 0xEE);
    // In the wrapping case, 0x71C71C72 triangles of 36 bytes come to 68719476744 bytes, which is 8
    // in 32 bits. With the header that gives 24, less than the file's 52, so the sum has to be
    // made in a wider type for the file to be rejected.
    const Case cases[] = {
        {"missing file", 0, 0, std::nullopt, false, 0, 0},
        {"15 bytes", 1, 0, std::vector<uint8_t>(15, 0), false, 0, 0},
        {"wrong magic", 2, 0, blob("CRDZ", 1, 0, tri), true, 0, 0},
        {"counts beyond the file", 3, 0, blob("ZDRC", 1, 1, tri), true, 0, 0},
        {"counts that wrap 32-bit sizes", 4, 0, blob("ZDRC", 0x71C71C72u, 0, tri), true, 0, 0},
        {"trailing bytes ignored, negative square", -3, -2, trailing, true, 9, 6},
        {"non-finite records skipped", 5, 0,
         blob("ZDRC", 3, 2, join(join({kNaN, 0, 1, 10, 0, 1, 0, 10, 1, 0, 0, 1, kInf, 0, 1, 0, 10, 1}, tri),
                                 join({0, 0, 10, kNaN, 0, 3}, wall))),
         true, 9, 6},
        // Finite corners whose edges, cross product or its length overflow floats.
        {"triangles without a float normal skipped", 6, 0,
         blob("ZDRC", 3, 0,
              join(join({0, 0, 0, 10, 0, 3e38f, 0, 10, -3e38f}, {0, 0, 0, 10, 0, 1e19f, 0, 10, 1e19f}), tri)),
         true, 9, 0},
    };
    for (const Case& c : cases)
        if (c.bytes) write(std::to_string(c.tx) + "_" + std::to_string(c.ty), *c.bytes);
    CollisionWorld world(dir);
    EXPECT_EQ(world.root, dir / "collision");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CollisionWorld::Tile* t = world.tile(c.tx, c.ty);
        // A file shorter than its header gives no square, while a wrong magic or impossible counts
        // give a square that is present and empty.
        ASSERT_EQ(t != nullptr, c.present);
        if (!t) continue;
        // Sizes count floats, not records: one triangle is 9 and one wall 6.
        EXPECT_EQ(t->tris.size(), c.tris);
        EXPECT_EQ(t->walls.size(), c.walls);
        EXPECT_EQ(t->ox, c.tx * 400.0f);
        EXPECT_EQ(t->oy, c.ty * 400.0f);
    }
}

TEST_F(CollisionTest, AFileThatIsNotWholeIsToldWithItsNameOnce) {
    const std::vector<float> tri = {0, 0, 1, 10, 0, 1, 0, 10, 1};
    // The sizes in the messages are header plus records: 16 + 2·36 + 1·24 = 112 asked for, against
    // 16 + 36 = 52 held.
    const struct {
        const char* square;
        std::vector<uint8_t> bytes;
        const char* says;
    } cases[] = {
        {"0_0", std::vector<uint8_t>(15, 0), "tiene 15 bytes, menos que la cabecera de 16 (acaba en el byte 15)"},
        {"1_0", blob("CRDZ", 1, 0, tri), "no empieza por ZDRC (byte 0)"},
        {"2_0", blob("ZDRC", 2, 1, tri), "está cortado: tiene 52 bytes y sus cuentas (byte 8) piden 112"},
        {"3_0", blob("ZDRC", 0x71C71C72u, 0, tri), "está cortado: tiene 52 bytes y sus cuentas (byte 8) piden 68719476760"},
    };
    for (const auto& c : cases) write(c.square, c.bytes);
    CollisionWorld world(dir);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.square);
        EXPECT_EQ(collisionFileProblem(c.bytes), c.says);
        // Both calls are captured together, so a message repeated on the second one would break
        // the comparison.
        testing::internal::CaptureStderr();
        world.tile(c.square[0] - '0', 0);
        world.tile(c.square[0] - '0', 0);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err, "colisión: " + (dir / "collision" / c.square).string() + ".bin: " + c.says +
                           "; la casilla queda sin suelo ni muros\n");
    }
    EXPECT_EQ(collisionFileProblem(blob("ZDRC", 1, 0, tri)), std::nullopt);
}

TEST_F(CollisionTest, RecordsThatCannotBePlacedAreToldOnceWithTheFirstByte) {
    const std::vector<float> tri = {0, 0, 1, 10, 0, 1, 0, 10, 1}, wall = {0, 0, 10, 0, 0, 3};
    // Records start at byte 16, a triangle takes 36 bytes and the walls follow the triangles. So
    // the second triangle, or the first wall after a lone triangle, is at 16 + 36 = 52.
    const struct {
        const char* square;
        std::vector<float> tris, walls;
        const char* says;  // empty: nothing told
    } cases[] = {
        {"0_0", join(tri, tri), wall, ""},
        {"1_0", join(tri, {kNaN, 0, 1, 10, 0, 1, 0, 10, 1}), join(wall, {0, 0, 10, kInf, 0, 3}),
         "se omiten 1 triángulos y 1 muros que no caben en números finitos (el primero en el byte 52)"},
        {"2_0", std::vector<float>(18, kNaN), std::vector<float>(6, kNaN),
         "se omiten 2 triángulos y 1 muros que no caben en números finitos (el primero en el byte 16)"},
        {"3_0", tri, {kNaN, 0, 10, 0, 0, 3}, "se omiten 0 triángulos y 1 muros que no caben en números finitos (el primero en el byte 52)"},
        {"4_0", join(tri, {0, 0, 0, 10, 0, 3e38f, 0, 10, -3e38f}), {},
         "se omiten 1 triángulos y 0 muros que no caben en números finitos (el primero en el byte 52)"},
    };
    for (const auto& c : cases) square(c.square, c.tris, c.walls);
    CollisionWorld world(dir);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.square);
        testing::internal::CaptureStderr();
        const CollisionWorld::Tile* t = world.tile(c.square[0] - '0', 0);
        world.tile(c.square[0] - '0', 0);
        const std::string err = testing::internal::GetCapturedStderr();
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(err, *c.says ? "colisión: " + (dir / "collision" / c.square).string() + ".bin: " + c.says + "\n" : "");
    }
}

TEST_F(CollisionTest, GroundNormalsAreUnitVectors) {
    // A triangle whose normal overflows, above a sloped one: the query must land on the slope.
    square("0_0", join({0, 0, 60, 10, 0, 60, 0, 10, 1e19f}, {0, 0, 0, 10, 0, 0, 0, 10, 5}));
    CollisionWorld world(dir);
    // The step of 1e30 puts both triangles in reach, so the dropped one, about 1e18 high at this
    // point, would win if it had been kept. The slope rises 5 over 10 in y, hence 0.5 at y = 1.
    const auto hit = world.ground(1, 1, 100, 1e30f);
    ASSERT_TRUE(hit);
    EXPECT_NEAR(hit->z, 0.5f, 1e-5f);
    EXPECT_NEAR(glm::length(hit->normal), 1, 1e-5f);
}

TEST_F(CollisionTest, SquareWideTrianglesAreBoundedPerFile) {
    // Each square-wide triangle fills 2500 cells: 3355 of them stay under the limit, the 3356th
    // would pass it and is left out alone; the small triangle after it and the wall still load.
    const int fit = int(CollisionWorld::kMaxCellEntries / 2500);
    std::vector<float> tris;
    // The height equals the index, which lets a query tell which triangles were kept. The loop
    // includes fit itself, one triangle more than the limit takes.
    for (int i = 0; i <= fit; ++i) tris.insert(tris.end(), {0, 0, float(i), 399, 0, float(i), 0, 399, float(i)});
    tris.insert(tris.end(), {300, 300, 9000, 301, 300, 9000, 300, 301, 9000});
    square("0_0", tris, {10, 10, 20, 10, 0, 5});
    CollisionWorld world(dir);
    testing::internal::CaptureStderr();
    const CollisionWorld::Tile* crowded = world.tile(0, 0);
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(crowded);
    EXPECT_EQ(crowded->leftOut, 1);
    EXPECT_EQ(crowded->cells[0].size(), size_t(fit)) << "the last square-wide one is in no cell";
    EXPECT_EQ(world.ground(1, 1, 1e6f, 0)->z, float(fit - 1));
    EXPECT_EQ(world.ground(300.2f, 300.2f, 1e6f, 0)->z, 9000.0f);
    EXPECT_EQ(world.walls({15, 10}, 1).size(), 1u);
    EXPECT_EQ(err, "colisión: " + (dir / "collision" / "0_0.bin").string() + ": se omiten 1 triángulos que pasarían de " +
                       std::to_string(CollisionWorld::kMaxCellEntries) + " entradas de celda\n");
}

TEST_F(CollisionTest, SquaresAreReadOnce) {
    square("0_0", quad(0, 0, 400, 400, 1));
    CollisionWorld world(dir);
    EXPECT_FALSE(world.ground(500, 10, 5, 0));  // 1_0 has no file yet
    ASSERT_TRUE(world.ground(10, 10, 5, 0));
    // From here disk and memory disagree: the square already read must survive its file's removal,
    // and the one found missing must stay missing though its file now exists.
    fs::remove(dir / "collision" / "0_0.bin");
    square("1_0", quad(400, 0, 800, 400, 1));
    EXPECT_TRUE(world.ground(10, 10, 5, 0));
    EXPECT_FALSE(world.ground(500, 10, 5, 0));
}

TEST_F(CollisionTest, TrianglesOverTheEdgeGoToBorderCellsOnly) {
    // One triangle reaching from square 0_0 over into 1_0, and one wholly inside 1_0.
    square("0_0", {390, 0, 1, 410, 0, 1, 390, 20, 1, 420, 0, 2, 430, 0, 2, 420, 10, 2});
    CollisionWorld world(dir);
    const CollisionWorld::Tile* t = world.tile(0, 0);
    ASSERT_TRUE(t);
    // Cells are indexed column + 50 · row. x from 390 to 410 gives column 48 and, held to the
    // square, 49; y up to 20 reaches row 2.
    EXPECT_EQ(t->cells[48], std::vector<int32_t>{0});
    EXPECT_EQ(t->cells[49], std::vector<int32_t>{0});
    EXPECT_EQ(t->cells[49 + 50 * 2], std::vector<int32_t>{0});
    // Triangle 1 begins at x = 420, past the square, and must not be pushed into the border
    // column.
    for (const auto& cell : t->cells)
        for (int32_t j : cell) EXPECT_EQ(j, 0);
}

TEST_F(CollisionTest, GroundPicksTheHighestReachableSurface) {
    // Street at 0 over the whole square; a deck at 7 over part of it, wound downward.
    square("0_0", join(quad(0, 0, 400, 400, 0), quad(100, 100, 200, 120, 7, true)));
    square("-1_0", quad(-8, 0, 0, 8, 2));  // only in the square's last column of cells
    CollisionWorld world(dir);
    // A surface counts when its height is at most z + step, and the highest of those wins: 6.9 + 3
    // reaches the deck at 7, while -5 + 0.5 stays under the street and finds nothing.
    struct Case {
        float x, y, z, step;
        std::optional<float> height;
    };
    // The point at -1e-6 belongs to square -1, whose origin is -400. As a float, -1e-6 + 400
    // rounds to exactly 400, which would be column 50, so the column has to be held at 49.
    const Case cases[] = {
        {150, 110, 0.1f, 0.5f, 0.0f},    // just above the street under the deck
        {150, 110, 7.1f, 0.5f, 7.0f},    // on the deck
        {150, 110, 6.9f, 3.0f, 7.0f},    // just below the deck, a step reaching it
        {150, 110, -5.0f, 0.5f, std::nullopt},
        {300, 300, 0.0f, 0.0f, 0.0f},    // exactly at the surface
        {-4, 4, 5, 0, 2.0f},
        {-1e-6f, 4, 5, 0, 2.0f},         // rounds to the far edge of square −1: still its border cell
        {-450, 50, 5, 0, std::nullopt},  // square without a file
        {kNaN, 50, 5, 0, std::nullopt},
        {50, kInf, 5, 0, std::nullopt},
        {1e30f, 50, 5, 0, std::nullopt},
        {50, 50, kNaN, 0, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y << ", " << c.z << " step " << c.step);
        const std::optional<GroundHit> hit = world.ground(c.x, c.y, c.z, c.step);
        ASSERT_EQ(hit.has_value(), c.height.has_value());
        if (!hit) continue;
        EXPECT_FLOAT_EQ(hit->z, *c.height);
        EXPECT_NEAR(hit->normal.z, 1.0f, 1e-6f);  // the downward-wound deck included
    }
}

TEST_F(CollisionTest, GroundOnASharedEdgeKeepsTheFirstTriangle) {
    // Two slopes meeting along a level edge at x = 20: the left rises to −x, the right to +x.
    const std::vector<float> left = {20, 0, 0, 20, 40, 0, 10, 0, 5};
    const std::vector<float> right = {20, 0, 0, 30, 0, 5, 20, 40, 0};
    // On the shared edge both triangles give height 0, so an equal height must not replace the one
    // found first. The left plane's normal runs along (0.5, 0, 1), about 0.447 in x once
    // normalized; the right one's x is -0.447.
    square("0_0", join(left, right));
    CollisionWorld world(dir);
    const std::optional<GroundHit> hit = world.ground(20, 10, 1, 0);
    ASSERT_TRUE(hit);
    EXPECT_FLOAT_EQ(hit->z, 0.0f);
    EXPECT_GT(hit->normal.x, 0.1f);  // the left slope's normal leans to +x
    EXPECT_NEAR(glm::length(hit->normal), 1.0f, 1e-6f);
}

TEST_F(CollisionTest, GroundOverrideAnswersFirst) {
    square("0_0", quad(0, 0, 400, 400, 0));
    CollisionWorld world(dir);
    // An answer from here is returned without the check against z + step; nullopt passes the query
    // on to the files.
    world.groundOverride = [](float x, float, float) -> std::optional<GroundHit> {
        if (x < 100) return GroundHit{2.0f, {0, 0, 1}};
        return std::nullopt;
    };
    const std::optional<GroundHit> over = world.ground(50, 50, 0, 0);  // z + step below 2
    ASSERT_TRUE(over);
    EXPECT_EQ(over->z, 2.0f);
    const std::optional<GroundHit> fallThrough = world.ground(150, 50, 0, 0);
    ASSERT_TRUE(fallThrough);
    EXPECT_EQ(fallThrough->z, 0.0f);
}

// Static walls across y ∈ [0, 100] at x = 50 (0…3 m), x = 60 (0…0.2 m) and x = 70 (stored 5, 1);
// one at x = 405 in the next square east, one along y = 405 in the next square north.
class WallTest : public CollisionTest {
protected:
    void SetUp() override {
        // The base creates the folder that the files below go into, so it runs first.
        CollisionTest::SetUp();
        // A wall is stored as x0, y0, x1, y1, then bottom and top.
        square("0_0", {}, {50, 0, 50, 100, 0, 3, 60, 0, 60, 100, 0, 0.2f, 70, 0, 70, 100, 5, 1});
        square("1_0", {}, {405, 0, 405, 100, 0, 3});
        square("0_1", {}, {0, 405, 100, 405, 0, 3});
    }
};

TEST_F(WallTest, HitsWallTestsTheMoveAgainstTheHeightBand) {
    CollisionWorld world(dir);
    struct Case {
        const char* what;
        glm::vec3 from, to;
        bool hit;
    };
    // These cases place the band's foot between 0.2 and 0.5 above z: from 2.5 it still meets the
    // wall ending at 3, from 2.8 it is over it, and from 0 it clears one 0.2 high. A wall stored
    // as 5, 1 would need a foot at or below 1 together with a top at or above 5, which neither z =
    // 2 nor z = 0 gives.
    const Case cases[] = {
        {"no movement", {50, 50, 0}, {50, 50, 0}, false},
        {"across", {40, 50, 0}, {55, 50, 0}, true},
        {"ending on the wall", {40, 50, 0}, {50, 50, 0}, true},
        {"stopping short", {40, 50, 0}, {49.9f, 50, 0}, false},
        {"past the wall's end", {40, 101, 0}, {55, 101, 0}, false},
        {"band still reaching the top", {40, 50, 2.5f}, {55, 50, 2.5f}, true},
        {"band above the top", {40, 50, 2.8f}, {55, 50, 2.8f}, false},
        {"a wall 0.2 m high", {55, 50, 0}, {65, 50, 0}, false},
        // Heights are taken as stored (5 as bottom, 1 as top): no band meets such a wall.
        {"heights stored upside down, band inside them", {65, 50, 2}, {75, 50, 2}, false},
        {"heights stored upside down, band at the lower one", {65, 50, 0}, {75, 50, 0}, false},
        {"along a wall", {50, -10, 0}, {50, 120, 0}, false},
        {"non-finite", {40, 50, kNaN}, {55, 50, 0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(world.hitsWall(c.from, c.to), c.hit);
    }
}

TEST_F(WallTest, HookWallsAndTheFilter) {
    CollisionWorld world(dir);
    world.ignoreWall = [](glm::vec2 a, glm::vec2, float, float) { return a.x == 50; };
    EXPECT_FALSE(world.hitsWall({40, 50, 0}, {55, 50, 0}));
    EXPECT_TRUE(world.hitsWall({400, 50, 0}, {410, 50, 0})) << "only the filtered wall is hidden";

    // The filter is still set and hides the wall at 50, so the hits that follow come from the hook
    // walls at 45.
    world.dynamicWalls = {{{45, 0}, {45, 100}, 0, 3}};
    EXPECT_TRUE(world.hitsWall({40, 50, 0}, {55, 50, 0}));
    world.dynamicWalls.clear();
    world.garageWalls = {{{45, 0}, {45, 100}, 0, 3}};
    EXPECT_TRUE(world.hitsWall({40, 50, 0}, {55, 50, 0}));
    // From z = 0 the band does not reach this bottom of 2.
    world.garageWalls = {{{45, 0}, {45, 100}, 2, 3}};
    EXPECT_FALSE(world.hitsWall({40, 50, 0}, {55, 50, 0})) << "hook walls pass the band test too";
}

TEST_F(WallTest, WallsNearListsHooksThenSquaresInOrder) {
    CollisionWorld world(dir);
    world.dynamicWalls = {{{64, 40}, {64, 60}, 9, 1}, {{300, 0}, {300, 10}, 0, 1}};
    world.garageWalls = {{{66, 40}, {66, 40}, 0, 1}};  // a point
    // Within 20 of x = 65 lie the file walls at 50, 60 and 70 and the hook walls at 64 and 66; the
    // hook wall at 300 is too far.
    const std::vector<Wall> found = world.walls({65, 50}, 20);
    ASSERT_EQ(found.size(), 5u);
    EXPECT_EQ(found[0].a, glm::vec2(64, 40));
    EXPECT_EQ(found[0].zMin, 9.0f) << "hook walls come back as stored";
    EXPECT_EQ(found[1].a, glm::vec2(66, 40));
    EXPECT_EQ(found[2].a.x, 50.0f);
    EXPECT_EQ(found[3].a.x, 60.0f);
    EXPECT_EQ(found[3].zMax, 0.2f);
    EXPECT_EQ(found[4].a.x, 70.0f);
    // The file holds 5, 1 for this wall: here file walls come back with their heights put in
    // order, while hook walls keep theirs and hitsWall compares heights as stored.
    EXPECT_EQ(found[4].zMin, 1.0f);
    EXPECT_EQ(found[4].zMax, 5.0f);

    // 10 m from the square's edge, radius 20: the neighbour's wall, east and north.
    const std::vector<Wall> east = world.walls({395, 50}, 20);
    ASSERT_EQ(east.size(), 1u);
    EXPECT_EQ(east[0].a.x, 405.0f);
    const std::vector<Wall> north = world.walls({60, 395}, 15);
    ASSERT_EQ(north.size(), 1u);
    EXPECT_EQ(north[0].a.y, 405.0f);

    // The filter is given the ordered heights too, so it has to match 1 and not the stored 5.
    world.ignoreWall = [](glm::vec2 a, glm::vec2, float zMin, float) { return a.x == 70 && zMin == 1; };
    EXPECT_EQ(world.walls({65, 50}, 20).size(), 4u);

    EXPECT_TRUE(world.walls({kNaN, 50}, 20).empty());
    EXPECT_TRUE(world.walls({65, 50}, kInf).empty());
    // 1e30 is finite, but 1e30 / 400 does not fit an int square index, so a finiteness check alone
    // would not be enough.
    EXPECT_TRUE(world.walls({1e30f, 50}, 20).empty());
}

}  // namespace
}  // namespace sorvanne

/*
 * Compares the collision world loaded from the sample city with the geometry that the city's own
 * description gives. Ground queries are checked against heights computed from the blocks and the
 * bridge, wall queries against the sides of the blocks and the city's edge. A separate set of
 * damaged files checks that loading drops bad data and keeps the readable rest.
 */
#include "../../tools/sample-data/SampleCity.h"
#include "core/Collision.h"

#include <gtest/gtest.h>

namespace sorvanne {
namespace {

namespace city = sample::city;

const std::filesystem::path kSampleCity = std::filesystem::path(SORVANNE_SAMPLE_DIR) / "map-data" / "SLUS-24680";

// What the city shows from above at (x, y): a roof, a park, the overpass deck or the street.
float topSurface(float x, float y) {
    // Strict comparisons leave a block's border to the street. Blocks are tried before the bridge,
    // so a block would win where both cover a point.
    for (const city::Block& b : city::blocks())
        if (x > b.x0 && x < b.x1 && y > b.y0 && y < b.y1) return city::kGroundZ + (b.park ? city::kSlabTop : b.height);
    const city::Bridge bridge;
    if (x > bridge.x0 && x < bridge.x1 && std::abs(y - bridge.y) < bridge.halfWidth) return bridge.deckZ;
    return city::kGroundZ;
}

TEST(CollisionSample, GroundCoversTheWholeCityAsDrawn) {
    CollisionWorld world(kSampleCity);
    int checked = 0;
    for (float y = 1.5f; y < city::kExtent; y += 4)
        for (float x = 1.5f; x < city::kExtent; x += 4) {
            // With a step of 0 the query takes the highest surface at or below 100, so it has to
            // start above the tallest roof.
            const std::optional<GroundHit> hit = world.ground(x, y, 100, 0);
            ASSERT_TRUE(hit) << x << ", " << y;
            ASSERT_FLOAT_EQ(hit->z, topSurface(x, y)) << x << ", " << y;
            ASSERT_NEAR(hit->normal.z, 1.0f, 1e-6f);
            ++checked;
        }
    // Sampling from 1.5 in steps of 4 gives 200 values per axis, the last 797.5; the count catches
    // a loop that ran short.
    EXPECT_EQ(checked, 200 * 200);
}

TEST(CollisionSample, OverpassHasTwoDecks) {
    CollisionWorld world(kSampleCity);
    const city::Bridge bridge;
    const float x = 300, y = bridge.y;
    struct Case {
        float z, step, height;
    };
    // Just over the street the query finds the street although the deck is overhead; from 0.1
    // under the deck, a step of 3 reaches up to it.
    for (const Case& c : {Case{0.1f, 0.5f, city::kGroundZ}, Case{bridge.deckZ + 0.1f, 0.5f, bridge.deckZ},
                          Case{bridge.deckZ - 0.1f, 3.0f, bridge.deckZ}}) {
        const std::optional<GroundHit> hit = world.ground(x, y, c.z, c.step);
        ASSERT_TRUE(hit) << c.z;
        EXPECT_FLOAT_EQ(hit->z, c.height) << c.z;
    }
    EXPECT_FALSE(world.hitsWall({300, 560, 0}, {300, 640, 0})) << "the street under the deck is open";
}

TEST(CollisionSample, BuiltBlocksAndTheCityEdgeAreWalled) {
    CollisionWorld world(kSampleCity);
    int parks = 0;
    for (const city::Block& b : city::blocks()) {
        const float cx = (b.x0 + b.x1) / 2, cy = (b.y0 + b.y1) / 2, roof = city::kGroundZ + b.height;
        SCOPED_TRACE(testing::Message() << "block at " << b.x0 << ", " << b.y0);
        if (b.park) {
            ++parks;
            EXPECT_FALSE(world.hitsWall({b.x0 - 5, cy, 0}, {cx, cy, 0})) << "a park is open to the street";
            // From the centre, half the width as radius reaches just to the block's sides, so a
            // built block gives four walls and a park none.
            EXPECT_TRUE(world.walls({cx, cy}, (b.x1 - b.x0) / 2).empty());
            continue;
        }
        EXPECT_TRUE(world.hitsWall({b.x0 - 5, cy, 0}, {b.x0 + 5, cy, 0}));
        EXPECT_TRUE(world.hitsWall({b.x1 + 5, cy, 0}, {b.x1 - 5, cy, 0}));
        EXPECT_TRUE(world.hitsWall({cx, b.y0 - 5, 0}, {cx, b.y0 + 5, 0}));
        EXPECT_TRUE(world.hitsWall({cx, b.y1 + 5, 0}, {cx, b.y1 - 5, 0}));
        // The walls end at the roof, so a move at that height passes over them.
        EXPECT_FALSE(world.hitsWall({cx, cy, roof}, {b.x1 + 5, cy, roof})) << "driving off a roof";
        EXPECT_EQ(world.walls({cx, cy}, (b.x1 - b.x0) / 2).size(), 4u);
    }
    EXPECT_EQ(parks, 16) << "one park a tile";
    EXPECT_FALSE(world.hitsWall({10, 50, 0}, {10, 350, 0})) << "along the street";
    EXPECT_TRUE(world.hitsWall({10, 300, 0}, {0, 300, 0}));
    EXPECT_TRUE(world.hitsWall({790, 300, 0}, {799.9f, 300, 0}));
    EXPECT_TRUE(world.hitsWall({300, 10, 0}, {300, 0, 0}));
    EXPECT_TRUE(world.hitsWall({300, 790, 0}, {300, 799.9f, 0}));
}

TEST(CollisionSample, BrokenFilesLeaveSquaresEmpty) {
    CollisionWorld world(std::filesystem::path(SORVANNE_SAMPLE_DIR) / "variants" / "broken" / "SLUS-24680");
    EXPECT_EQ(world.tile(0, 0), nullptr) << "too short";
    // These files load as squares without geometry, unlike the one above, which gives no square at
    // all.
    for (const auto& [tx, ty] : {std::pair{1, 0}, {0, 1}, {1, 1}}) {
        const CollisionWorld::Tile* t = world.tile(tx, ty);
        ASSERT_NE(t, nullptr);
        EXPECT_TRUE(t->tris.empty() && t->walls.empty()) << tx << "_" << ty;
    }
    // Non-finite records are dropped and the good ones kept.
    const std::optional<GroundHit> hit = world.ground(-300, 50, 10, 0);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->z, 3.0f);
    const std::vector<Wall> walls = world.walls({-300, 200}, 150);
    ASSERT_EQ(walls.size(), 1u);
    EXPECT_EQ(walls[0].a, glm::vec2(-300, 100));
}

}  // namespace
}  // namespace sorvanne

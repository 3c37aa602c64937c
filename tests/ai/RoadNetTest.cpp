/*
 * Checks a road graph from end to end: how JSON becomes nodes, segments and lane profiles, and how
 * the result answers questions of geometry, nearest road, lanes and routing. A test lays out nodes
 * and segments in a small builder, then either builds the net at once or edits the builder's JSON
 * and decodes that. Nodes and segments go by the order in which they were added, so that order
 * fixes the numbers in warnings and expected lists. Routing uses the caller's random generator,
 * whose state the tests compare to count draws. The wall test is a callback set on a finished net;
 * its answer is remembered per segment, so it must be in place before the first question about a
 * road.
 */
#include "support/VecExpect.h"
#include "ai/RoadNet.h"
#include "core/Error.h"
#include "support/RoadGraph.h"
#include "support/TempFolder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <glm/geometric.hpp>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

namespace sorvanne {
namespace {

using Json = nlohmann::json;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::FloatEq;
using ::testing::HasSubstr;
using ::testing::Pointwise;

using test::kFourLanes;
using test::kSideLaneFirst;
using test::kThreeZonesOfFour;
using test::kTwoLanes;
using test::kTwoPlusOne;
using Graph = test::RoadGraph;

using test::expectNear;

TEST(RoadNet, StraightSegmentMeasuresItsLineAndIgnoresTheFileLength) {
    Graph g;
    const int from = g.node({0, 0, 0}), to = g.node({100, 0, 0});
    const int s = g.seg(from, to, 0, {30, 40, 0}, {-5, 9, 0});  // controls unused when straight
    Json json = g.json();
    // The stored length is deliberately absurd: the 100 expected below can then come from the
    // geometry alone.
    json["segments"][0]["length"] = 999;
    const RoadNet net = RoadNet::decode(json.dump());
    EXPECT_FLOAT_EQ(net.segs[0].length, 100);
    // The table holds 17 running distances for 16 chords: 100 / 16 = 6.25 m apart, from 0 at k = 0
    // to the full 100 at k = 16.
    for (int k = 0; k <= 16; ++k) EXPECT_NEAR(net.segs[0].lut[size_t(k)], 6.25f * k, 1e-4f) << k;
    expectNear(net.point(s, 0.5f), {50, 0, 0});
    expectNear(net.point(s, 1.5f), {150, 0, 0});  // t is not clamped
    expectNear(net.tangent(s, 0.3f), {1, 0, 0});
    // Turning metres into t divides by the length, 25 / 100 = 0.25, and unlike point() it clamps
    // to the segment: -3 m gives 0 and 250 m gives 1.
    EXPECT_FLOAT_EQ(net.t(s, 25), 0.25f);
    EXPECT_FLOAT_EQ(net.t(s, -3), 0);
    EXPECT_FLOAT_EQ(net.t(s, 250), 1);
    // NaN compares false with everything, so where it lands depends on how the clamp is written.
    // This pins it to the start here and to the full length in distance() below; swapping the
    // comparisons would change either one.
    EXPECT_FLOAT_EQ(net.t(s, std::numeric_limits<float>::quiet_NaN()), 0);
    EXPECT_FLOAT_EQ(net.distance(s, 2), 100);
    EXPECT_FLOAT_EQ(net.distance(s, -1), 0);
    EXPECT_FLOAT_EQ(net.distance(s, 0.3f), 30);
    EXPECT_FLOAT_EQ(net.distance(s, std::numeric_limits<float>::quiet_NaN()), 100);

    // Two nodes on the same spot give a segment with no extent and no direction. The length is
    // held at 0.01, so dividing by it stays finite, and the tangent falls back to +x instead of
    // normalising a zero vector.
    Graph point;
    const int here = point.node({5, 5, 5}), there = point.node({5, 5, 5});
    const int dot = point.seg(here, there);
    const RoadNet zero = point.build();
    EXPECT_FLOAT_EQ(zero.segs[0].length, 0.01f);
    expectNear(zero.tangent(dot, 0.5f), {1, 0, 0});
}

TEST(RoadNet, CurvedSegmentFollowsItsBezier) {
    Graph g;
    const int a = g.node({0, 0, 0}), b = g.node({100, 100, 0});
    // The two controls are offsets from their own end nodes, not positions: {50, 0, 0} from a
    // gives p1 = (50, 0, 0), and {0, -50, 0} from b = (100, 100, 0) gives p2 = (100, 50, 0).
    const int curve = g.seg(a, b, RoadNet::curved, {50, 0, 0}, {0, -50, 0});
    // Same nodes and same controls without the curved flag: the midpoint must stay on the chord at
    // (50, 50), not move to the curve's (68.75, 31.25).
    const int straight = g.seg(a, b, 0, {50, 0, 0}, {0, -50, 0});
    const int flat = g.seg(a, b, RoadNet::curved);  // controls on the ends: no derivative at t = 0
    const RoadNet net = g.build();

    expectNear(net.segs[size_t(curve)].p1, {50, 0, 0});
    expectNear(net.segs[size_t(curve)].p2, {100, 50, 0});
    // At t = 0.5 a cubic is (p0 + 3 p1 + 3 p2 + p3) / 8: x = (0 + 150 + 300 + 100) / 8 = 68.75 and
    // y = (0 + 0 + 150 + 100) / 8 = 31.25.
    expectNear(net.point(curve, 0.5f), {68.75f, 31.25f, 0});
    expectNear(net.tangent(curve, 0), {1, 0, 0});
    // The derivative at the middle points along p3 + p2 - p1 - p0 = (150, 150), which is 45
    // degrees once normalised.
    expectNear(net.tangent(curve, 0.5f), {std::sqrt(0.5f), std::sqrt(0.5f), 0});
    expectNear(net.tangent(curve, 1), {0, 1, 0});
    expectNear(net.point(straight, 0.5f), {50, 50, 0});
    // With p1 on p0 the derivative at t = 0 is zero and cannot be normalised, so the direction
    // expected is that of the line between the ends, (100, 100) scaled to unit length.
    expectNear(net.tangent(flat, 0), {std::sqrt(0.5f), std::sqrt(0.5f), 0});

    // The 16-chord table comes within a fraction of a percent of the true arc length.
    double arc = 0;
    // The reference length is a sum over 4000 short chords, far finer than the table's 16, so what
    // it misses itself is negligible beside the 0.2 % allowed.
    for (int k = 1; k <= 4000; ++k) arc += glm::length(net.point(curve, k / 4000.0f) - net.point(curve, (k - 1) / 4000.0f));
    EXPECT_NEAR(net.segs[size_t(curve)].length, arc, arc * 0.002);
    // A chord is shorter than the arc it spans, so the table's sum must come out below the
    // reference. A length above it would mean the samples are not on the curve.
    EXPECT_LT(net.segs[size_t(curve)].length, arc);
    // Distance and t must undo each other through the same table. The curve is not evenly paced,
    // so a plain division by the length would miss at these values of t.
    for (const float t : {0.1f, 0.37f, 0.5f, 0.93f}) EXPECT_NEAR(net.t(curve, net.distance(curve, t)), t, 1e-5f) << t;
}

TEST(RoadNet, GridListsEachSegmentInTheCellsWithin6mOfItsSamples) {
    Graph g;
    // Cells are 50 m wide. The 6 m margin turns y = 47 into 41 to 53, which touches rows 0 and 1,
    // and x = 10 to 90 into 4 to 96, which touches columns 0 and 1.
    const int from = g.node({10, 47, 0}), to = g.node({90, 47, 0});
    g.seg(from, to);  // along y = 47: rows 0 and 1
    const int from2 = g.node({-20, 20, 0}), to2 = g.node({30, 20, 0});
    g.seg(from2, to2);  // row 0, columns −1 and 0
    const RoadNet net = g.build();

    std::map<std::pair<int, int>, std::vector<int32_t>> cells;
    // A key packs the column in its high 32 bits and the row in its low 32. The casts go through
    // unsigned types so that the shift brings in no sign bits, and the final int32_t restores
    // negative cells.
    for (const auto& [key, list] : net.grid) cells[{int32_t(uint64_t(key) >> 32), int32_t(uint32_t(key))}] = list;
    const std::map<std::pair<int, int>, std::vector<int32_t>> want = {
        {{-1, 0}, {1}}, {{0, 0}, {0, 1}}, {{0, 1}, {0}}, {{1, 0}, {0}}, {{1, 1}, {0}}};
    EXPECT_EQ(cells, want);
    EXPECT_EQ(RoadNet::cellKey(-1, 2), int64_t(0xFFFFFFFF00000002ull));
    // A negative row must not spread its sign into the column: row -1 fills just the low half with
    // ones and column 1 survives above it as 0x1.
    EXPECT_EQ(RoadNet::cellKey(1, -1), int64_t(0x1FFFFFFFFll));
}

// One short segment in each ring of cells around a query point in cell (0, 0).
TEST(RoadNet, NearestVisitsOnlyTheCellsWithinReach) {
    Graph g;
    // With 50 m cells these starts fall in columns 1, 2 and 3, and the 6 m margin does not carry
    // any of them into a neighbouring column: the first spans x = 54 to 76.
    for (const float x : {60.0f, 110.0f, 160.0f}) {
        const int from = g.node({x, 25, 0}), to = g.node({x + 10, 25, 0});
        g.seg(from, to);
    }
    const RoadNet net = g.build();
    const glm::vec3 p(25, 25, 0);
    struct Case {
        // The reach is a strict limit: the first segment lies exactly 35 m away, so 35 finds
        // nothing while 35.01 finds it.
        float maxDist;
        // Segments expected to be offered to the filter, which shows the cells visited. The reach
        // is rounded up to whole 50 m cells: 50 visits one ring, 51 a second and 101 a third.
        std::set<int> asked;
        std::optional<int> found;
    };
    for (const Case& c : {Case{35, {0}, std::nullopt}, Case{35.01f, {0}, 0}, Case{49, {0}, 0}, Case{50, {0}, 0},
                          Case{51, {0, 1}, 0}, Case{101, {0, 1, 2}, 0}}) {
        std::set<int> asked;
        // The filter accepts every segment and notes that it was asked. A set is used because a
        // segment may be listed in several cells and so be offered more than once.
        const auto hit = net.nearest(p, c.maxDist, [&](int s) { return asked.insert(s), true; });
        EXPECT_EQ(asked, c.asked) << c.maxDist;
        EXPECT_EQ(hit ? std::optional(hit->seg) : std::nullopt, c.found) << c.maxDist;
    }
    // The 35 m to the first segment's start is exact, and nothing nearer exists.
    const auto hit = net.nearest(p, 100);
    ASSERT_TRUE(hit);
    EXPECT_FLOAT_EQ(hit->dist, 35);
    EXPECT_FLOAT_EQ(hit->t, 0);
}

// The costs are set up so that a change in the height weight or in the visiting order picks
// another segment: 40 for the one overhead and 45 each for the two to the sides.
TEST(RoadNet, NearestCostsHalfTheHeightDifferenceAndBreaksTiesByCellOrder) {
    Graph g;
    const int from = g.node({20, 70, 0}), to = g.node({30, 70, 0});
    const int high = g.seg(from, to);  // cell row 1
    const int from2 = g.node({20, -20, 0}), to2 = g.node({30, -20, 0});
    const int low = g.seg(from2, to2);  // cell row −1: visited first
    const int from3 = g.node({20, 25, 80}), to3 = g.node({30, 25, 80});
    const int above = g.seg(from3, to3);  // the query's own cell, 40 up
    const int from4 = g.node({500, 0, 0}), to4 = g.node({600, 0, 0});
    const int flat = g.seg(from4, to4);
    const RoadNet net = g.build();

    const auto up = net.nearest({550, 0, 10}, 20);
    ASSERT_TRUE(up);
    EXPECT_EQ(up->seg, flat);
    // The query is straight above the segment by 10 m, so the horizontal part is 0 and the height
    // adds 10 / 2 = 5. That is well inside the reach of 20.
    EXPECT_FLOAT_EQ(up->dist, 5);
    EXPECT_FLOAT_EQ(up->t, 0.5f);

    for (const float reach : {60.0f, 200.0f}) {  // the wider search looks at its own cell first
        struct Case {
            std::set<int> excluded;
            int found;
            float dist;
        };
        // The one overhead costs 80 / 2 = 40 and wins first. Without it the other two tie, 25 + 20
        // = 45 to y = -20 and 70 - 25 = 45 to y = 70, and the one met first stays because an equal
        // distance does not replace it.
        for (const Case& c : {Case{{}, above, 40}, Case{{above}, low, 45}, Case{{above, low}, high, 45}}) {
            // The filter returns true for a segment that may be chosen, so the excluded ones are
            // turned down during the search and the next best can win.
            const auto hit = net.nearest({25, 25, 0}, reach, [&](int s) { return !c.excluded.count(s); });
            ASSERT_TRUE(hit);
            EXPECT_EQ(hit->seg, c.found) << reach;
            EXPECT_FLOAT_EQ(hit->dist, c.dist);
        }
    }

    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    // A non-finite position or reach and a reach of zero or less all mean no answer. They have to
    // be caught before the coordinates are turned into cell numbers, since converting NaN or
    // infinity to an integer is undefined.
    EXPECT_FALSE(net.nearest({nan, 0, 0}, 60));
    EXPECT_FALSE(net.nearest({25, 25, inf}, 60));
    EXPECT_FALSE(net.nearest({25, 25, 0}, inf));
    EXPECT_FALSE(net.nearest({25, 25, 0}, 0));
    EXPECT_FALSE(net.nearest({25, 25, 0}, -5));
    EXPECT_FALSE(net.nearest({1e30f, -1e30f, 0}, 1000)) << "far from every cell";
    // A reach of 1e30 m would span about 2e28 cells each way, so the search cannot simply step
    // through all of them. It must still finish and find the segment ending at x = 600, the
    // nearest one to x = 1e6.
    const auto everywhere = net.nearest({1e6f, 0, 0}, 1e30f);
    ASSERT_TRUE(everywhere);
    EXPECT_EQ(everywhere->seg, flat);
}

// The lanes in a profile are slots, split at a middle one: slots from there on run forward and
// those before it run back. Offsets come back as plain distances from the centre line, without
// sign, and in these cases from the centre outwards.
TEST(RoadNet, LaneOffsetsAndExtentsAtASegmentEnd) {
    struct Case {
        const char* name;
        // Profile index for the segment's start node; the end node has kTwoLanes in every case.
        int profile;
        int flags;
        // True asks for the lanes leading away from the segment's start, false for those leading
        // the other way.
        bool forward;
        // Lane types to count. They affect the offsets but not the extents: with an empty list no
        // lane is returned, yet the road is still 7.2 m wide to each side.
        std::vector<int> types;
        std::vector<float> lanes;
        // Signed edges of the road, outermost lane centre plus half a lane: 5.4 + 1.8 = 7.2. A
        // reversed end swaps and negates them, so -3.6 to 7.2 becomes -7.2 to 3.6. Empty when the
        // node has no usable profile.
        std::optional<std::pair<float, float>> extents;
    };
    const std::vector<int> traffic(std::begin(trafficLaneTypes), std::end(trafficLaneTypes));
    const std::vector<int> drivable(std::begin(drivableLaneTypes), std::end(drivableLaneTypes));
    const Case cases[] = {
        {"four lanes forward", kFourLanes, 0, true, traffic, {1.8f, 5.4f}, {{-7.2f, 7.2f}}},
        {"four lanes back", kFourLanes, 0, false, traffic, {1.8f, 5.4f}, {{-7.2f, 7.2f}}},
        {"no types", kFourLanes, 0, true, {}, {}, {{-7.2f, 7.2f}}},
        {"side lane not driven", kSideLaneFirst, 0, false, traffic, {1.8f}, {{-7.2f, 7.2f}}},
        {"side lane is road", kSideLaneFirst, 0, false, drivable, {1.8f, 5.4f}, {{-7.2f, 7.2f}}},
        {"side lane forward", kSideLaneFirst, 0, true, traffic, {1.8f, 5.4f}, {{-7.2f, 7.2f}}},
        {"side lane mirrored", kSideLaneFirst, RoadNet::startReversed, true, traffic, {1.8f}, {{-7.2f, 7.2f}}},
        {"two plus one", kTwoPlusOne, 0, true, traffic, {1.8f, 5.4f}, {{-3.6f, 7.2f}}},
        {"two plus one back", kTwoPlusOne, 0, false, traffic, {1.8f}, {{-3.6f, 7.2f}}},
        {"two plus one mirrored", kTwoPlusOne, RoadNet::startReversed, true, traffic, {1.8f}, {{-7.2f, 3.6f}}},
        {"other end's bit", kTwoPlusOne, RoadNet::endReversed, true, traffic, {1.8f, 5.4f}, {{-3.6f, 7.2f}}},
        {"three zones of four", kThreeZonesOfFour, 0, true, traffic, {1.8f}, {{-7.2f, 3.6f}}},
        {"three zones back", kThreeZonesOfFour, 0, false, traffic, {1.8f, 5.4f}, {{-7.2f, 3.6f}}},
        {"no profile", -1, 0, true, traffic, {}, std::nullopt},
        {"profile past the list", 9, 0, true, traffic, {}, std::nullopt},
    };
    for (const Case& c : cases) {
        Graph g;
        const int from = g.node({0, 0, 0}, c.profile), to = g.node({100, 0, 0}, kTwoLanes);
        const int s = g.seg(from, to, c.flags);
        const RoadNet net = g.build();
        EXPECT_THAT(net.laneOffsets(s, c.forward, 0, c.types), ElementsAreArray(c.lanes)) << c.name;
        const auto extents = net.roadExtents(s, 0);
        // Asserted rather than expected, because the lines below read c.extents once the net
        // returns a value, and reading an empty optional is undefined.
        ASSERT_EQ(extents.has_value(), c.extents.has_value()) << c.name;
        if (extents) {
            EXPECT_FLOAT_EQ(extents->min, c.extents->first) << c.name;
            EXPECT_FLOAT_EQ(extents->max, c.extents->second) << c.name;
        }
        // Whatever the start node holds, even an invalid profile, the other end must give its own
        // single 1.8 m lane. This catches a lookup that uses the wrong node or the wrong end's
        // reversed bit.
        EXPECT_THAT(net.laneOffsets(s, true, 1, traffic), ElementsAre(1.8f)) << c.name << ": the end node's own profile";
    }
}

// A junction J with arms to the east (E), north (N) and west (W), reached from the south (S).
struct Junction {
    Graph g;
    int s, j, e, n, w;
    int fromS, toE, toN, toW;
    // The order of these calls matters to the tests: j becomes node 1, fromS segment 0, and the
    // exits enter j's list as east, north, west. That is the order in which ties are settled and
    // in which a random pick is indexed.
    Junction(int flagsE, int flagsN, int flagsW) {
        s = g.node({0, -100, 0});
        j = g.node({0, 0, 0});
        e = g.node({100, 0, 0});
        n = g.node({0, 100, 0});
        w = g.node({-100, 0, 0});
        fromS = g.seg(s, j);
        toE = g.seg(j, e, flagsE);
        toN = g.seg(j, n, flagsN);
        toW = g.seg(j, w, flagsW);
    }
};

// With a main road among the exits the choice is fixed, so the generator must not move. An extra
// draw would shift every later random choice made from the same generator.
TEST(RoadNet, NextTakesTheFirstMainRoadWithoutDrawing) {
    constexpr int sec = RoadNet::secondary;
    Junction x(sec, 0, sec);
    RoadNet net = x.g.build();
    SplitMix rng(9);
    EXPECT_EQ(net.next(x.fromS, x.j, false, nullptr, rng), x.toN);
    EXPECT_EQ(rng.state, 9u) << "no draw";

    // Closed to traffic, the main road leaves only secondary ones; cops may still take it.
    Junction closed(sec, RoadNet::noTraffic | RoadNet::copAccess, sec);
    net = closed.g.build();
    EXPECT_EQ(net.next(closed.fromS, closed.j, true, nullptr, rng), closed.toN);
    EXPECT_EQ(rng.state, 9u);
    // The copy is taken before the call so that it can repeat the same draw. The expected exit is
    // the draw modulo 2 in a pool ordered as the junction's list, so a reordered pool fails here
    // as well.
    SplitMix copy = rng;
    const int pool[] = {closed.toE, closed.toW};
    EXPECT_EQ(net.next(closed.fromS, closed.j, false, nullptr, rng), pool[copy.next() % 2]);
    EXPECT_EQ(rng.state, copy.state) << "one draw";

    // A wall across the main road does the same.
    Junction walled(sec, 0, sec);
    net = walled.g.build();
    // Only the north arm has points with y above 10; the east and west arms lie on y = 0 and the
    // road from the south lies below it. The callback is set on a freshly built net, before any
    // answer can have been remembered.
    net.wallTest = [&](glm::vec3 a, glm::vec3) { return a.y > 10; };
    // Asked as a cop on purpose: cops may use a road closed to traffic, but a wall stops them too.
    EXPECT_NE(net.next(walled.fromS, walled.j, true, nullptr, rng), walled.toN);
}

TEST(RoadNet, NextAmongSecondaryRoadsPrefersOneLeadingBackToAMainRoad) {
    constexpr int sec = RoadNet::secondary;
    // All three exits are secondary, so nothing at the junction itself decides. The choice has to
    // look one segment further, at what can be entered from the far node of each arm.
    Junction x(sec, sec, sec);
    const int beyond = x.g.node({0, 200, 0});
    x.g.seg(x.n, beyond);                                  // the north arm leads on to a main road
    x.g.seg(x.w, x.g.node({-200, 0, 0}), sec);             // the west arm only to another secondary one
    const int oneWayBack = x.g.node({200, 0, 0});
    x.g.seg(oneWayBack, x.e, RoadNet::oneWay);             // the east arm's main road comes the wrong way
    RoadNet net = x.g.build();
    for (const uint64_t seed : {1ull, 2ull, 3ull, 4ull}) {
        SplitMix rng(seed), copy(seed);
        // Moves the copy on by exactly one draw; the state compared below must match it. Several
        // seeds are used because an unfiltered pick among three arms could land on the north one
        // by chance.
        copy.next();
        EXPECT_EQ(net.next(x.fromS, x.j, false, nullptr, rng), x.toN) << seed;
        EXPECT_EQ(rng.state, copy.state) << "one draw, even from a pool of one";
    }
}

TEST(RoadNet, NextHonoursOneWaysAndStopsAtDeadEnds) {
    Graph g;
    const int a = g.node({0, 0, 0}), x = g.node({100, 0, 0}), b = g.node({200, 0, 0}), c = g.node({100, 100, 0});
    const int in = g.seg(a, x);
    const int against = g.seg(b, x, RoadNet::oneWay);  // ends at x: may not be entered there
    // Starts at x, so it may be entered there. It is the mirror case of the segment above, and
    // coming from a it is the sole way on.
    const int out = g.seg(x, c, RoadNet::oneWay);
    const int stub = g.node({0, 300, 0}), lonely = g.node({0, 400, 0});
    const int dead = g.seg(stub, lonely);
    const int bare = g.node({300, 300, 0}, -1), far = g.node({400, 300, 0});
    const int noLanes = g.seg(bare, far);
    // A second road at the bare node, with lanes at its far end. Without it the node would be an
    // ordinary dead end and the missing profile would not be what stops the route.
    g.seg(bare, g.node({300, 400, 0}));
    RoadNet net = g.build();
    SplitMix rng(5);
    EXPECT_EQ(net.next(in, x, false, nullptr, rng), out);
    EXPECT_EQ(net.next(against, x, false, nullptr, rng), in) << "the first way on";
    EXPECT_EQ(net.next(out, x, false, nullptr, rng), in) << "back the two-way road";
    EXPECT_EQ(net.next(out, c, false, nullptr, rng), std::nullopt) << "the one-way ends at c with nothing beyond";
    EXPECT_EQ(net.next(dead, lonely, false, nullptr, rng), std::nullopt);
    EXPECT_EQ(net.next(noLanes, bare, false, nullptr, rng), std::nullopt) << "no lanes leave a node without a profile";
    // A node index outside the graph, below or above, gives no answer instead of reading past the
    // lists.
    EXPECT_EQ(net.next(in, -1, false, nullptr, rng), std::nullopt);
    EXPECT_EQ(net.next(in, 1000, false, nullptr, rng), std::nullopt);
    // None of the calls above had more than a fixed choice or no choice at all, so not one of them
    // may have drawn.
    EXPECT_EQ(rng.state, 5u);

    // Only a one-way segment that ends here: a dead end.
    Graph end;
    const int p = end.node({0, 0, 0}), q = end.node({100, 0, 0}), r = end.node({200, 0, 0});
    const int road = end.seg(p, q);
    end.seg(r, q, RoadNet::oneWay);
    net = end.build();
    EXPECT_EQ(net.next(road, q, false, nullptr, rng), std::nullopt);
    // Being a cop opens roads closed to traffic, but does not allow entering a one-way road from
    // its end.
    EXPECT_EQ(net.next(road, q, true, nullptr, rng), std::nullopt);
}

TEST(RoadNet, NextFollowsTheFieldDownhillWithoutDrawing) {
    Junction x(0, 0, 0);
    RoadNet net = x.g.build();
    SplitMix rng(77);
    // One value per node, read as the distance still to go. An exit is rated by its own length
    // plus the value at its far node; the arms are all 100 m long, so here the node values decide.
    std::vector<float> field(size_t(net.nodeCount()), 1000);
    // West now sums to 100 + 50 = 150 against 100 + 1000 = 1100 for the other two.
    field[size_t(x.w)] = 50;
    EXPECT_EQ(net.next(x.fromS, x.j, false, &field, rng), x.toW);
    field[size_t(x.e)] = 50;
    EXPECT_EQ(net.next(x.fromS, x.j, false, &field, rng), x.toE) << "equal sums: the first";
    // This field covers node 0 alone, the southern node. That is where the vehicle comes from, so
    // its tempting 0 must not turn it back, and the three exits tie as unreachable.
    const std::vector<float> shortField = {0};
    EXPECT_EQ(net.next(x.fromS, x.j, false, &shortField, rng), x.toE) << "nodes past the field are unreachable";
    EXPECT_EQ(rng.state, 77u);
}

// A field holds, for each node, the driving distance from there to the target, not from the target
// outwards. One-way roads make the two differ, which is why b and c are both used as targets.
TEST(RoadNet, DistanceFieldDrivesOneWaysOnlyFromTheirStart) {
    Graph g;
    const int a = g.node({0, 0, 0}), b = g.node({100, 0, 0}), c = g.node({150, 0, 0}), d = g.node({150, 30, 0});
    const int e = g.node({0, 500, 0});
    g.seg(a, b);
    g.seg(b, c, RoadNet::oneWay);
    g.seg(c, d);
    g.seg(d, a, RoadNet::curved);  // controls on its ends: a straight line, unevenly paced
    g.seg(e, a, RoadNet::noTraffic | RoadNet::copAccess);
    RoadNet net = g.build();
    const float da = net.segs[3].length;
    EXPECT_NEAR(da, std::hypot(150.0f, 30.0f), 1e-3f);
    constexpr float X = RoadNet::unreachable;
    // Entries are compared within a few units in the last place, since sums of the same lengths
    // can round differently depending on the order in which they are added.
    auto is = [](std::vector<float> want) { return Pointwise(FloatEq(), want); };

    // From a the way through b costs 100 + 50 = 150, less than 153 + 30 = 183 through d. Node e is
    // cut off because its single road is closed to traffic.
    EXPECT_THAT(net.distanceField(c, false), is({150, 50, 0, 30, X}));
    EXPECT_THAT(net.distanceField(b, false), is({100, 0, 100 + da + 30, 100 + da, X})) << "c reaches b the long way";
    // For cops the road from e counts: 500 m down to a and then a's 150 make 650. The other
    // entries do not change.
    EXPECT_THAT(net.distanceField(c, true), is({150, 50, 0, 30, 650}));
    // Targets just outside the list on either side, with five nodes: the result keeps its full
    // size and every entry is unreachable.
    EXPECT_THAT(net.distanceField(-1, false), is({X, X, X, X, X}));
    EXPECT_THAT(net.distanceField(5, false), is({X, X, X, X, X}));

    // Built anew because the first net has already remembered b to c as free, and setting a wall
    // test on it would come too late.
    RoadNet walled = g.build();
    // The test on y spares the road from d to a, which is at y = 24 or higher over these x values,
    // and x < 149 spares the one from c to d at x = 150.
    walled.wallTest = [](glm::vec3 p, glm::vec3) { return p.x > 120 && p.x < 149 && p.y < 1; };  // across b → c
    // With the direct road walled off, b has to go round: 100 to a, then da to d and 30 to c.
    EXPECT_THAT(walled.distanceField(c, false), is({30 + da, 30 + da + 100, 0, 30, X}));
}

TEST(RoadNet, BlockedAsksTheWallTestOncePerSegment) {
    Graph g;
    const int from = g.node({0, 0, 2}), to = g.node({40, 0, 2});
    const int first = g.seg(from, to);
    const int from2 = g.node({0, 50, 0}), to2 = g.node({10, 50, 0});
    const int second = g.seg(from2, to2);
    const int from3 = g.node({0, 90, 0}), to3 = g.node({40, 90, 0});
    const int early = g.seg(from3, to3);
    RoadNet net = g.build();
    EXPECT_FALSE(net.blocked(early)) << "tested before the wall test exists: free for good";

    std::vector<std::pair<glm::vec3, glm::vec3>> calls;
    net.wallTest = [&](glm::vec3 a, glm::vec3 b) {
        calls.push_back({a, b});
        // Reports a wall on any chord that starts at x = 20 or beyond, so the 40 m segment is hit
        // halfway and the 10 m one is not hit at all.
        return a.x >= 20;
    };
    EXPECT_TRUE(net.blocked(first));
    // The chords start at x = 0, 4, 8, 12, 16 and 20. The test stops at the first hit, so the
    // remaining four of the 40 m segment are not asked.
    ASSERT_EQ(calls.size(), 6u) << "chords of 4 m, the sixth from x = 20";
    // The wall test runs half a metre above the road: the nodes are at z = 2 and both ends of the
    // chord at 2.5.
    expectNear(calls[0].first, {0, 0, 2.5f});
    expectNear(calls[0].second, {4, 0, 2.5f});
    EXPECT_FALSE(net.blocked(second));
    EXPECT_EQ(calls.size(), 8u) << "two chords for a short segment";
    for (int again = 0; again < 3; ++again) {
        EXPECT_TRUE(net.blocked(first));
        EXPECT_FALSE(net.blocked(second));
        // This segment also reaches x = 40 and would be hit by the present wall test, so a false
        // here proves that the old answer is kept rather than asked again.
        EXPECT_FALSE(net.blocked(early));
    }
    EXPECT_EQ(calls.size(), 8u);
}

TEST(RoadNet, RefusesAFileThatBreaksItsShapeNamingTheEntry) {
    Graph g;
    const int from = g.node({0, 0, 0}), to = g.node({100, 0, 0});
    g.seg(from, to);
    const Json good = g.json();
    // The unspoiled file must load first; otherwise the failures below could have some other cause
    // than the one change each case makes.
    ASSERT_NO_THROW(RoadNet::decode(good.dump()));
    struct Case {
        const char* message;
        // Changes one thing in a fresh copy of the good file, so the cases do not affect each
        // other.
        std::function<void(Json&)> spoil;
    };
    const Case cases[] = {
        {"falta «profiles»", [](Json& j) { j.erase("profiles"); }},
        {"segments debe ser una lista", [](Json& j) { j["segments"] = Json::object(); }},
        {"nodes[1].p necesita 3 números", [](Json& j) { j["nodes"][1]["p"] = {1, 2}; }},
        {"nodes[0].profile debe ser un número entero", [](Json& j) { j["nodes"][0]["profile"] = 0.5; }},
        {"nodes[0].segments[0] debe ser un número entero", [](Json& j) { j["nodes"][0]["segments"] = {"0"}; }},
        {"segments[0].nodes[1] = 2 no es un nodo", [](Json& j) { j["segments"][0]["nodes"] = {0, 2}; }},
        {"segments[0].nodes[0] = -1 no es un nodo", [](Json& j) { j["segments"][0]["nodes"] = {-1, 1}; }},
        {"segments[0].nodes[1] = 3000000000 no es un nodo (hay 2)",
         [](Json& j) { j["segments"][0]["nodes"] = {0, 3000000000u}; }},
        {"segments[0].nodes[1] debe ser un número entero", [](Json& j) { j["segments"][0]["nodes"] = {0, 1.5}; }},
        {"segments[0].nodes necesita 2 nodos", [](Json& j) { j["segments"][0]["nodes"] = {0}; }},
        {"segments[0].flags debe ser un número entero", [](Json& j) { j["segments"][0]["flags"] = "0"; }},
        {"falta «length» en segments[0]", [](Json& j) { j["segments"][0].erase("length"); }},
        {"segments[0].endControl necesita 3 números", [](Json& j) { j["segments"][0]["endControl"] = {0, 0}; }},
        {"segments[0] no tiene una longitud finita", [](Json& j) {
             j["nodes"][0]["p"] = {-3e38, 0, 0};  // 6e38 m from end to end: more than a float holds
             j["nodes"][1]["p"] = {3e38, 0, 0};
         }},
        {"segments[0] no tiene una longitud finita", [](Json& j) {
             j["segments"][0]["flags"] = RoadNet::curved;
             j["segments"][0]["startControl"] = {3e38, 0, 0};
             j["nodes"][0]["p"] = {3e38, 0, 0};  // a control point beyond a float
         }},
        {"profiles[0].lanes[2].width debe ser un número finito", [](Json& j) { j["profiles"][0]["lanes"][2]["width"] = 1e39; }},
        {"profiles[2].lanes[0] debe ser un objeto", [](Json& j) { j["profiles"][2]["lanes"][0] = 4; }},
        {"debe ser un objeto", [](Json& j) { j = Json::array(); }},
    };
    for (const Case& c : cases) {
        Json bad = good;
        c.spoil(bad);
        // Caught by hand instead of with an EXPECT_THROW, because both the file name and the
        // entry's path in the message are checked. Any other exception type escapes the handler
        // and fails the test.
        try {
            RoadNet::decode(bad.dump());
            ADD_FAILURE() << "accepted: " << c.message;
        } catch (const Error& e) {
            EXPECT_THAT(e.what(), HasSubstr("roads.json: ")) << c.message;
            EXPECT_THAT(e.what(), HasSubstr(c.message));
        }
    }
    // Two different failures in the JSON library: a text that breaks off is a syntax error, while
    // 1e400 is well formed but too large for a double. Both must come out as the project's own
    // Error, with the name passed to decode.
    for (const char* text : {"{\"nodes\": [", "{\"nodes\": [1e400]}"}) {
        try {
            RoadNet::decode(text, "calles.json");
            ADD_FAILURE() << "decoded: " << text;
        } catch (const Error& e) {
            EXPECT_THAT(e.what(), HasSubstr("calles.json no es JSON válido"));
        }
    }

    test::TempFolder folder;
    try {
        RoadNet net(folder / "roads.json");
        ADD_FAILURE() << "a missing file loaded";
    } catch (const Error& e) {
        // A missing file is told with its full path, since the bare name would not say where it
        // was looked for.
        EXPECT_THAT(e.what(), HasSubstr((folder / "roads.json").string()));
    }
    const RoadNet fromFile(folder.write("roads.json", good.dump()));
    EXPECT_EQ(fromFile.segCount(), 1);
}

// -1 is the format's own mark of a node without lanes; any other profile outside the list is told.
TEST(RoadNet, NodesWithoutAProfileLoadWithOneLineForThemAll) {
    struct Case {
        // Profile written for each node in turn. The list has five, so 5 is the first index past
        // it; with 5, 6 and 7 the warning names node 0 and adds two more.
        std::vector<int> profiles;
        std::string warning;  // empty: none
    };
    const Case cases[] = {
        {{kTwoLanes, kFourLanes}, ""},
        {{kTwoLanes, -1, -1}, ""},
        {{-1, -2, kTwoLanes}, "roads.json: nodes[1].profile = -2 no es un perfil (hay 5): sin carriles"},
        {{2147483647, -1, kTwoLanes},
         "roads.json: nodes[0].profile = 2147483647 no es un perfil (hay 5): sin carriles"},
        {{5, 6, 7, kTwoLanes}, "roads.json: nodes[0].profile = 5 no es un perfil (hay 5): sin carriles (y 2 nodos más)"},
    };
    for (const Case& c : cases) {
        Graph g;
        for (size_t i = 0; i < c.profiles.size(); ++i) g.node({100.0f * float(i), 0, 0}, c.profiles[i]);
        for (int i = 0; i + 1 < int(c.profiles.size()); ++i) g.seg(i, i + 1);
        const RoadNet net = RoadNet::decode(g.json().dump());
        EXPECT_EQ(net.nodeCount(), int(c.profiles.size()));
        if (c.warning.empty())
            EXPECT_THAT(net.warnings, testing::IsEmpty());
        else
            EXPECT_THAT(net.warnings, ElementsAre(c.warning));
    }
}

// Values no road has but a file may hold: each is read as written and the graph still works.
TEST(AllowanceRoads, ExtremeValuesAreReadUnchanged) {
    // Kept as a double, which holds the largest float exactly, so the value written to the JSON
    // and the one read back can be compared for equality. The other coordinates and widths in the
    // table are also exact as floats.
    constexpr double top = std::numeric_limits<float>::max();
    constexpr int intMin = std::numeric_limits<int>::min(), intMax = std::numeric_limits<int>::max();
    struct Case {
        const char* at;  // JSON pointer into the fixture below
        Json value;
        // Reads the stored value back from the net in the shape it has in the file, so that one
        // equality check serves all the cases.
        std::function<Json(const RoadNet&)> read;
    };
    auto position = [](size_t node) {
        return [node](const RoadNet& net) {
            const glm::vec3 p = net.nodePos[node];
            return Json{p.x, p.y, p.z};
        };
    };
    auto lane = [](size_t profile, size_t i, const char* key) {
        return [=](const RoadNet& net) {
            const RoadNet::Lane& l = net.profiles[profile].lanes[i];
            return Json(std::string(key) == "width" ? l.width : l.offset);
        };
    };
    const Case cases[] = {
        {"/nodes/0/p", {1e9, -1e9, 65536}, position(0)},
        {"/nodes/1/p", {1e9 + 256, -1e9, 65536}, position(1)},
        {"/nodes/3/p", {top, -top, top}, position(3)},
        {"/nodes/3/p", {-top, top, -top}, position(3)},
        {"/nodes/0/segments", {0, -1, 7, intMin, intMax}, [](const RoadNet& net) { return Json(net.nodeSegs[0]); }},
        {"/nodes/0/profile", intMax, [](const RoadNet& net) { return Json(net.nodeProfile[0]); }},
        {"/nodes/0/profile", intMin, [](const RoadNet& net) { return Json(net.nodeProfile[0]); }},
        {"/profiles/0/lanes/0/width", 0x1p100, lane(0, 0, "width")},
        {"/profiles/0/lanes/0/width", -top, lane(0, 0, "width")},
        {"/profiles/0/lanes/3/offset", top, lane(0, 3, "offset")},
        {"/profiles/1/lanes/1/offset", -1e5, lane(1, 1, "offset")},
        {"/profiles/1/lanes", Json::array(), [](const RoadNet& net) {
             Json lanes = Json::array();
             for (const RoadNet::Lane& l : net.profiles[1].lanes) lanes.push_back({l.type, l.width, l.offset});
             return lanes;
         }},
        {"/profiles/1/numZones", intMax, [](const RoadNet& net) { return Json(net.profiles[1].numZones); }},
        {"/profiles/1/middleZone", intMax, [](const RoadNet& net) { return Json(net.profiles[1].middleZone); }},
        {"/segments/0/flags", intMin, [](const RoadNet& net) { return Json(net.segs[0].flags); }},
        {"/segments/0/startControl", {0x1p120, 0, 0}, [](const RoadNet& net) {  // straight: the control is not drawn
             return Json{net.segs[0].p1.x - net.segs[0].p0.x, 0, 0};
         }},
    };
    Graph g;
    const int a = g.node({0, 0, 0}, kFourLanes), b = g.node({100, 0, 0});
    g.seg(a, b);
    g.seg(b, g.node({200, 0, 0}));
    // Node 3 belongs to no segment, which lets the cases put it at the limits of a float. On a
    // connected node the same position would give an infinite length, and the file would be
    // refused.
    g.node({500, 500, 0});  // alone
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.at) + " = " + c.value.dump());
        Json json = g.json();
        json[Json::json_pointer(c.at)] = c.value;
        // An optional holds the net because it is created inside the assertion's own block and has
        // to outlive it.
        std::optional<RoadNet> net;
        ASSERT_NO_THROW(net.emplace(RoadNet::decode(json.dump())));
        EXPECT_EQ(c.read(*net), c.value);
        EXPECT_EQ(net->segCount(), 2);
        SplitMix rng(1);
        // The results of these calls are not checked, as each extreme value changes them in its
        // own way. What matters is that they return without crashing on such input.
        net->next(0, b, false, nullptr, rng);
        net->distanceField(a, true);
        net->nearest({50, 0, 0}, 60);
        for (int s = 0; s < net->segCount(); ++s) net->roadExtents(s, 0), net->laneOffsets(s, true, 0, drivableLaneTypes);
    }
}

// Lanes as wide and as far out as a float goes, or none, still give their own answers.
TEST(AllowanceRoads, ExtremeLanesKeepTheirMeaning) {
    constexpr float top = std::numeric_limits<float>::max();
    Graph g;
    const int from = g.node({0, 0, 0}, kTwoLanes), to = g.node({100, 0, 0}, kTwoLanes);
    const int s = g.seg(from, to);
    Json json = g.json();
    // The arguments are type, width and offset. The first lane lies on the backward side and the
    // second on the forward side, so each direction shows one extreme.
    json["profiles"][kTwoLanes]["lanes"] = {Graph::lane(1, 0x1p100, -1e5), Graph::lane(1, top, top)};
    json["profiles"][kFourLanes]["lanes"] = Json::array();
    json["nodes"][1]["profile"] = kFourLanes;
    const RoadNet net = RoadNet::decode(json.dump());
    EXPECT_THAT(net.laneOffsets(s, false, 0, trafficLaneTypes), ElementsAre(1e5f));
    EXPECT_THAT(net.laneOffsets(s, true, 0, trafficLaneTypes), ElementsAre(top));
    const auto wide = net.roadExtents(s, 0);
    ASSERT_TRUE(wide);
    // The near edge is -1e5 - 2^100 / 2. At that size 1e5 is far below a float's precision, so
    // exactly -2^99 remains.
    EXPECT_EQ(wide->min, -0x1p99f);
    EXPECT_EQ(wide->max, std::numeric_limits<float>::infinity()) << "the far edge passes a float";
    EXPECT_THAT(net.laneOffsets(s, true, 1, trafficLaneTypes), testing::IsEmpty()) << "a profile without lanes";
    EXPECT_FALSE(net.roadExtents(s, 1));
    EXPECT_THAT(net.warnings, testing::IsEmpty());

    // Negative slot counts are integers like any other: no slot counts, or the halves split at 0.
    json["profiles"][kTwoLanes]["lanes"] = {Graph::lane(1, 3, -1.5), Graph::lane(1, 3, 1.5)};
    // The number of slots limits how many lanes are looked at. With -1 none are, so the offsets
    // and the extents are empty although two lanes are listed.
    json["profiles"][kTwoLanes]["numZones"] = -1;
    const RoadNet none = RoadNet::decode(json.dump());
    EXPECT_EQ(none.profiles[kTwoLanes].numZones, -1);
    EXPECT_THAT(none.laneOffsets(s, true, 0, trafficLaneTypes), testing::IsEmpty());
    EXPECT_FALSE(none.roadExtents(s, 0));
    json["profiles"][kTwoLanes]["numZones"] = 2;
    json["profiles"][kTwoLanes]["middleZone"] = -2;
    const RoadNet oneSide = RoadNet::decode(json.dump());
    EXPECT_EQ(oneSide.profiles[kTwoLanes].middleZone, -2);
    // The split at -2 puts both slots on the forward side. The lane at -1.5 is reported as 1.5,
    // because an offset is given as a distance from the centre.
    EXPECT_THAT(oneSide.laneOffsets(s, true, 0, trafficLaneTypes), ElementsAre(1.5f, 1.5f));
    EXPECT_THAT(oneSide.laneOffsets(s, false, 0, trafficLaneTypes), testing::IsEmpty());
}

// A node's list may name segments that do not exist: routing passes them by and all else loads.
TEST(RoadNet, StrayIndicesInANodesListArePassedByAndTheRestLoads) {
    constexpr int sec = RoadNet::secondary;
    Junction clean(sec, sec, sec);
    const int beyond = clean.g.node({0, 200, 0});
    clean.g.seg(clean.n, beyond);  // only the north arm leads on to a main road
    // Copies the whole builder, so the stray entries added below go into one graph while the other
    // stays as the reference.
    Junction stray = clean;
    const std::vector<int> bad = {-1, 99, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()};
    // The far nodes n and e get stray entries as well as the junction, because choosing among
    // secondary roads also reads the lists at the ends of the arms.
    for (const int node : {stray.j, stray.n, stray.e})
        for (const int index : bad) stray.g.nodes[size_t(node)]["segments"].insert(stray.g.nodes[size_t(node)]["segments"].begin(), index);
    RoadNet want = clean.g.build();
    RoadNet net = stray.g.build();
    EXPECT_EQ(net.segCount(), want.segCount());
    // Each insertion goes to the front, so the last value of the list, the largest int, ends up at
    // index 0. The warning names that one and counts the other 11 of 3 nodes x 4 values.
    EXPECT_EQ(net.nodeSegs[size_t(stray.j)][0], std::numeric_limits<int>::max()) << "kept as written";
    EXPECT_THAT(net.warnings, ElementsAre("roads.json: nodes[1].segments[0] = 2147483647 no es un segmento (hay 5): se pasa "
                                          "por alto (y 11 índices más)"));
    for (const uint64_t seed : {1ull, 2ull, 3ull}) {
        SplitMix a(seed), b(seed);
        EXPECT_EQ(net.next(stray.fromS, stray.j, false, nullptr, a), want.next(clean.fromS, clean.j, false, nullptr, b));
        // Equal states show that the stray entries do not cause extra draws, and the equal choices
        // above that they do not take up places in the pool.
        EXPECT_EQ(a.state, b.state);
    }
    for (const bool cops : {false, true})
        for (int node = 0; node < net.nodeCount(); ++node)
            EXPECT_EQ(net.distanceField(node, cops), want.distanceField(node, cops)) << node;
    std::vector<float> field(size_t(net.nodeCount()), 0);
    SplitMix rng(4);
    // Each arm sums to 100 + 0, so the tie goes to the first usable exit. Four stray entries come
    // before it and must not count as that first one.
    EXPECT_EQ(net.next(stray.fromS, stray.j, true, &field, rng), stray.toE);
}

// Indices as large as a file may write them: an entry they name in no list is passed by as the
// nodes' own lists say, and the rest of the file loads.
TEST(RoadNet, IndicesPastIntsRangeNameNoEntryAndTheRestLoads) {
    Graph g;
    const int a = g.node({0, 0, 0}, kFourLanes), b = g.node({100, 0, 0}, kFourLanes), end = g.node({200, 0, 0});
    const int ab = g.seg(a, b), bc = g.seg(b, end);
    struct Case {
        const char* at;  // JSON pointer of a whole number to set
        // Held as JSON because the values differ in kind, unsigned, signed and floating point, and
        // the warning has to quote each as the file writes it.
        Json value;
        std::string warning;
    };
    const std::string stray = " no es un segmento (hay 2): se pasa por alto", lost = " no es un perfil (hay 5): sin carriles";
    const Case cases[] = {
        {"/nodes/1/segments/0", 3000000000u, "roads.json: nodes[1].segments[0] = 3000000000" + stray},
        {"/nodes/1/segments/0", int64_t(-3000000000), "roads.json: nodes[1].segments[0] = -3000000000" + stray},
        {"/nodes/1/segments/0", std::numeric_limits<uint64_t>::max(),
         "roads.json: nodes[1].segments[0] = 18446744073709551615" + stray},
        {"/nodes/1/segments/0", 1e30, "roads.json: nodes[1].segments[0] = 1e+30" + stray},
        {"/nodes/1/segments/0", 3e9, "roads.json: nodes[1].segments[0] = 3000000000.0" + stray},
        {"/nodes/0/profile", 3000000000u, "roads.json: nodes[0].profile = 3000000000" + lost},
        {"/nodes/0/profile", int64_t(-3000000000), "roads.json: nodes[0].profile = -3000000000" + lost},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.at) + " = " + c.value.dump());
        Json json = g.json();
        // Puts an extra entry in front of node 1's list for the segment cases to overwrite,
        // leaving the real ones in place. In the profile cases it stays as a valid repeat of
        // segment 0, which gives no warning.
        json["nodes"][1]["segments"].insert(json["nodes"][1]["segments"].begin(), 0);
        json[Json::json_pointer(c.at)] = c.value;
        std::optional<RoadNet> net;
        ASSERT_NO_THROW(net.emplace(RoadNet::decode(json.dump())));
        EXPECT_THAT(net->warnings, ElementsAre(c.warning));
        ASSERT_EQ(net->segCount(), 2);
        SplitMix rng(1);
        EXPECT_EQ(net->next(ab, b, false, nullptr, rng), bc);
        EXPECT_EQ(net->distanceField(end, false)[size_t(b)], net->segs[size_t(bc)].length);
        // Only a lost profile takes the lanes away from node 0. A stray entry in node 1's list
        // must leave them as they were.
        const bool lanes = std::string(c.at) != "/nodes/0/profile";
        EXPECT_EQ(net->laneOffsets(ab, true, 0, trafficLaneTypes).empty(), !lanes);
    }
}

// The other whole numbers of a graph as large as a file may write them keep their meaning.
TEST(AllowanceRoads, WholeNumbersPastIntsRangeKeepTheirMeaning) {
    constexpr int both = RoadNet::secondary | RoadNet::oneWay;
    struct Case {
        const char* at;  // JSON pointer into the fixture below
        Json value;
        int flags;
        std::vector<float> forward, backward;  // traffic lanes leaving the segment's start
    };
    // The four-lane profile has offsets of -5.4, -1.8, 1.8 and 5.4 in slots 0 to 3. Moving the
    // split past either end gives all four to one direction, read without sign.
    const std::vector<float> four = {1.8f, 5.4f}, all = {5.4f, 1.8f, 1.8f, 5.4f};
    const Case cases[] = {
        {"/segments/0/flags", (uint64_t(1) << 32) | both, both, four, four},
        {"/segments/0/flags", int64_t(-(int64_t(1) << 40)) | both, both, four, four},
        {"/segments/0/flags", 0x1p40 + both, both, four, four},
        {"/segments/0/flags", 1e30, 0, four, four},  // no bit below 2^47
        {"/profiles/0/numZones", 3000000000u, 0, four, four},
        {"/profiles/0/numZones", int64_t(-3000000000), 0, {}, {}},
        {"/profiles/0/middleZone", 3000000000u, 0, {}, {5.4f, 1.8f, 1.8f, 5.4f}},
        {"/profiles/0/middleZone", int64_t(-3000000000), 0, all, {}},
        {"/profiles/0/lanes/2/type", 3000000001u, 0, {5.4f}, {1.8f, 5.4f}},
    };
    Graph g;
    const int a = g.node({0, 0, 0}, kFourLanes), b = g.node({100, 0, 0}, kFourLanes);
    const int s = g.seg(a, b);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.at) + " = " + c.value.dump());
        Json json = g.json();
        json[Json::json_pointer(c.at)] = c.value;
        std::optional<RoadNet> net;
        ASSERT_NO_THROW(net.emplace(RoadNet::decode(json.dump())));
        EXPECT_EQ(net->segs[size_t(s)].flags, c.flags);
        EXPECT_THAT(net->laneOffsets(s, true, 0, trafficLaneTypes), ElementsAreArray(c.forward));
        EXPECT_THAT(net->laneOffsets(s, false, 0, trafficLaneTypes), ElementsAreArray(c.backward));
        // The road has extents exactly when some slot is counted. Among these cases that fails for
        // the negative slot count alone, where both directions are empty.
        EXPECT_EQ(net->roadExtents(s, 0).has_value(), !c.forward.empty() || !c.backward.empty());
        EXPECT_THAT(net->warnings, testing::IsEmpty());
    }
}

// The grid holds what a 32-bit cell number can and a bounded length of road; a segment beyond
// either is left out of it alone, while the rest is found and every segment still routes.
TEST(RoadNet, ASegmentTheGridCannotHoldStaysOutOfItAlone) {
    // 50 x 2^31 is about 1.07e11. A float can step only 8192 m at a time there, so the offsets
    // used near it are multiples of that; a smaller one would be rounded away.
    constexpr float edge = 50 * 0x1p31f;  // the first x whose cell a 32-bit number cannot hold
    Graph g;
    const int from = g.node({0, 0, 0}), to = g.node({100, 0, 0});
    const int near = g.seg(from, to);
    // At 2e11 neighbouring floats are 16384 apart, so this is the shortest segment that can be
    // written there.
    const int from2 = g.node({2e11f, 0, 0}), to2 = g.node({2e11f + 16384, 0, 0});
    g.seg(from2, to2);  // wholly past the last cell
    const int from3 = g.node({edge - 16384, 500, 0}), to3 = g.node({edge + 16384, 500, 0});
    const int across = g.seg(from3, to3);  // half past it
    // 2e7 m is 20,000 km, twice the 10,000 km of road the grid accepts.
    const int from4 = g.node({0, 1000, 0}), to4 = g.node({2e7f, 1000, 0});
    const int tooLong = g.seg(from4, to4);  // 2,000,000 samples
    // Added after the ones that do not fit, to show that leaving those out does not use up the
    // grid's allowance or end its filling early.
    const int from5 = g.node({0, 2000, 0}), to5 = g.node({100, 2000, 0});
    const int after = g.seg(from5, to5);
    RoadNet net = g.build();
    EXPECT_THAT(net.warnings,
                ElementsAre("roads.json: segments[3] no cabe en la rejilla de 10000 km de carretera: no se busca como el más "
                            "cercano",
                            "roads.json: segments[1] pasa del alcance de la rejilla (±1.07e11 m): allí no se busca como el más "
                            "cercano (y 1 segmento más)"));
    struct Case {
        glm::vec3 p;
        float maxDist;
        // Empty where the segment lies outside the grid. Each such query is placed on the segment
        // itself, so distance cannot be the reason that nothing is found.
        std::optional<int> found;
    };
    const Case cases[] = {
        {{50, 3, 0}, 60, near},
        {{50, 2003, 0}, 60, after},
        {{2e11f + 8192, 0, 0}, 60, std::nullopt},
        {{5000, 1000, 0}, 60, std::nullopt},
        {{edge - 8192, 500, 0}, 60, across},
        {{edge - 8192, 500, 0}, 10000, across},  // the search reaches the last cell a 32-bit number holds
        {{edge + 8192, 500, 0}, 60, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto hit = net.nearest(c.p, c.maxDist);
        EXPECT_EQ(hit ? std::optional(hit->seg) : std::nullopt, c.found) << c.p.x << ", " << c.p.y << " within " << c.maxDist;
    }

    // The long one's wall test runs in at most 2^18 chords, end to end, and it still routes.
    int calls = 0;
    glm::vec3 last(0.0f);
    net.wallTest = [&](glm::vec3, glm::vec3 to) {
        ++calls;
        last = to;
        return false;
    };
    EXPECT_FALSE(net.blocked(tooLong));
    // At 4 m each the road would need 5,000,000 chords. The cap of 262,144 stretches them to about
    // 76 m instead of leaving the far part of the road untested.
    EXPECT_EQ(calls, 1 << 18);
    // The last chord must end at the far node, raised by the usual half metre, so the capped
    // chords still cover the whole road.
    expectNear(last, {2e7f, 1000, 0.5f});
    const RoadNet::Seg& long_ = net.segs[size_t(tooLong)];
    EXPECT_FLOAT_EQ(long_.length, 2e7f);
    // The length and the routing do not depend on the grid, so the start node is still a full 2e7
    // m from the end.
    EXPECT_FLOAT_EQ(net.distanceField(long_.n1, false)[size_t(long_.n0)], 2e7f);
}

}  // namespace
}  // namespace sorvanne

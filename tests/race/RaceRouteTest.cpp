#include "race/RaceRoute.h"

#include "race/RaceData.h"
#include "race/RaceWorld.h"
#include "support/RoadGraph.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>

namespace sorvanne {
namespace race_route_test {

using test::RoadGraph;

RaceMarker marker(float x, float y, float yaw) {
    RaceMarker m;
    m.pos = {x, y, 0};
    m.yaw = yaw;
    return m;
}

const RaceBarrierLines kNoBarriers({});

// A two-lane road along +x from x = 0 through the given nodes; lanes 1.8 m either side.
RoadNet straightRoad(std::vector<float> xs) {
    RoadGraph g;
    int last = g.node({0, 0, 0});
    for (const float x : xs) {
        const int n = g.node({x, 0, 0});
        g.seg(last, n);
        last = n;
    }
    return g.build();
}

// The square (0, 0), (100, 0), (100, 100), (0, 100), its sides drawn counter-clockwise.
RoadNet square() {
    RoadGraph g;
    const int a = g.node({0, 0, 0}), b = g.node({100, 0, 0}), c = g.node({100, 100, 0}), d = g.node({0, 100, 0});
    g.seg(a, b);
    g.seg(b, c);
    g.seg(c, d);
    g.seg(d, a);
    return g.build();
}

TEST(RaceRoute, AGateAheadOnTheAnchorsSegmentIsOnePieceOnTheLaneCentre) {
    const RoadNet net = straightRoad({200});
    struct Case {
        float gateX;
        size_t points;
        float length;
    };
    // A gate up to 1 m behind still counts as ahead; 2 m behind, the line goes round by the road.
    for (const Case c : {Case{120, 19, 70}, Case{49.2f, 2, 0.8f}}) {
        const RaceRoute route(net, kNoBarriers, marker(50, 0, 0), {marker(c.gateX, 0, 0)}, 1);
        EXPECT_EQ(route.legErrors, 0);
        ASSERT_EQ(route.points.size(), c.points) << c.gateX;
        EXPECT_NEAR(route.length(), c.length, 0.2f) << "the nearest search places a marker to about 0.1 m";
        for (size_t i = 0; i < route.points.size(); ++i) {
            EXPECT_NEAR(route.points[i].p.y, -1.8f, 1e-4f) << "right of travel along +x";
            EXPECT_NEAR(route.points[i].left, 5.4f, 1e-4f);
            EXPECT_NEAR(route.points[i].right, 1.8f, 1e-4f);
            if (i > 0) {
                EXPECT_LE(route.points[i].dist - route.points[i - 1].dist, 4.0f + 1e-4f);
            }
        }
        ASSERT_EQ(route.gateDistances.size(), 1u);
        EXPECT_EQ(route.gateDistances[0], route.length());
        EXPECT_EQ(route.lapLength, route.firstLapLength);
    }
    const RaceRoute round(net, kNoBarriers, marker(50, 0, 0), {marker(48, 0, 0)}, 1);
    EXPECT_EQ(round.legErrors, 0);
    EXPECT_GT(round.length(), 100);
}

TEST(RaceRoute, AGateAgainstTheRoadIsPassedItsWayUnlessThatCostsMoreThanThePenalty) {
    struct Case {
        float end;  // where the road ends
        float gateYaw;
        float arrivalX;  // sign of the travel direction through the gate
    };
    const Case cases[] = {
        {200, 180, -1},  // turning at the end of the road costs 100 m, less than 250
        {700, 180, +1},  // turning costs 1100 m: the gate is passed against its heading
        {200, 90, +1},   // a gate across the road carries no penalty either way
    };
    for (const Case& c : cases) {
        const RoadNet net = straightRoad({100, c.end});
        const RaceRoute route(net, kNoBarriers, marker(10, 0, 0), {marker(150, 0, c.gateYaw)}, 1);
        EXPECT_EQ(route.legErrors, 0) << c.end << " " << c.gateYaw;
        const RaceRoute::Point at = route.sample(route.gateDistances[0] - 1);
        EXPECT_EQ(at.tangent.x > 0 ? 1.0f : -1.0f, c.arrivalX) << c.end << " " << c.gateYaw;
        EXPECT_NEAR(at.p.y, -1.8f * c.arrivalX, 0.1f) << "on the lane of that direction";
    }
}

TEST(RaceRoute, ASegmentCrossingABarrierLineIsNeverUsed) {
    const RoadNet net = square();
    RaceBarrierGroup wall;
    wall.lines = {{90, 50, 110, 50}};  // across the side x = 100
    const RaceBarrierLines barriers({{"VALLA", &wall}});
    for (const bool blocked : {false, true}) {
        const RaceRoute route(net, blocked ? barriers : kNoBarriers, marker(10, 0, 0), {marker(50, 100, 180)}, 1);
        EXPECT_EQ(route.legErrors, 0);
        const bool nearWall = std::any_of(route.points.begin(), route.points.end(), [](const RaceRoute::Point& p) {
            return std::abs(p.p.x - 100) < 10 && p.p.y > 10 && p.p.y < 90;
        });
        EXPECT_EQ(nearWall, !blocked);
        EXPECT_NEAR(route.points.back().p.y, 100 + 1.8f, 1e-3f) << "arrives along −x on its right-hand lane";
    }
    // A marker beside the blocked side anchors to a usable road within 45 m, else to the blocked one.
    for (const auto& [gate, onBlocked] : {std::pair(marker(80, 30, 0), false), std::pair(marker(70, 50, 90), true)}) {
        const RaceRoute anchored(net, barriers, marker(10, 0, 0), {gate}, 1);
        EXPECT_EQ(anchored.legErrors, 0);
        EXPECT_EQ(std::any_of(anchored.points.begin(), anchored.points.end(),
                              [](const RaceRoute::Point& p) { return std::abs(p.p.x - 100) < 10 && p.p.y > 10; }),
                  onBlocked);
    }
}

TEST(RaceRoute, ADoublingBackWithinFourMetresLosesItsLoopAndItsGatesMoveBack) {
    const RoadNet net = straightRoad({100, 200});
    const RaceRoute route(net, kNoBarriers, marker(10, 0, 0), {marker(180, 0, 0), marker(150, 0, 180)}, 1);
    EXPECT_EQ(route.legErrors, 0);
    float maxX = 0;
    for (const RaceRoute::Point& p : route.points) maxX = std::max(maxX, p.p.x);
    EXPECT_LT(maxX, 170) << "the turn at the road's end is cut";
    ASSERT_EQ(route.gateDistances.size(), 2u);
    // The first gate was inside the cut: it takes the last kept point before the cut.
    const auto kept = std::find_if(route.points.begin(), route.points.end(),
                                   [&](const RaceRoute::Point& p) { return p.dist == route.gateDistances[0]; });
    ASSERT_NE(kept, route.points.end());
    EXPECT_NEAR(kept->p.y, -1.8f, 1e-3f);
    EXPECT_GT((kept + 1)->p.y, 0) << "the next kept point is on the way back";
    EXPECT_EQ(route.gateDistances[1], route.length());
    EXPECT_NEAR(route.points.back().p.x, 150, 1e-3f);
    for (size_t i = 1; i < route.points.size(); ++i) EXPECT_GT(route.points[i].dist, route.points[i - 1].dist);
}

TEST(RaceRoute, APathSearchStopsAfterSixtyThousandExpansions) {
    // A chain of 1 m segments along x, written as text: a JSON tree of this size builds slowly.
    // From the start's exit node 1, node k > 1 is reached by the expansion of node k − 1, the
    // (k)th, so node 60 000 is the last reached and node 60 001 never is.
    constexpr int kNodes = 60004;
    std::string nodes, segs;
    for (int i = 0; i < kNodes; ++i) {
        const std::string list = i == 0 ? "[0]" : i == kNodes - 1 ? "[" + std::to_string(i - 1) + "]"
                                                              : "[" + std::to_string(i - 1) + "," + std::to_string(i) + "]";
        nodes += (i ? "," : "") + std::string("{\"p\":[") + std::to_string(i) + ",0,0],\"profile\":0,\"segments\":" + list + "}";
        if (i > 0)
            segs += (i > 1 ? "," : "") + std::string("{\"nodes\":[") + std::to_string(i - 1) + "," + std::to_string(i) +
                    "],\"length\":1,\"flags\":0,\"startControl\":[0,0,0],\"endControl\":[0,0,0]}";
    }
    const RoadNet net = RoadNet::decode("{\"profiles\":[" + RoadGraph().json()["profiles"][1].dump() + "],\"nodes\":[" +
                                        nodes + "],\"segments\":[" + segs + "]}");
    for (const auto& [gateX, legErrors] : {std::pair(60000.5f, 0), std::pair(60001.5f, 1)}) {
        const RaceRoute route(net, kNoBarriers, marker(0.5f, 0, 0), {marker(gateX, 0, 0)}, 1);
        EXPECT_EQ(route.legErrors, legErrors) << gateX;
    }
}

TEST(RaceRoute, LapsRepeatTheGatesFromWhereThePreviousLapEnded) {
    const RoadNet net = square();
    const RaceRoute route(net, kNoBarriers, marker(50, 0, 0), {marker(50, 100, 180), marker(50, 0, 0)}, 3);
    EXPECT_EQ(route.legErrors, 0);
    ASSERT_EQ(route.gateDistances.size(), 6u);
    EXPECT_TRUE(std::is_sorted(route.gateDistances.begin(), route.gateDistances.end()));
    EXPECT_EQ(route.firstLapLength, route.gateDistances[1]);
    EXPECT_NEAR(route.firstLapLength, 400, 30);
    EXPECT_NEAR(route.lapLength, route.firstLapLength, 0.01f);
    EXPECT_NEAR(route.length(), 3 * route.firstLapLength, 0.05f);

    // Hostile lap counts are cut to what a race could use, not laid out for hours.
    const RaceRoute endless(net, kNoBarriers, marker(50, 0, 0), {marker(50, 100, 180), marker(50, 0, 0)}, 2000000000);
    EXPECT_EQ(endless.gateDistances.size(), size_t(2 * RaceRoute::kMaxLaps));
}

TEST(RaceRoute, LapsAreCutSoThatNoRaceLaysOutMoreThanItsGateBudget) {
    struct Case {
        int64_t laps;
        size_t gatesPerLap;
        int kept;
    };
    for (const Case c : {Case{3, 5, 3}, Case{0, 5, 1}, Case{-4, 3, 1}, Case{5, 0, 5}, Case{INT64_MAX, 2, RaceRoute::kMaxLaps},
                         Case{INT64_MAX, 1001, 9}, Case{5, 20000, 1}})
        EXPECT_EQ(RaceRoute::lapsWithin(c.laps, c.gatesPerLap), c.kept) << c.laps << " × " << c.gatesPerLap;

    // One lap of more gates than the budget lays out only the budget, and no second lap.
    const RoadNet net = square();
    std::vector<RaceMarker> gates;
    for (size_t k = 0; k < RaceRoute::kMaxGatePasses + 50; ++k) gates.push_back(k % 2 ? marker(50, 0, 0) : marker(50, 100, 180));
    const RaceRoute route(net, kNoBarriers, marker(50, 0, 0), gates, 3);
    EXPECT_EQ(route.gateDistances.size(), RaceRoute::kMaxGatePasses);
}

TEST(RaceRoute, WithoutAWayTheLegIsAStraightLineAndCountsAsAnError) {
    const RoadNet net = straightRoad({200});
    struct Case {
        RaceMarker start, gate;
        int legErrors;
    };
    const Case cases[] = {
        {marker(50, 0, 0), marker(100, 300, 0), 1},     // the gate is 300 m from any road
        {marker(50, 300, 0), marker(100, 0, 0), 2},     // so is the start: it counts too
        {marker(50, 300, 0), RaceMarker{}, 2},          // a gate without a position stays put
    };
    for (const Case& c : cases) {
        const RaceRoute route(net, kNoBarriers, c.start, {c.gate}, 1);
        EXPECT_EQ(route.legErrors, c.legErrors);
        ASSERT_FALSE(route.points.empty());
        for (size_t i = 1; i < route.points.size(); ++i)
            EXPECT_LT(route.points[i].dist - route.points[i - 1].dist, 8.0f);
        if (c.legErrors == 2) {
            EXPECT_EQ(route.points.front().p, glm::vec3(50, 300, 0)) << "the line leaves from the start marker";
            EXPECT_EQ(route.points.front().left, 8);
            EXPECT_EQ(route.points.front().right, 8);
        }
    }
}

TEST(RaceRoute, GatesAsFarAsAFloatReachesEndTheLineBeforeItsDistancePassesFloatRange) {
    const RoadNet net = straightRoad({200});
    // Out to the edge of the float range and across to the other: the second leg cannot be measured.
    const std::vector<RaceMarker> gates = {marker(3e38f, 0, 0), marker(-3e38f, 0, 0), marker(100, 0, 0)};
    const RaceRoute route(net, kNoBarriers, marker(50, 0, 0), gates, 2);
    ASSERT_FALSE(route.points.empty());
    EXPECT_TRUE(std::isfinite(route.length()));
    EXPECT_GT(route.length(), 2e38f) << "the first leg is laid out whole";
    EXPECT_TRUE(std::isfinite(route.lapLength));
    ASSERT_EQ(route.gateDistances.size(), 2 * gates.size()) << "every gate of both laps has its place";
    for (const float d : route.gateDistances) EXPECT_LE(d, route.length());
    for (size_t i = 1; i < route.points.size(); ++i) ASSERT_GE(route.points[i].dist, route.points[i - 1].dist) << i;
}

TEST(RaceRoute, QueriesAtTheEndsAndOnTinyRoutes) {
    const RoadNet net = straightRoad({200});
    const RaceRoute empty(net, kNoBarriers, marker(50, 0, 0), {}, 1);
    EXPECT_TRUE(empty.points.empty());
    EXPECT_EQ(empty.sample(10).p, glm::vec3(0));
    EXPECT_EQ(empty.sample(10).right, 6);
    EXPECT_EQ(empty.project({1, 2, 3}, 0, 40, 120).gap, 0);
    EXPECT_TRUE(empty.minimapPoints().empty());

    const RaceRoute one(net, kNoBarriers, marker(50, 0, 0), {marker(50, 0, 0)}, 1);
    ASSERT_EQ(one.points.size(), 1u);
    EXPECT_EQ(one.minimapPoints(), (std::vector<glm::vec3>{one.points[0].p, one.points[0].p}));
    EXPECT_EQ(one.sample(30).p, one.points[0].p);

    const RaceRoute two(net, kNoBarriers, marker(50, 0, 0), {marker(54, 0, 0)}, 1);
    ASSERT_EQ(two.points.size(), 2u);
    for (const float d : {-5.0f, 2.0f, 100.0f}) EXPECT_EQ(two.index(d), 0) << d;

    const RaceRoute line(net, kNoBarriers, marker(10, 0, 0), {marker(190, 0, 0)}, 1);
    const int n = int(line.points.size());
    ASSERT_GT(n, 40);
    EXPECT_EQ(line.index(-5), 0);
    EXPECT_EQ(line.index(1e6f), n - 2);
    const RaceRoute::Point before = line.sample(-5), after = line.sample(1e6f);
    EXPECT_EQ(before.dist, 0);
    EXPECT_EQ(before.p, line.points.front().p);
    EXPECT_EQ(after.dist, line.length());
    EXPECT_EQ(after.p, line.points.back().p);
    const RaceRoute::Point mid = line.sample(90);
    EXPECT_NEAR(mid.p.x, 100, 0.2f);
    EXPECT_NEAR(mid.tangent.x, 1, 1e-5f);

    // Two metres right of travel, a metre above: half the height counts in the gap.
    const RaceRoute::Projection pr = line.project({mid.p.x, -3.8f, 1}, 90, 40, 120);
    EXPECT_NEAR(pr.dist, 90, 1e-3f);
    EXPECT_NEAR(pr.lateral, 2, 1e-3f);
    EXPECT_NEAR(pr.gap, 2.5f, 1e-3f);
    // Outside the window only the window's stretches are searched: the end of stretch 7.
    EXPECT_EQ(line.project({100, -1.8f, 0}, 10, 5, 20).dist, line.points[8].dist);

    const std::vector<glm::vec3> thin = line.minimapPoints();
    ASSERT_EQ(thin.size(), 6u) << "every 40 m over 180 m, then the end again";
    EXPECT_EQ(thin[0], line.points.front().p);
    EXPECT_EQ(thin[5], line.points.back().p);
}

}  // namespace race_route_test
}  // namespace sorvanne

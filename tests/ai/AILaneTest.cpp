/*
 * Checks how cars keep to their lanes: holding back behind others, taking bends, crossing from one
 * segment to the next and sitting at the right offset from the road's axis. The tests call
 * followLimit, stepLane, advance, pose and applyKnock directly instead of running whole frames, so
 * each rule can be checked with its own numbers. Small road graphs are built for the purpose, and
 * cars are placed by segment and distance. That distance, dist, counts from the end where the car
 * entered the segment, so it starts again when a car turns back.
 */
#include "AITesting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace sorvanne::test {
namespace {


// 500 m of straight road along +x.
RoadGraph laneRoad() { return straightRoad(0, 500); }

TEST(AILane, FollowLimitKeepsBehindWhatStandsInTheCorridor) {
    struct Case {
        const char* name;
        glm::vec3 leaderOffset;  // from the follower, follower heading +x
        float leaderSpeed;
        bool leaderParked;
        float want;
    };
    // A follower at 20 m/s stops within 3 + 47·0.25 = 14.75 m; a 10 m gap between bumpers.
    const Case cases[] = {
        {"standing leader", {14.6f, 0, 0}, 0, false, 0},
        {"leader at 10 m/s", {14.6f, 0, 0}, 10, false, 10 * 10 / 14.75f},
        {"parked leader moving", {14.6f, 0, 0}, 10, true, 0},
        {"leader 3.5 m above", {14.6f, 0, 3.5f}, 0, false, 20},
        {"leader in the next lane but one", {14.6f, 4.3f, 0}, 0, false, 20},
        {"leader behind", {-14.6f, 0, 0}, 0, false, 20},
        {"leader beyond the stop distance", {40, 0, 0}, 0, false, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SmallAIWorld w(laneRoad());
        AIVehicle& follower = w.car(0, 100);
        follower.speed = 20;
        AIVehicle& leader = w.car(0, 200);
        // Only the position is moved and dist still says 200, so the limit has to come from where
        // the cars really are.
        leader.pos = follower.pos + c.leaderOffset;
        leader.yaw = follower.yaw;
        leader.speed = c.leaderSpeed;
        if (c.leaderParked) leader.mode = CarMode::parked;
        EXPECT_NEAR(w.world->followLimit(follower, 20, 1 / 60.0f, false), c.want, 1e-3f);
    }
}

TEST(AILane, PursuingCopsIgnoreThePlayerButNotOtherHumans) {
    SmallAIWorld w(laneRoad());
    AIVehicle& cop = w.car(0, 100, true, CarKind::cop);
    cop.speed = 20;
    AIPlayer human;
    human.exists = true;
    human.pos = cop.pos + glm::vec3(14.6f, 0, 0);
    w.world->player = human;
    // The last argument marks a pursuit: with it the cop may drive right up to the player, without
    // it the same human stops the cop.
    EXPECT_FLOAT_EQ(w.world->followLimit(cop, 20, 1 / 60.0f, true), 20);
    EXPECT_FLOAT_EQ(w.world->followLimit(cop, 20, 1 / 60.0f, false), 0);
    // The player is cleared before the same human goes into others, so a limit of 0 can come from
    // that list alone.
    w.world->player = AIPlayer{};
    w.world->others = {human};
    EXPECT_FLOAT_EQ(w.world->followLimit(cop, 20, 1 / 60.0f, true), 0);
}

TEST(AILane, StepLaneOnACurveAtADeadEndAndBehindASlowerCar) {
    struct Case {
        const char* name;
        std::function<RoadGraph()> roads;
        std::function<AIVehicle&(SmallAIWorld&)> place;  // the car under test
        float seconds;
        std::function<void(const AIVehicle&, const SmallAIWorld&)> check;
    };
    const Case cases[] = {
        {"open road: accelerates at 2 m/s² up to its cruise", laneRoad,
         [](SmallAIWorld& w) -> AIVehicle& {
             AIVehicle& v = w.car(0, 10);
             v.speed = 10;
             return v;
         },
         1.0f,
         [](const AIVehicle& v, const SmallAIWorld& w) {
             EXPECT_NEAR(v.speed, 12, 1e-3f);
             // The speed is raised before the car moves, so the ten steps run at 10.2, 10.4 and so
             // on up to 12. Their mean of 11.1 gives 11.1 m, not the 11 m of smooth acceleration.
             EXPECT_NEAR(v.dist, 10 + 11.1f, 0.01f);
             EXPECT_NEAR(v.pos.y, -1.8f, 1e-4f) << "the lane right of the axis";
             EXPECT_FALSE(v.braking);
             EXPECT_EQ(w.world->stats.laneFrames, 10);
             EXPECT_EQ(w.world->stats.offGroundFrames, 0);
         }},
        {"quarter circle of 20 m: slows to the bend's grip",
         [] {
             // A Bézier quarter circle from (0, 0) heading +x to (20, 20) heading +y.
             RoadGraph g;
             // The usual handle length for drawing a quarter circle with one cubic Bézier curve,
             // about 11.05 m for this radius.
             const float k = 0.5523f * 20;
             const int a = g.node({-100, 0, 0}), b = g.node({0, 0, 0}), c = g.node({20, 20, 0}), d = g.node({20, 120, 0});
             g.seg(a, b);
             g.seg(b, c, RoadNet::curved, {k, 0, 0}, {0, -k, 0});
             g.seg(c, d);
             return g;
         },
         [](SmallAIWorld& w) -> AIVehicle& {
             AIVehicle& v = w.car(1, 0);
             v.speed = 11;
             v.cruise = 20;
             return v;
         },
         0.5f,
         [](const AIVehicle& v, const SmallAIWorld&) {
             // √(0.6 · 9.8 · 20) ≈ 10.8 m/s on the arc, where open road would have allowed 12.
             EXPECT_EQ(v.seg, 1);
             // The band lies around 10.84 m/s and below the starting 11, so the car must have
             // slowed without braking much too hard. In half a second it covers about 5.5 m of an
             // arc of some 31 m, so it is still on segment 1.
             EXPECT_GT(v.speed, 10.2f);
             EXPECT_LT(v.speed, 11.0f);
         }},
        {"end of a one-way road with no way on: stops for good",
         [] {
             RoadGraph g;
             const int from = g.node({0, 0, 0}), to = g.node({50, 0, 0});
             g.seg(from, to, RoadNet::oneWay);
             return g;
         },
         [](SmallAIWorld& w) -> AIVehicle& {
             // Only 5 m are left at 15 m/s, so the end comes early in the second and the remaining
             // steps show that the car stays there.
             AIVehicle& v = w.car(0, 45);
             v.speed = 15;
             return v;
         },
         1.0f,
         [](const AIVehicle& v, const SmallAIWorld&) {
             EXPECT_TRUE(v.deadEnd);
             EXPECT_EQ(v.speed, 0);
             EXPECT_FLOAT_EQ(v.dist, 50);
             EXPECT_TRUE(v.forward);
         }},
        {"end of a two-way road with no way on: turns back into the other lane",
         [] {
             RoadGraph g;
             const int from = g.node({0, 0, 0}), to = g.node({50, 0, 0});
             g.seg(from, to);
             return g;
         },
         [](SmallAIWorld& w) -> AIVehicle& {
             // In 0.2 s the car covers 3 m: 1 m to the end of the road and about 2 m back. As dist
             // starts again at the turn, it must come out below 3.
             AIVehicle& v = w.car(0, 49);
             v.speed = v.cruise = 15;
             return v;
         },
         0.2f,
         [](const AIVehicle& v, const SmallAIWorld&) {
             EXPECT_FALSE(v.deadEnd);
             EXPECT_FALSE(v.forward);
             EXPECT_NEAR(v.pos.y, 1.8f, 1e-3f) << "right of travel toward −x";
             EXPECT_LT(v.dist, 3);
         }},
        {"behind a slower car: holds back instead of closing in", laneRoad,
         [](SmallAIWorld& w) -> AIVehicle& {
             // The leader has to be made first, because the check finds it as vehicles[0].
             AIVehicle& leader = w.car(0, 120);
             leader.speed = leader.cruise = 5;
             AIVehicle& v = w.car(0, 100);
             v.speed = v.cruise = 15;
             return v;
         },
         10.0f,
         [](const AIVehicle& v, const SmallAIWorld& w) {
             const AIVehicle& leader = *w.world->vehicles[0];
             EXPECT_NEAR(v.speed, 5, 0.5f);
             // Two half-lengths of 2.3 m make 4.6 m between centres the point where the bumpers
             // would touch.
             EXPECT_GT(leader.dist - v.dist, 2 * 2.3f) << "no overlap";
             EXPECT_LT(leader.dist - v.dist, 14) << "closed in to within its stop distance";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SmallAIWorld w(c.roads());
        AIVehicle& v = c.place(w);
        // Rounded, not cut off, because a float quotient can fall just short of a whole number and
        // would lose a step.
        const int steps = int(std::lround(c.seconds / 0.1f));
        // All cars are stepped in each round, so a leader keeps moving while the car under test
        // follows it. The last two arguments are the grip used in bends and the acceleration in
        // m/s².
        for (int i = 0; i < steps; ++i)
            for (const auto& car : w.world->vehicles) w.world->stepLane(*car, 0.1f, false, nullptr, 0.6f, 2.0f);
        c.check(v, w);
    }
}

TEST(AILane, AdvanceCrossesAtMostEightSegmentEndsAStep) {
    RoadGraph g;
    int previous = g.node({0, 0, 0});
    for (int i = 1; i <= 20; ++i) {
        const int next = g.node({10.0f * float(i), 0, 0});
        g.seg(previous, next);
        previous = next;
    }
    SmallAIWorld w(g);
    AIVehicle& v = w.car(0, 0);
    v.advance(w.world->net, 1000, false, nullptr, w.world->rng);
    // Eight segments of 10 m use up 80 of the 1000 m. The remaining 920 m stay in dist, although
    // segment 8 is itself only 10 m long; the cap bounds the work done in one step.
    EXPECT_EQ(v.seg, 8);
    EXPECT_NEAR(v.dist, 920, 1e-3f);
}

// Where no road is open to it, a cop takes any segment the node lists, passing by entries that
// name no segment.
TEST(AILane, ACopWithNoWayOnTakesAnyListedSegmentButNoStrayIndex) {
    RoadGraph g;
    const int a = g.node({0, 0, 0}), b = g.node({100, 0, 0});
    const int road = g.seg(a, b);
    // Stray entries stand both before and after the one usable segment, below zero as well as past
    // the end, so neither the order nor the sign can hide a missing range check.
    for (const int stray : {-1, 99, std::numeric_limits<int>::max()}) g.nodes[size_t(b)]["segments"].push_back(stray);
    const int closed = g.seg(b, g.node({100, 100, 0}), RoadNet::noTraffic);  // closed to traffic and to cops
    g.nodes[size_t(b)]["segments"].push_back(-7);
    SmallAIWorld w(g);
    ASSERT_EQ(w.world->net.warnings.size(), 1u);
    for (const CarKind kind : {CarKind::cop, CarKind::traffic}) {
        AIVehicle& v = w.car(road, 90, true, kind);
        // From 90 m on a 100 m road, 20 m reach 10 m past the node. Both kinds end with dist 10,
        // the cop on the closed road and the traffic car on its way back, so the segment is what
        // tells them apart.
        v.advance(w.world->net, 20, kind == CarKind::cop, nullptr, w.world->rng);
        EXPECT_EQ(v.seg, kind == CarKind::cop ? closed : road) << "traffic turns back";
        EXPECT_NEAR(v.dist, 10, 1e-4f);
    }
}

TEST(AILane, LaneEndsPoseAndKnock) {
    RoadGraph g;
    // Both ends of the second road have no lane profile at all.
    const int from = g.node({0, 0, 0}), to = g.node({100, 0, 0});
    g.seg(from, to);
    const int from2 = g.node({0, 50, 0}, 99), to2 = g.node({100, 50, 0}, 99);
    g.seg(from2, to2);
    SmallAIWorld w(g);

    AIVehicle& lost = w.car(1, 30);
    // Without a lane profile the offset falls back to 2 m on the right of the axis, which puts the
    // car at 50 − 2 = 48.
    EXPECT_FLOAT_EQ(lost.latStart, 2.0f);
    EXPECT_FLOAT_EQ(lost.latEnd, 2.0f);
    EXPECT_NEAR(lost.pos.y, 48, 1e-4f);

    // A placement with dt 0 lands on the lane at once and leaves the steering alone.
    AIVehicle& v = w.car(0, 30);
    v.lat = -7;
    v.steer = 0.4f;
    v.pose(w.world->net, w.world->collision, 0);
    EXPECT_FLOAT_EQ(v.lat, 1.8f);
    EXPECT_FLOAT_EQ(v.steer, 0.4f);
    // With time passing the offset moves at 2.5 m/s at most.
    v.lat = -7;
    v.pose(w.world->net, w.world->collision, 0.1f);
    // In 0.1 s the offset may change by 0.25 m, from −7 to −6.75, so a car far from its lane
    // glides back instead of jumping.
    EXPECT_FLOAT_EQ(v.lat, -6.75f);

    // A knock falls to 15 % a second whatever the step.
    for (const float dt : {1 / 60.0f, 0.1f}) {
        SCOPED_TRACE(dt);
        v.knock = {4, 0};
        v.knockSpin = 0;
        const int steps = int(std::lround(1 / dt));
        for (int i = 0; i < steps; ++i) v.applyKnock(w.world->collision, dt);
        // 4 · 0.15 = 0.6 after one second, in 60 small steps or 10 large ones. The decay has to be
        // a power of the time step for both to agree; a fixed share per step would not.
        EXPECT_NEAR(v.knock.x, 0.6f, 1e-3f);
    }
}

}  // namespace
}  // namespace sorvanne::test

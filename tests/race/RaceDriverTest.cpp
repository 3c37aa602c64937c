/*
 * Checks how a computer race driver turns its car's speed, its progress along the route and the
 * cars around it into controls. Rig builds a straight road, a route, a car and a driver; a test
 * sets the driver's fields or the car's velocity directly, runs the driver, then reads the
 * returned controls and the driver's fields. The rig itself never steps the physics, so progress
 * is whatever the test passes in. The last test needs no rig and feeds PidHistory by hand.
 */
#include "race/RaceDriver.h"

#include "physics/FlatGround.h"
#include "physics/PhysicsMath.h"
#include "physics/TestSpecs.h"
#include "race/RaceData.h"
#include "race/RaceRoute.h"
#include "race/RaceWorld.h"
#include "support/RoadGraph.h"
#include "vehicle/Car.h"

#include <cmath>
#include <gtest/gtest.h>
#include <memory>

namespace sorvanne {
namespace race_driver_test {

constexpr float kDt = 1.0f / 60.0f;

// The road runs along +x from the origin, so a distance along it is simply x.
RoadNet longRoad() {
    test::RoadGraph g;
    const int from = g.node({0, 0, 0}), to = g.node({1000, 0, 0});
    g.seg(from, to);
    return g.build();
}

RaceMarker at(float x) {
    RaceMarker m;
    m.pos = {x, 0, 0};
    return m;
}

// A physics car at rest on the racing line of a straight 980 m route starting at x = 10, at
// route distance 90, with its driver.
struct Rig {
    // The car gets its specs, size and place before the driver is built from it, because the
    // driver's grips and top speed are already worked out when the constructor returns. The car's
    // x of 100 less the route start at 10 gives the default progress of 90.
    explicit Rig(float skill = 1, VehicleSpecs specs = test::testSpecs()) {
        car->specs = specs;
        car->bodyHalf = {2.25f, 0.9f, 0.65f};
        car->halfLength = 2.25f;
        car->halfWidth = 0.9f;
        car->place({100, -1.8f, 0}, 0, ground, 1);
        driver = std::make_unique<RaceDriver>(*car, route, skill, RaceCatchUpParams{}, 0, false, nullptr, 0);
    }
    DriverInput drive(float progress = 90, const std::vector<RaceDriver::Other>& others = {}, bool stop = false,
                      bool staging = false) {
        return driver->drive(kDt, progress, 0, others, stop, staging);
    }

    // Members are built from top to bottom and route reads net, so net must stay above it. The
    // driver comes last and is destroyed first, before the car and route it was given.
    RoadNet net = longRoad();
    RaceRoute route{net, RaceBarrierLines({}), at(10), {at(990)}, 1};
    FlatGround ground;
    std::unique_ptr<Car> car = std::make_unique<Car>();
    std::unique_ptr<RaceDriver> driver;
};

TEST(RaceDriver, OnAStraightTheBendsAllowTheTopSpeedShareOfTheSkill) {
    struct Case {
        float skill;
        float aero;  // 0: no downforce, so no grip gain with speed
        float share;
    };
    // Skill 0 gets 0.85 of the share of skill 1: 0.9 × 0.85 = 0.765. Without downforce the whole
    // top speed is planned.
    for (const Case c : {Case{1, 0.01f, 0.9f}, Case{0, 0.01f, 0.765f}, Case{1, 0, 1}}) {
        VehicleSpecs specs = test::testSpecs();
        specs.chassis.AERO_COEFFICIENT = c.aero;
        Rig rig(c.skill, specs);
        RaceDriver& d = *rig.driver;
        EXPECT_TRUE(d.car.vehicle->susp.aiDriver);
        EXPECT_EQ(d.topSpeed, std::max(d.car.vehicle->engine.maxSpeedometer(), 20.0f));
        EXPECT_EQ(d.endGrip > d.startGrip, c.aero > 0);
        EXPECT_TRUE(d.hasNOS);
        rig.drive();
        EXPECT_NEAR(d.potentialSpeed, c.share * d.topSpeed, 1e-3f) << c.skill << " " << c.aero;
        // From rest the planned speed grows by at most the acceleration it can make in a frame.
        EXPECT_GT(d.speedLimit, 0);
        // 9 m/s² over 1/60 s is 0.15 m/s; the extra 1e-6 only absorbs rounding.
        EXPECT_LE(d.speedLimit, 9 * kDt + 1e-6f);
    }
}

TEST(RaceDriver, StagingHoldsGasAndHandBrakeAndStopBrakesAtOnce) {
    struct Case {
        bool stop, staging;
        float gas, brake, handBrake;
    };
    // The third case sets both flags and expects the staging controls, so staging outranks stop.
    for (const Case c : {Case{false, true, 0.8f, 0, 1}, Case{true, false, 0, 1, 0}, Case{true, true, 0.8f, 0, 1}}) {
        Rig rig;
        const DriverInput in = rig.drive(90, {}, c.stop, c.staging);
        EXPECT_EQ(in.gas, c.gas) << c.stop << c.staging;
        EXPECT_EQ(in.brake, c.brake) << c.stop << c.staging;
        EXPECT_EQ(in.handBrake, c.handBrake) << c.stop << c.staging;
        EXPECT_FALSE(in.nos || in.shiftUp || in.shiftDown || in.lookBack);
    }
    // Nothing held: it brakes until the planned speed passes 0.5 m/s, then pulls away.
    Rig idle;
    EXPECT_EQ(idle.drive().brake, 1);
    // At no more than 0.15 m/s a frame the plan can reach only 0.45 m/s in three frames, so it
    // passes 0.5 in the fourth at the earliest; 20 frames leave ample room.
    for (int i = 0; i < 20; ++i) idle.drive();
    EXPECT_GT(idle.drive().gas, 0);
}

TEST(RaceDriver, RollingBackBrakesWithoutSteeringAndNitrousNeedsSomeLeft) {
    struct Case {
        float speed, nitrousLeft;
        float brake;
        bool nos;
    };
    // At 15 m/s on a long pull, well below the planned speed, after 5 s without nitrous.
    for (const Case c : {Case{-5, 1, 1, false}, Case{15, 1, 0, true}, Case{15, 0, 0, false}}) {
        Rig rig;
        PVehicle& v = *rig.car->vehicle;
        // The body's forward axis is its local +z, so a negative speed makes the car roll
        // backwards whatever way it faces.
        v.rb.linearVel = rotate(v.rb.orientation, {0, 0, 1}) * c.speed;
        v.engine.nosCapacity = c.nitrousLeft;
        RaceDriver& d = *rig.driver;
        // Kept equal to the body's speed, so that the driver's memory of the last frame agrees
        // with the car.
        d.lastSpeed = c.speed;
        d.speedLimit = 40;
        d.nosTimer = -5;
        // Keep 3 m left of the line, so that steering is wanted.
        d.laneOffset = d.lateral = -3;
        const DriverInput in = rig.drive();
        EXPECT_EQ(in.brake, c.brake) << c.speed;
        EXPECT_EQ(in.nos, c.nos) << c.speed << " " << c.nitrousLeft;
        // Adding both sides keeps the check independent of which way the driver steers; rolling
        // back must leave both at zero.
        EXPECT_EQ(in.steerLeft + in.steerRight > 0, c.speed > 0) << c.speed;
    }
}

TEST(RaceDriver, TheStuckWatchRunsWithoutThreeMetresOfNewProgress) {
    Rig rig;
    RaceDriver& d = *rig.driver;
    auto driveFor = [&](float seconds, auto progressAt) {
        // 3.9 s gives 234 frames and 0.2 s gives 12, together 4.1 s, just over the 4 s mark. The
        // index passed to progressAt starts again from 0 in each call.
        for (int i = 0; i < int(seconds * 60); ++i) rig.drive(progressAt(i));
    };
    driveFor(3.9f, [](int) { return 90.0f; });
    EXPECT_LT(d.stuckTime, 4);
    // Backwards and forwards over the same 3 m is no progress.
    driveFor(0.2f, [](int i) { return i % 2 ? 92.9f : 88.0f; });
    EXPECT_GT(d.stuckTime, 4) << "the session resets the car now";
    // 3.5 m past 90 is enough, whereas the 92.9 above was only 2.9 m past it. This progress then
    // becomes the mark for later frames.
    rig.drive(93.5f);
    EXPECT_EQ(d.stuckTime, 0);
    EXPECT_EQ(d.lastProgress, 93.5f);
    driveFor(1, [](int) { return 93.5f; });
    rig.drive(93.5f, {}, false, true);
    EXPECT_EQ(d.stuckTime, 0) << "staging is never stuck";
}

TEST(RaceDriver, ACarAheadIsSteeredAroundOnlyWhenClose) {
    struct Case {
        float ahead;
        bool avoided;
    };
    // Both at rest: closing 0, so only a car within 8 m is in the way.
    for (const Case c : {Case{12, false}, Case{6, true}}) {
        Rig rig;
        const glm::vec3 other = rig.car->position + glm::vec3(c.ahead, 0, 0);
        rig.drive(90, {{other, glm::vec3(0), 0.9f}});
        // Avoiding sets the timer to one second; otherwise it has run down from 0 by one frame.
        // The lateral check below expects a shift of 3 m/s, 0.05 m in this frame, with left
        // negative.
        EXPECT_EQ(rig.driver->avoidTimer, c.avoided ? 1.0f : -kDt) << c.ahead;
        // The escape with more room is to the left: 5.4 m of road there against 1.8 m.
        EXPECT_NEAR(rig.driver->lateral, c.avoided ? -3 * kDt : 0, 1e-4f) << c.ahead;
    }
}

TEST(RaceDriver, CatchUpFollowsThePlayersLeadScaledByTheBaseSkill) {
    struct Case {
        float baseSkill, playerProgress;
        bool speedtrap, enabled;
        float glue;
    };
    const Case cases[] = {
        {0, 1500, false, true, 0.2f * 0.33f},  // the player leads by the spread or more
        {1, 1500, false, true, 0.2f},
        {1, 1500, true, true, 0.1f},
        {1, 0, false, true, -0.2f * 0.66f},  // the driver leads by 1000 m
        {1, 1500, false, false, 0},
    };
    for (const Case& c : cases) {
        Rig rig(c.baseSkill);
        RaceDriver& d = *rig.driver;
        d.catchUp.enabled = c.enabled;
        // Starts from a value that no case expects, so a step that left it alone would fail, also
        // when catch-up is disabled.
        d.glueSkill = 0.5f;
        // The driver is at 500 when the player is at 1500, and at 1000 when the player is at 0, so
        // the gap is 1000 m either way and only its sign changes.
        d.catchUpStep(1.5f, c.playerProgress, c.playerProgress == 0 ? 1000 : 500, 2000, c.speedtrap);
        EXPECT_NEAR(d.glueSkill, c.glue, 1e-5f) << c.baseSkill << " " << c.playerProgress << " " << c.speedtrap;
    }
}

TEST(RaceDriver, AtAnAbsurdSpeedTheBendsAheadAreStillLookedOverInOneFrame) {
    // 1000 mph, then speeds whose braking distance no float step of 8 m could walk.
    for (const float speed : {447.0f, 1e6f, 1e19f, 3e38f}) {
        // At 10 m/s², stopping from 1e6 m/s takes 5e10 m, where neighbouring floats lie 4096 m
        // apart and adding 8 changes nothing. The square of 1e19 still fits a float, that of 3e38
        // overflows to infinity.
        Rig rig;
        PVehicle& v = *rig.car->vehicle;
        v.rb.linearVel = rotate(v.rb.orientation, {0, 0, 1}) * speed;
        const DriverInput in = rig.drive();
        // A comparison with NaN is false, so this also fails if the overflow turns the planned
        // speed into NaN.
        EXPECT_LE(rig.driver->potentialSpeed, rig.driver->topSpeed) << speed;
        EXPECT_EQ(in.brake, 1) << speed;
        EXPECT_EQ(in.gas, 0) << speed;
    }
}

TEST(RaceDriver, ARecordWithoutMassStillGivesFiniteGripsAndControls) {
    for (const float mass : {0.0f, -5.0f}) {
        VehicleSpecs specs = test::testSpecs();
        specs.mass = mass;
        const auto [low, high] = RaceDriver::grips(specs, 60);
        EXPECT_TRUE(std::isfinite(low) && std::isfinite(high)) << mass;
        EXPECT_EQ(RaceDriver::massOf(specs), 1);

        Rig rig;
        rig.car->vehicle->specs.mass = mass;
        // The driver was built with a valid mass, so its grips have to be worked out again after
        // the mass is changed.
        rig.driver->computePotentials(nullptr, 0);
        EXPECT_TRUE(std::isfinite(rig.driver->endGrip));
        const DriverInput in = rig.drive();
        EXPECT_TRUE(std::isfinite(in.gas) && std::isfinite(in.steerLeft) && std::isfinite(in.steerRight));
    }
}

TEST(PidHistory, KeepsItsWindowAndAnswersIntegralAndDerivative) {
    PidHistory h{4, 2, {}, {}};
    EXPECT_EQ(h.integral(), 0);
    h.record(1, 0);
    EXPECT_EQ(h.dts.back(), 0.0001f) << "a step of no time counts as 0.1 ms";
    EXPECT_EQ(h.derivative(), 0) << "one sample has no slope";
    // With the first sample that makes six, one more than the five kept, so the 1 drops out. The
    // integral then takes the newest four, 19 × 0.5 = 9.5, and the slope goes back two steps from
    // 7 to 4 over 1 s.
    for (const float e : {2.0f, 3.0f, 4.0f, 5.0f, 7.0f}) h.record(e, 0.5f);
    EXPECT_EQ(h.errs, (std::vector<float>{2, 3, 4, 5, 7})) << "max(nI, nD) + 1 samples are kept";
    EXPECT_FLOAT_EQ(h.integral(), (3 + 4 + 5 + 7) * 0.5f);
    EXPECT_FLOAT_EQ(h.derivative(), (7 - 4) / 1.0f);

    // Both windows are longer than the history: the integral is 2 × 1 + 6 × 1, and the slope is (6
    // − 2) over the one step between the samples.
    PidHistory few{10, 5, {}, {}};
    few.record(2, 1);
    few.record(6, 1);
    EXPECT_FLOAT_EQ(few.integral(), 8);
    EXPECT_FLOAT_EQ(few.derivative(), 4) << "spans the samples there are";
}

}  // namespace race_driver_test
}  // namespace sorvanne

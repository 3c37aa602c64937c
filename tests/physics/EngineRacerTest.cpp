/*
 * Checks the engine, gearbox, clutch, nitrous and speed limiter against numbers worked out by hand
 * from one set of test specs. Gears are indexes: 0 is reverse, 1 neutral and 2 the first forward
 * gear, up to 5 here. Torque, shift points and gear guesses are tested on their own from the
 * specs. The later tests set the engine's state directly and then run one operation or one
 * simulation step, since the outcome depends on the gear, clutch and throttle left by earlier
 * calls.
 */
#include "TestSpecs.h"
#include "physics/EngineRacer.h"
#include "physics/PhysicsMath.h"
#include "physics/SuspensionRacer.h"

#include <gtest/gtest.h>

namespace sorvanne {
namespace {

using test::testSpecs;

TEST(EngineRacer, TorqueCurve) {
    const VehicleSpecs::Engine e = testSpecs().engine;  // 200, 300, 200 lb·ft at 1000, 4000, 7000; red line 6500
    // Between two points the curve is linear: 6500 is 2500 / 3000 of the way from 300 down to 200,
    // which gives 216.67. Engine speeds outside idle and the red line are held to those limits, so
    // 9000 reads the same as 6500.
    const struct {
        float rpm, torque;
    } cases[] = {{1000, 200}, {2500, 250}, {4000, 300}, {6500, 216.6667f}, {9000, 216.6667f}, {500, 200}};
    for (const auto& c : cases) EXPECT_NEAR(EngineRacer::torque(e, c.rpm), c.torque, 1e-3f) << c.rpm;

    VehicleSpecs::Engine one = e;
    one.TORQUE = {250};
    // A single point leaves nothing to interpolate between, and the result is 0 rather than that
    // point's torque.
    EXPECT_EQ(EngineRacer::torque(one, 3000), 0);
}

TEST(EngineRacer, ResetState) {
    EngineRacer engine(testSpecs());
    // Every field is moved off its starting value first, so that the checks below can tell a reset
    // field from an untouched one.
    engine.gear = 4;
    engine.rpm = 5000;
    engine.angularVelocity = 500;
    engine.nosCapacity = 0.3f;
    engine.clutch.state = Clutch::State::disengaged;
    engine.reset();
    EXPECT_EQ(engine.gear, 2);
    EXPECT_EQ(engine.rpm, 1000);
    // 9.549295 is 60 / 2π, the factor between rpm and radians per second.
    EXPECT_EQ(engine.angularVelocity, 1000 / 9.549295f);
    EXPECT_EQ(engine.clutch.state, Clutch::State::engaged);
    EXPECT_EQ(engine.shiftUpRPM[5], 6500);  // the top gear's up point is the red line
    EXPECT_EQ(engine.nosCapacity, 0.3f);    // not refilled
    EXPECT_EQ(EngineRacer(testSpecs()).nosCapacity, 1);
}

TEST(EngineRacer, ShiftPointsWithoutACrossing) {
    // The flat test curve never makes the next gear stronger: every up point is red line − 100.
    const EngineRacer engine(testSpecs());
    for (int g = 2; g <= 4; ++g) EXPECT_EQ(engine.shiftUpRPM[g], 6400) << g;
    // A down point is the lower gear's up point carried over by the two ratios, that is, the
    // engine speed just after the upshift: leaving first at 6400 lands second at 6400 · 2 / 3 =
    // 4266.7.
    EXPECT_NEAR(engine.shiftDownRPM[3], 6400 * 2.0f / 3, 1e-3f);
    EXPECT_NEAR(engine.shiftDownRPM[4], 6400 * 0.75f, 1e-3f);
    EXPECT_NEAR(engine.shiftDownRPM[5], 6400 / 1.5f, 1e-3f);
    EXPECT_EQ(engine.peakTorqueRPM, 4000);
    // 1.3558 converts lb·ft to N·m: the curve is given in the former and the peak is kept in the
    // latter.
    EXPECT_FLOAT_EQ(engine.peakTorque, 300 * 1.3558f);

    EXPECT_EQ(engine.shiftPoint(3, 4), engine.shiftUpRPM[3]);
    EXPECT_EQ(engine.shiftPoint(4, 3), engine.shiftDownRPM[4]);
    // There is no shift point between a gear and itself, nor for any change that involves reverse
    // or neutral.
    EXPECT_EQ(engine.shiftPoint(2, 2), 0);
    EXPECT_EQ(engine.shiftPoint(0, 3), 0);
    EXPECT_EQ(engine.shiftPoint(3, 1), 0);
}

TEST(EngineRacer, ShiftPointAtTheTorqueCrossing) {
    // Flat 300 to 4000 rpm, then falling by 0.09 per rpm: second gear (2 against 3) gives more wheel
    // torque once first drops below 200, past 5111 rpm; the scan from 3750 in steps of 50 finds 5150.
    VehicleSpecs specs = testSpecs();
    specs.engine.TORQUE = {300, 300, 30};
    const EngineRacer engine(specs);
    // At 5100 rpm first still wins, 3 · 201 = 603 against 2 · 300 = 600; at 5150 it gives 3 ·
    // 196.5 = 589.5 and loses.
    EXPECT_EQ(engine.shiftUpRPM[2], 5150);
    EXPECT_NEAR(engine.shiftDownRPM[3], 5150 * 2.0f / 3, 1e-3f);
}

TEST(EngineRacer, GearGuess) {
    const EngineRacer engine(testSpecs());
    // Idle plus the wheels' share of the remaining 5500 rpm: with ratio 3 · 4 = 12 and a 0.3286 m
    // tyre, 1000 + 10 · 12 · 9.549295 / 0.3286 · 5500 / 6500 = 3950.76.
    EXPECT_NEAR(engine.guessRPM(10, 2), 3950.76f, 0.05f);
    EXPECT_NEAR(engine.guessRPM(20, 3), 4934.35f, 0.05f);
    EXPECT_EQ(engine.guessRPM(40, 2), 6500);  // held at the red line
    EXPECT_NEAR(engine.guessRPM(10, 9), 1000, 1e-3f);  // no such gear: ratio 0

    const struct {
        float speed;
        int gear;
    } cases[] = {{-1, 0}, {0, 2}, {10, 2}, {18, 2}, {18.5f, 3}, {25, 3}, {35, 4}, {50, 5}};
    // 18 and 18.5 m/s lie on either side of first gear's up point of 6400: first would turn about
    // 6311 rpm at the one and 6459 at the other.
    for (const auto& c : cases) EXPECT_EQ(engine.guessGear(c.speed), c.gear) << c.speed;

    VehicleSpecs three = testSpecs();
    // Only reverse, neutral and one forward gear, so there is no higher gear to guess at any
    // speed.
    three.transmission.GEAR_RATIO = {3, 0, 1};
    const EngineRacer single(three);
    for (float speed : {0.0f, 30.0f, 90.0f}) EXPECT_EQ(single.guessGear(speed), 2);
}

TEST(EngineRacer, SpeedometerAndLimiterCap) {
    VehicleSpecs specs = testSpecs();
    // 6500 · 5500 / (4 · 5500) / 9.549295 · 0.3286 m in top gear.
    EXPECT_NEAR(EngineRacer(specs).maxSpeedometer(), 1625 / 9.549295f * 0.3286f, 1e-3f);
    // The limiter starts at 100 mph, which is 44.703 m/s. Unlimited, top gear would read about
    // 55.9 m/s at the red line, so the cap decides both results below.
    specs.engine.SPEED_LIMITER = {100, 10};
    const EngineRacer limited(specs);
    EXPECT_NEAR(limited.maxSpeedometer(), 44.703f, 1e-4f);
    EXPECT_NEAR(limited.speedometer(6500, 5), 44.703f, 1e-4f);
}

TEST(EngineRacer, GearChangesAndShiftRequests) {
    EngineRacer engine(testSpecs());
    engine.gear = 3;
    ASSERT_TRUE(engine.doGearChange(4));
    EXPECT_FLOAT_EQ(engine.gearShiftTimer, 0.1f * 1.5f);
    EXPECT_EQ(engine.clutch.state, Clutch::State::disengaged);
    engine.gear = 5;
    // Accepted although the timer of the change before is still running: doGearChange() does not
    // wait for it, whereas shift() further down does.
    ASSERT_TRUE(engine.doGearChange(4));
    EXPECT_FLOAT_EQ(engine.gearShiftTimer, 0.1f * 1.5f * 0.25f);  // a downshift takes a quarter
    EXPECT_FALSE(engine.doGearChange(4));
    EXPECT_FALSE(engine.doGearChange(6));

    engine.reset();
    engine.gear = 0;
    engine.shift(+1);
    EXPECT_EQ(engine.gear, 0);  // ignored in reverse

    engine.reset();
    // The automatic box's own target is below the current gear, so a request to go up is refused.
    engine.shiftPotential = 1;  // wants to go down
    engine.shift(+1);
    EXPECT_EQ(engine.gear, 2);
    engine.shiftPotential = 0;
    engine.shift(-1);
    EXPECT_EQ(engine.gear, 2);  // the automatic box never picks neutral
    engine.shift(+1);
    EXPECT_EQ(engine.gear, 3);
    EXPECT_EQ(engine.sportShifting, 1.25f);
    engine.shift(+1);
    EXPECT_EQ(engine.gear, 3);  // not while the shift runs

    engine.reset();
    // In manual mode the same request that was refused above does reach neutral.
    engine.automatic = false;
    engine.shift(-1);
    EXPECT_EQ(engine.gear, 1);
}

TEST(EngineRacer, Nitrous) {
    const struct {
        float mph;
        float engagedBefore;
        bool requested;
        float throttle;
        bool fires;
    } cases[] = {
        {4, 0, true, 1, false},  {4, 1, true, 1, false},  // never below 5 mph
        {7, 0, true, 1, false},  {7, 1, true, 1, true},   // between 5 and 10 only once engaged
        {12, 0, true, 1, true},  {12, 0, true, 0, false}, {12, 0, false, 1, false},
    };
    for (const auto& c : cases) {
        EngineRacer engine(testSpecs());
        engine.throttle = c.throttle;
        engine.nosEngaged = c.engagedBefore;
        const float factor = engine.doNos(kPhysicsStep, c.requested, c.mph / 2.23699f);
        EXPECT_EQ(factor, c.fires ? 1.5f : 1.0f) << c.mph;
        // Firing for one step uses step / 10 of the capacity, so a full supply lasts 10 s. Where
        // it does not fire, it stays at exactly 1, as it is already full.
        EXPECT_EQ(engine.nosCapacity, c.fires ? 1 - kPhysicsStep / 10 : 1.0f) << c.mph;
    }

    // After firing it fades over NOS_DISENGAGE, then recharges by speed: 30 s at 60 mph.
    EngineRacer engine(testSpecs());
    engine.nosCapacity = 0.5f;
    engine.nosEngaged = 1;
    // While the effect is still fading, nothing is recharged; that is why nosEngaged is set to 0
    // before the second call.
    engine.doNos(kPhysicsStep, false, 60 / 2.23699f);
    EXPECT_FLOAT_EQ(engine.nosEngaged, 1 - kPhysicsStep / 0.5f);
    EXPECT_EQ(engine.nosCapacity, 0.5f);
    engine.nosEngaged = 0;
    engine.doNos(kPhysicsStep, false, 60 / 2.23699f);
    EXPECT_NEAR(engine.nosCapacity, 0.5f + kPhysicsStep / 30, 1e-6f);
}

TEST(EngineRacer, Clutch) {
    Clutch clutch;
    EXPECT_EQ(clutch.update(kPhysicsStep), 1);
    clutch.state = Clutch::State::disengaged;
    EXPECT_EQ(clutch.update(kPhysicsStep), 0.25f);
    clutch.engage(0.25f);
    // The grip climbs from 0.25 to 1 as the time runs out. After 0.05 of 0.25 s, 0.8 of the time
    // is left: 1 - 0.75 · 0.8 = 0.4. A further 0.1 s leaves 0.4 of it, giving 0.7.
    EXPECT_NEAR(clutch.update(0.05f), 1 - 0.75f * 0.8f, 1e-6f);
    EXPECT_NEAR(clutch.update(0.1f), 1 - 0.75f * 0.4f, 1e-6f);
    EXPECT_EQ(clutch.update(0.2f), 1);  // ran out: engaged
    EXPECT_EQ(clutch.state, Clutch::State::engaged);
}

TEST(EngineRacer, ClutchAtLaunchAndAboveFirst) {
    const VehicleSpecs specs = testSpecs();
    EngineRacer engine(specs);
    SuspensionRacer susp(specs, {0.8f, 0.6f, 2.2f});
    // No suspension step runs here, so the contact with the ground is set by hand.
    for (Tire& t : susp.tires) t.compression = 0.03f;
    susp.numWheelsOnGround = 4;

    engine.simulate(kPhysicsStep, Controls{}, susp, 0);  // idling in first: the clutch opens
    EXPECT_EQ(engine.clutch.state, Clutch::State::disengaged);
    EXPECT_EQ(engine.driveTorque, 0);
    Controls gas;
    gas.gas = 1;
    engine.simulate(kPhysicsStep, gas, susp, 0);
    EXPECT_EQ(engine.clutch.state, Clutch::State::engaging);
    // First gear closes the clutch in 0.05 s for a quick launch; the gears above take 0.25 s, as
    // checked below.
    EXPECT_EQ(engine.clutch.engageTime, 0.05f);

    engine.reset();
    engine.gear = 3;
    engine.clutch.state = Clutch::State::disengaged;
    engine.simulate(kPhysicsStep, gas, susp, 0);
    EXPECT_EQ(engine.clutch.engageTime, 0.25f);
}

TEST(EngineRacer, SpeedLimiterCutsTheThrottle) {
    VehicleSpecs specs = testSpecs();
    specs.engine.SPEED_LIMITER = {100, 10};
    EngineRacer engine(specs);
    SuspensionRacer susp(specs, {0.8f, 0.6f, 2.2f});

    // Top gear (ratio 1 · 4) at an engine speed meaning 105 mph: half way through the 10 mph band.
    engine.gear = 5;
    const float speed = 105 * 0.44703f, R = 0.3286f;
    // The speedometer's formula turned round, giving about 5617 rpm, which is below the red line;
    // the throttle is therefore cut by the limiter and not by engine speed.
    const float rpm = 1000 + speed * 4 * 5500 * 9.549295f / (R * 6500);
    engine.transmissionVelocity = rpm / 9.549296f;
    // Engine and transmission start at the same speed, so that the step begins without slip
    // between them.
    engine.angularVelocity = engine.transmissionVelocity;
    Controls gas;
    gas.gas = 1;
    engine.simulate(kPhysicsStep, gas, susp, speed);
    EXPECT_NEAR(engine.throttle, 0.5f, 2e-3f);

    // The throttle falls in a straight line over the 10 mph band: at 108 mph, 1 - 8 / 10 = 0.2.
    // Past 110 it stays at 0 and does not go negative.
    const struct {
        float mph, throttle;
    } cases[] = {{95, 1}, {100, 1}, {108, 0.2f}, {110, 0}, {130, 0}};
    for (const auto& c : cases) {
        // doECU() lowers the throttle in place, so it has to be opened again for each case.
        engine.throttle = 1;
        engine.doECU(c.mph * 0.44703f);
        EXPECT_NEAR(engine.throttle, c.throttle, 1e-4f) << c.mph;
    }
    engine.gear = 1;
    engine.throttle = 1;
    engine.doECU(130 * 0.44703f);
    EXPECT_EQ(engine.throttle, 1);  // only in a forward gear
}

TEST(EngineRacer, FreeRevvingInNeutral) {
    EngineRacer engine(testSpecs());
    SuspensionRacer susp(testSpecs(), {0.8f, 0.6f, 2.2f});
    // The automatic box does not stay in neutral, so the test needs manual mode.
    engine.automatic = false;
    engine.gear = 1;
    Controls gas;
    gas.gas = 1;
    engine.simulate(kPhysicsStep, gas, susp, 0);
    // Full torque at idle (200 lb·ft) over the neutral inertia (10 · 0.025 + 0.25) · 0.35.
    const float acceleration = 200 * 1.3558f / 0.175f;
    EXPECT_NEAR(engine.angularAcceleration, acceleration, 0.05f);
    EXPECT_NEAR(engine.angularVelocity, 1000 / 9.549295f + kPhysicsStep * acceleration, 1e-3f);
    // The rpm reading is smoothed: it keeps 45 % of its old value and takes 55 % from the new
    // angular velocity, so it trails the engine's true speed.
    EXPECT_NEAR(engine.rpm, 0.45f * 1000 + 0.55f * engine.angularVelocity * 9.549296f, 0.01f);
    EXPECT_EQ(engine.driveTorque, 0);
    EXPECT_EQ(engine.clutch.state, Clutch::State::disengaged);
}

}  // namespace
}  // namespace sorvanne

/*
 * Checks what happens to a racer's controls between input and car, and how overlapping cars are
 * separated. Most tests put a session into a phase, pass a set of controls through one frame of
 * the session's filter and compare what comes out; the driver creation, the automatic gearbox and
 * the contact solver are called directly. The filter changes the controls and the reset flag in
 * place, and its outcome depends on the phase, the autopilot switch and the racer's own flags.
 * Those must therefore be set before the call.
 */
#include "RaceSessionFixture.h"

#include "physics/PhysicsMath.h"
#include "race/RaceDriver.h"

#include <cmath>
#include <gtest/gtest.h>

namespace sorvanne {
namespace race_input_filter_test {

using test::RaceTrackRig;
using Phase = RaceSession::Phase;

// Fills most controls with non-default values, so a rule that drops or changes one of them shows
// up when whole inputs are compared. The analogue values differ from each other, which also
// exposes a mix-up between them.
DriverInput everything() {
    DriverInput in;
    in.gas = 1;
    in.brake = 0.2f;
    in.steerLeft = 0.7f;
    in.handBrake = 0.5f;
    in.nos = in.shiftUp = in.lookBack = true;
    return in;
}

// Runs one frame of the filter for `racer`.
DriverInput filtered(RaceTrackRig& rig, RaceRacer& racer, DriverInput in, bool reset = false) {
    rig.session->filter(racer, in, reset, 1.0f / 60);
    EXPECT_FALSE(reset) << "a reset request is always consumed";
    return in;
}

TEST(RaceInputFilter, TheCountdownHoldsTheCarOnTheHandBrakeButLetsThePlayerRev) {
    RaceTrackRig rig(test::straightSprint());
    RaceRacer& player = rig.add(0);
    rig.session->phase = Phase::countdown;
    DriverInput expected = everything();
    // The hold replaces the foot brake and steering, forces the hand brake from 0.5 to 1 and bars
    // nitrous. Gas, shifting and looking back stay as the player gave them.
    expected.brake = expected.steerLeft = 0;
    expected.handBrake = 1;
    expected.nos = false;
    EXPECT_EQ(filtered(rig, player, everything()), expected);
    DriverInput right;
    right.steerRight = 1;
    EXPECT_EQ(filtered(rig, player, right).steerRight, 0);

    // Under autopilot the driver stages, and the hold still applies.
    RaceRacer& driven = rig.add(0, std::nullopt, true);
    rig.session->autopilot = true;
    const DriverInput staged = filtered(rig, driven, {});
    EXPECT_GT(staged.gas, 0);
    EXPECT_EQ(staged.handBrake, 1);
}

TEST(RaceInputFilter, AfterTheFinishARacerOutOfTheRaceCoastsWithAtLeastALittleBrake) {
    struct Case {
        const char* what;
        Phase phase;
        bool finished, knockedOut, dnf;
        float brakeIn;
        bool coasts;
        float brake;
    };
    const Case cases[] = {
        {"finished", Phase::finishing, true, false, false, 0.2f, true, 0.4f},
        {"finished, braking hard", Phase::results, true, false, false, 0.9f, true, 0.9f},
        {"knocked out", Phase::done, false, true, false, 0, true, 0.4f},
        {"disqualified", Phase::finishing, false, false, true, 0, true, 0.4f},
        {"still racing", Phase::finishing, false, false, false, 0.2f, false, 0.2f},
        {"finished while the race runs", Phase::racing, true, false, false, 0.2f, false, 0.2f},
    };
    for (const Case& c : cases) {
        RaceTrackRig rig(test::straightSprint());
        RaceRacer& player = rig.add(0);
        rig.session->phase = c.phase;
        player.finished = c.finished;
        player.knockedOut = c.knockedOut;
        player.dnf = c.dnf;
        DriverInput in = everything();
        in.brake = c.brakeIn;
        const DriverInput out = filtered(rig, player, in);
        EXPECT_EQ(out.gas, c.coasts ? 0 : 1) << c.what;
        EXPECT_EQ(out.nos, !c.coasts) << c.what;
        EXPECT_EQ(out.brake, c.brake) << c.what;
        EXPECT_EQ(out.steerLeft, 0.7f) << "steering stays: " << c.what;
    }

    // Even when the autopilot drives.
    RaceTrackRig rig(test::straightSprint());
    RaceRacer& player = rig.add(100, 0, true);
    player.finished = true;
    rig.session->phase = Phase::finishing;
    rig.session->autopilot = true;
    const DriverInput out = filtered(rig, player, everything());
    EXPECT_EQ(out.gas, 0);
    // At least, not exactly: the autopilot may ask for more brake than the coasting minimum.
    EXPECT_GE(out.brake, 0.4f);
    EXPECT_FALSE(out.nos);
}

TEST(RaceInputFilter, ABlownEngineCutsOnlyTheMainPlayersThrottle) {
    RaceTrackRig rig(test::straightSprint());
    // The second human is added first, so the main player is recognised by human index and not by
    // place in the list.
    RaceRacer& second = rig.add(0, 1);
    RaceRacer& player = rig.add(0, 0);
    rig.session->phase = Phase::racing;
    rig.session->engineBlown = true;
    const DriverInput cut = filtered(rig, player, everything());
    EXPECT_EQ(cut.gas, 0);
    EXPECT_FALSE(cut.nos);
    EXPECT_EQ(cut.brake, 0.2f);
    EXPECT_EQ(filtered(rig, second, everything()), everything());
}

// The order inside one frame matters: the reset puts the car back on the route, then the
// autopilot's driver is created and its controls replace the player's. The reset must be counted
// and logged even though the player's own input is thrown away.
TEST(RaceInputFilter, AResetRequestIsServedBeforeTheAutopilotDrives) {
    RaceTrackRig rig(test::straightSprint());
    RaceRacer& player = rig.add(200, 0, true);
    rig.session->phase = Phase::racing;
    rig.session->autopilot = true;
    const DriverInput out = filtered(rig, player, everything(), true);
    EXPECT_EQ(player.resets, 1);
    ASSERT_TRUE(player.autoDriver);
    // A fresh driver at rest brakes first; only the player's shift flags survive outside drag races.
    EXPECT_EQ(out.gas, 0);
    EXPECT_EQ(out.brake, 1);
    EXPECT_TRUE(out.shiftUp);
    EXPECT_FALSE(out.lookBack || out.nos);
    EXPECT_EQ(rig.takeLines(), (std::vector<std::string>{"  reinicio del jugador en la ruta (200 m)"}));

    // Without autopilot the controls pass untouched.
    rig.session->autopilot = false;
    // The racer still owns the driver made above, so the session's switch decides who drives, not
    // the driver's existence.
    EXPECT_EQ(filtered(rig, player, everything()), everything());
}

TEST(RaceInputFilter, TheAutopilotDriverIsMadeOnceWithCatchUpOff) {
    RaceEvent event = test::straightSprint();
    event.kind = RaceEvent::Kind::drag;
    RaceTrackRig rig(event);
    RaceRacer& second = rig.add(100, 1, true);
    RaceRacer& player = rig.add(100, 0, true);
    // Both humans start 2.5 m off the centre line, so the zero offset of the main player's driver
    // is a choice and not an inherited value.
    second.lateral = player.lateral = 2.5f;
    RaceDriver& made = rig.session->makeAutoDriver(player);
    // The same address twice: a second call returns the existing driver, so whatever it has built
    // up is kept.
    EXPECT_EQ(&rig.session->makeAutoDriver(player), &made);
    EXPECT_EQ(made.laneOffset, 0);
    EXPECT_EQ(made.lateral, 0);
    EXPECT_EQ(made.baseSkill, 0.75f);
    EXPECT_EQ(made.glueSkill, 0);
    EXPECT_TRUE(made.isDrag);
    EXPECT_FALSE(made.catchUp.enabled);
    EXPECT_EQ(made.catchUp.skill, 0.2f);
    EXPECT_EQ(made.catchUp.spread, 1000);
    EXPECT_TRUE(player.car->vehicle->susp.aiDriver);
    EXPECT_EQ(rig.session->makeAutoDriver(second).laneOffset, 2.5f) << "another human keeps its place";
}

TEST(RaceInputFilter, AutoShiftGoesUpFiftyRpmBeforeTheShiftPointInForwardGearsBelowTheTop) {
    RaceTrackRig rig(test::straightSprint());
    RaceRacer& player = rig.add(0, 0, true);
    EngineRacer& engine = player.car->vehicle->engine;
    // The table below relies on this size: with six ratios, index 5 is the top gear, and indices 0
    // and 1 lie below the forward gears.
    ASSERT_EQ(engine.tranny.GEAR_RATIO.size(), 6u);
    struct Case {
        int gear;
        float belowShift;  // rpm short of the shift point
        float shiftTimer;
        bool up;
    };
    // At 50 rpm short the box shifts, at 51 it does not. A running shift timer blocks the shift
    // even at the shift point itself. The −9000 rows put the engine 9000 rpm above the point, so
    // it is the gear alone that holds them back.
    const Case cases[] = {{2, 50, 0, true}, {2, 51, 0, false}, {4, 0, 0, true}, {2, 0, 0.2f, false},
                          {5, -9000, 0, false}, {1, -9000, 0, false}, {0, -9000, 0, false}};
    for (const Case& c : cases) {
        engine.gear = c.gear;
        engine.gearShiftTimer = c.shiftTimer;
        engine.rpm = std::max(engine.shiftPoint(c.gear, c.gear + 1), 1000.0f) - c.belowShift;
        DriverInput in;
        // Set beforehand because the automatic box also cancels a requested downshift, whether or
        // not it shifts up.
        in.shiftDown = true;
        rig.session->autoShift(player, in);
        EXPECT_EQ(in.shiftUp, c.up) << c.gear << " " << c.belowShift;
        EXPECT_FALSE(in.shiftDown);
    }
    RaceRacer& arcade = rig.add(0, 1);
    DriverInput in;
    in.shiftDown = true;
    rig.session->autoShift(arcade, in);
    EXPECT_TRUE(in.shiftDown) << "a car without physics is left alone";
}

// A drag race with three lanes, the player on the middle one facing down the road.
struct DragRig : RaceTrackRig {
    DragRig() : RaceTrackRig(dragEvent()) {
        // A lane number is an index into these sideways offsets, so lane 1 is the centre line at
        // 0. The player member is initialised before this body runs, which is why its lane can be
        // set here.
        session->dragLanes = {-3, 0, 3};
        session->phase = Phase::racing;
        player.dragLane = 1;
    }
    static RaceEvent dragEvent() {
        RaceEvent event = test::straightSprint({}, 500);
        event.kind = RaceEvent::Kind::drag;
        return event;
    }
    DriverInput push(float steer) {
        DriverInput in;
        in.gas = 0.9f;
        in.nos = in.shiftUp = true;
        // Held on purpose, so that the tests can see the assist release it.
        in.handBrake = 1;
        (steer > 0 ? in.steerRight : in.steerLeft) = std::abs(steer);
        return filtered(*this, player, in);
    }
    RaceRacer& player = add(50);
};

// From lane 1, the first full push moves to 2, and holding or easing the stick adds nothing.
// Swinging straight to −1 counts as a new push without passing through 0. The later −1 made in
// lane 0 stays there, as the index does not leave the list.
TEST(RaceDragAssist, EachNewPushOfTheStickMovesOneLane) {
    DragRig rig;
    struct Step {
        float steer;
        int lane;
    };
    const Step steps[] = {{1, 2}, {1, 2}, {0.6f, 2}, {0.5f, 2}, {-1, 1}, {-0.6f, 1}, {0, 1}, {-1, 0}, {0, 0}, {-1, 0},
                          {0, 0}, {1, 1}};
    for (const Step& s : steps) {
        rig.push(s.steer);
        EXPECT_EQ(rig.player.dragLane, s.lane) << s.steer;
    }
    const DriverInput out = rig.push(0);
    EXPECT_EQ(out.gas, 0.9f);
    EXPECT_TRUE(out.nos && out.shiftUp);
    EXPECT_EQ(out.handBrake, 0);

    // The stick was last at 0, so this push would move to lane 2 if a player were steering.
    rig.session->autopilot = true;
    DriverInput in;
    in.steerRight = 1;
    rig.session->dragAssist(rig.player, in, 1.0f / 60);
    EXPECT_EQ(rig.player.dragLane, 1) << "the autopilot's steering picks no lane";
}

TEST(RaceDragAssist, TheAssistSteersTowardsItsLaneAhead) {
    DragRig rig;
    const glm::vec3 on = rig.player.car->position;
    struct Case {
        const char* what;
        int lane;
        float yaw;
        float left, right;
    };
    // The steering is 2.2 times the sine of the angle to the target, limited to full lock. At 90°
    // that would be 2.2, so the expected value is 1.
    const Case cases[] = {
        {"straight ahead", 1, 0, 0, 0},
        {"target 90° to the left", 1, -1.5707964f, 1, 0},
        {"target 90° to the right", 1, 1.5707964f, 0, 1},
        // 3 m over at 14 m ahead: −2.2 × sin(atan(3 / 14)).
        {"lane to the right", 2, 0, 0, 0.4609f},
    };
    for (const Case& c : cases) {
        rig.player.dragLane = c.lane;
        // Puts the car back at the same spot for each case, so only the lane and the heading
        // change the angle.
        rig.moveTo(rig.player, on, 0, c.yaw);
        const DriverInput out = rig.push(0);
        EXPECT_NEAR(out.steerLeft, c.left, 1e-3f) << c.what;
        EXPECT_NEAR(out.steerRight, c.right, 1e-3f) << c.what;
    }
}

// Two physics racers whose cars are placed by hand.
struct ContactRig : RaceTrackRig {
    ContactRig() : RaceTrackRig(test::straightSprint()) {}
    Car& car(glm::vec3 at, float yaw, glm::vec3 velocity = glm::vec3(0)) {
        RaceRacer& racer = add(0, std::nullopt, true);
        racer.car->place(at, yaw, ai.flat.world, 1);
        // The rigid body keeps its own axes, so velocities are converted on the way in; at()
        // converts positions back, and the tests can be read in world axes.
        racer.car->vehicle->rb.linearVel = worldToPhysics(velocity);
        return *racer.car;
    }
    static glm::vec3 at(const Car& car) { return physicsToWorld(car.vehicle->rb.position); }
    static glm::vec3 velocity(const Car& car) { return car.velocity(); }
};

// Each car moves half of the 1 m depth plus 1 cm, which leaves them 4.52 m apart, just clear of
// each other. The second car sits 0.5 m to the side, yet the first does not move sideways: the
// push follows the heading, not the line between the centres.
TEST(RaceCarContacts, OverlappingCarsOfEqualMassMoveApartHalfTheDepthEach) {
    ContactRig rig;
    Car& a = rig.car({100, 0, 0}, 0);
    Car& b = rig.car({103.5f, 0.5f, 0}, 0);
    const glm::vec3 a0 = ContactRig::at(a), b0 = ContactRig::at(b);
    rig.session->resolveCarContacts();
    // 4.5 m of car lengths against 3.5 m between them: 1 m deep along the first car's heading.
    EXPECT_NEAR(ContactRig::at(a).x - a0.x, -0.51f, 1e-4f);
    EXPECT_NEAR(ContactRig::at(b).x - b0.x, 0.51f, 1e-4f);
    EXPECT_NEAR(ContactRig::at(a).y, a0.y, 1e-5f);
    EXPECT_NEAR(ContactRig::at(b).z, b0.z, 1e-5f) << "the height is left alone";
    EXPECT_EQ(ContactRig::velocity(a), glm::vec3(0)) << "no closing speed, no impulse";
}

TEST(RaceCarContacts, AHeadOnHitBetweenEqualMassesLeavesThreeMetresPerSecondEachApart) {
    ContactRig rig;
    Car& a = rig.car({100, 0, 0}, 0, {10, 0, 0});
    Car& b = rig.car({104.2f, 0, 0}, 3.1415927f, {-10, 0, 0});
    rig.session->resolveCarContacts();
    // The cars close at 20 m/s and part at 6 m/s, so 0.3 of the closing speed is returned, shared
    // equally between equal masses.
    EXPECT_NEAR(ContactRig::velocity(a).x, -3, 1e-3f);
    EXPECT_NEAR(ContactRig::velocity(b).x, 3, 1e-3f);
    EXPECT_NEAR(ContactRig::velocity(a).y, 0, 1e-3f);
    EXPECT_NEAR(ContactRig::velocity(b).y, 0, 1e-3f);
    // Already parting: positions are corrected, speeds kept.
    rig.session->resolveCarContacts();
    EXPECT_NEAR(ContactRig::velocity(a).x, -3, 1e-3f);
}

TEST(RaceCarContacts, CarsApartAboveEachOtherWithoutPhysicsOrUnderCrashPhysicsAreLeftAlone) {
    struct Case {
        const char* what;
        glm::vec3 second;
        bool arcade, crash;
    };
    const Case cases[] = {
        {"9 m apart", {109, 0, 0}, false, false},
        {"7 m apart, no overlap", {107, 0, 0}, false, false},
        {"2.6 m above", {103, 0, 2.6f}, false, false},
        {"one arcade car", {103, 0, 0}, true, false},
        {"crash physics on", {103, 0, 0}, false, true},
    };
    // Only the answer of active() matters here: it tells the session that crash physics is in
    // charge, so the contact solver must stand aside.
    struct Crash : AICrashHook {
        bool active() const override { return true; }
        void step(float) override {}
        void forget(const AIVehicle&) override {}
    };
    for (const Case& c : cases) {
        ContactRig rig;
        if (c.crash) rig.ai.world->crash = std::make_unique<Crash>();
        Car& a = rig.car({100, 0, 0}, 0, {5, 0, 0});
        if (c.arcade) {
            rig.add(0, std::nullopt, false).car->position = c.second;
        } else {
            Car& b = rig.car(c.second, 0, {-5, 0, 0});
            // Height is set relative to the first car once both are placed, giving 2.6 m in the
            // raised case and level cars in the others.
            b.position.z = a.position.z + c.second.z;
        }
        const glm::vec3 before = ContactRig::at(a);
        rig.session->resolveCarContacts();
        // Exact comparison is intended: a skipped pair gets no correction at all, not a tiny one.
        // The cars approach each other, so a handled contact would also change the speed.
        EXPECT_EQ(ContactRig::at(a), before) << c.what;
        EXPECT_EQ(ContactRig::velocity(a).x, 5) << c.what;
    }
}

}  // namespace race_input_filter_test
}  // namespace sorvanne

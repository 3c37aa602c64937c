/*
 * Tests the cycle a garage goes through as a car drives in, parks and leaves. The first part calls
 * free functions that keep no state: measure turns positions into an Approach, and closed,
 * opening, inside and leaving each judge one Approach and hand back the next step, so running
 * values such as armed and the parked time go in and come out again. The camera functions are
 * tested the same way. The second part drives a WorldGarages through update and setPhase and reads
 * its phase, cut-out and log to see the rules act together.
 */
#include "garage/WorldGaragePhases.h"

#include "core/Collision.h"
#include "garage/GarageCutout.h"
#include "garage/GarageTesting.h"
#include "garage/InteriorLibrary.h"
#include "garage/WorldGarages.h"
#include "vehicle/Car.h"

#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace sorvanne::test {
namespace worldgaragephases {

namespace P = WorldGaragePhases;

// A door at the origin facing +x, its zone 6 m out, its spot 8 m in.
P::GarageLines door() {
    P::GarageLines g;
    g.doorP = {0, 0, 0};
    g.out = {1, 0, 0};
    g.left = {0, 1, 0};
    g.zone = {6, 0};
    g.spot = {-8, 0, 0};
    return g;
}

TEST(WorldGaragePhases, TheCarIsMeasuredFromTheDoorTheZoneAndTheSpot) {
    // The sign drops out of lateral and kmh: −3 m reads 3, and −5 m/s reads 18 km/h. The speed
    // toward the door is taken against out, so −4 along +x gives +4. The zone lies 4 m and 3 m
    // off, hence 5, and the car's 0.5 m of height counts in none of the distances.
    const P::Approach a = P::measure(door(), {10, -3, 0.5f}, {-4, 0, 0}, -5);
    EXPECT_FLOAT_EQ(a.along, 10);
    EXPECT_FLOAT_EQ(a.lateral, 3);
    EXPECT_FLOAT_EQ(a.kmh, 18) << "speed either way";
    EXPECT_FLOAT_EQ(a.zoneDist, 5);
    EXPECT_FLOAT_EQ(a.toward, 4);
    EXPECT_FLOAT_EQ(a.spotDist, std::hypot(18.0f, 3.0f));
}

TEST(WorldGaragePhases, TheDoorOpensForAnArmedCarComingSlowlyTowardIt) {
    // Zone radius 6, door 6 m wide; the car 10 m out, in line with the door.
    struct Case {
        const char* what;
        float along, lateral, kmh, zoneDist, toward;
        bool armed, open;
    };
    // Being in line with the door is not required: the row at lateral 20 opens through the zone
    // alone, whose reach goes beyond its radius of 6, as 7.9 m still counts. At 3 km/h toward may
    // be 0, while a car leaving at −5.5 m/s is refused, and so is one 7 m beside the door that
    // comes closer.
    const Case cases[] = {
        {"40 km/h toward the door", 10, 0, 40, 4, 11.1f, true, true},
        {"50 km/h is too fast", 10, 0, 50, 4, 13.9f, true, false},
        {"not armed", 10, 0, 20, 4, 5.5f, false, false},
        {"driving away, 10 m out", 10, 0, 20, 10, -5.5f, true, false},
        {"rolling at the door itself", 5, 0, 3, 4, 0, true, true},
        {"in the zone's heart", 12, 20, 3, 7.9f, 0, true, true},
        {"beside the door, out of the zone", 10, 7, 20, 14.5f, 5.5f, true, false},
        {"in line but 14 m out and out of the zone", 14, 0, 20, 14.1f, 5.5f, true, false},
    };
    for (const Case& c : cases) {
        P::Approach a;
        a.along = c.along;
        a.lateral = c.lateral;
        a.kmh = c.kmh;
        a.zoneDist = c.zoneDist;
        a.toward = c.toward;
        EXPECT_EQ(P::closed(a, 6, 6, c.armed).open, c.open) << c.what;
    }
}

TEST(WorldGaragePhases, AGaragePlacedAroundTheCarArmsOnlyOnceTheCarWasWellAway) {
    // Distance from the zone or distance straight out is enough alone: 20.5 m from the zone arms
    // even 2 m behind the door plane, and 18.5 m out arms at only 15 m from the zone, in line or 8
    // m aside. Being 16 m from the zone is not enough by itself. Without this wait a garage placed
    // around a slow car would open on it at once.
    struct Case {
        const char* what;
        float along, lateral, zoneDist;
        bool armed;
    };
    // Zone radius 6: near below 14 m from the zone; armed beyond 20 m from it or 18 m out.
    const Case cases[] = {
        {"still in the zone", 2, 0, 5, false},
        {"out of the zone but in front of the door", 13, 2, 16, false},
        {"aside, 16 m from the zone", -2, 16, 16, false},
        {"aside, 20.5 m from the zone", -2, 20, 20.5f, true},
        {"straight out 18.5 m, 15 m from the zone", 18.5f, 0, 15, true},
        {"18.5 m out but beside the door line", 18.5f, 8, 16, true},
    };
    for (const Case& c : cases) {
        P::Approach a;
        a.along = c.along;
        a.lateral = c.lateral;
        a.zoneDist = c.zoneDist;
        EXPECT_EQ(P::closed(a, 6, 6, false).armed, c.armed) << c.what;
        EXPECT_TRUE(P::closed(a, 6, 6, true).armed) << "once armed it stays: " << c.what;
    }
}

TEST(WorldGaragePhases, OpeningTurnsInsideThreeMetresInAndGivesUpThirtyMetresAway) {
    // The 30 m limit is applied to each axis by itself: 29 m out and 29 m aside is 41 m away and
    // still stays, while 30.5 m aside alone gives up. An Approach filled by hand counts as in the
    // room once it is past the door plane.
    const struct {
        float along, lateral;
        P::Move move;
    } cases[] = {{-3.1f, 0, P::Move::inside}, {-2.9f, 0, P::Move::stay}, {29, 29, P::Move::stay},
                 {30.5f, 0, P::Move::leaving}, {5, 30.5f, P::Move::leaving}};
    for (const auto& c : cases) {
        P::Approach a;
        a.along = c.along;
        a.lateral = c.lateral;
        EXPECT_EQ(P::opening(a), c.move) << c.along << ", " << c.lateral;
    }
}

// Frames of dt standing on the spot: whether the car parked, and on which frame.
std::optional<int> framesToPark(float dt, int frames) {
    P::Approach still;
    still.along = -8;
    still.spotDist = 1;
    still.kmh = 0.5f;
    float parked = 0;
    for (int i = 1; i <= frames; ++i) {
        // inside keeps nothing between calls; the parked time it returns must be fed back on the
        // next frame, or the count would never pass one dt.
        const P::Inside in = P::inside(still, parked, dt);
        if (in.park) return i;
        parked = in.parkedTime;
    }
    return std::nullopt;
}

TEST(WorldGaragePhases, TheCarParksAfterHalfASecondStillOnTheSpotButNeverWhileTheGameStands) {
    EXPECT_FALSE(framesToPark(1.0f / 60, 24)) << "0.4 s";
    const std::optional<int> atSixty = framesToPark(1.0f / 60, 40);
    ASSERT_TRUE(atSixty);
    // The count has to exceed 0.5 s, not just reach it: five frames of 0.1 s make 0.5 and the
    // sixth parks. At 1/60 s the thirtieth frame lands on 0.5 within rounding, so 30 and 31 are
    // both accepted.
    EXPECT_GE(*atSixty, 30) << "half a second";
    EXPECT_LE(*atSixty, 31);
    EXPECT_EQ(framesToPark(0.1f, 10), 6) << "0.5 s is not yet more than 0.5 s";
    EXPECT_FALSE(framesToPark(0, 10000)) << "dt 0: the front end holds the game";

    P::Approach moving;
    moving.spotDist = 1;
    moving.kmh = 2.5f;
    EXPECT_FLOAT_EQ(P::inside(moving, 0.45f, 0.1f).parkedTime, 0) << "rolling starts the count again";
    P::Approach offSpot;
    offSpot.spotDist = 4.5f;
    EXPECT_FALSE(P::inside(offSpot, 0.45f, 0.1f).park);
}

TEST(WorldGaragePhases, DrivingOffTheSpotAndOutOfTheDoorLeaves) {
    P::Approach out;
    out.along = 3.5f;
    out.spotDist = 11;
    EXPECT_TRUE(P::inside(out, 0, 1.0f / 60).leaving);
    out.along = 2.5f;
    EXPECT_FALSE(P::inside(out, 0, 1.0f / 60).leaving);
}

TEST(WorldGaragePhases, TheDoorClosesBehindTheCarOnceFullyOpenAndTheCycleEndsWhenItIsShut) {
    // closeDoor and closed are separate steps: the door is told to come down past 4 m out, and
    // only when it is shut, with open at 0.0005 but not at 0.01, does the cycle end. An empty open
    // means there is no door to wait for, so being past 2 m out ends it at once.
    struct Case {
        const char* what;
        float along;
        std::optional<float> open;
        bool closeDoor, closed, back;
    };
    const Case cases[] = {
        {"4.5 m out, door fully open", 4.5f, 1.0f, true, false, false},
        {"4.5 m out, door still rising", 4.5f, 0.8f, false, false, false},
        {"3.5 m out, door fully open", 3.5f, 1.0f, false, false, false},
        {"3 m out, door shut", 3, 0.0005f, false, true, false},
        {"3 m out, door nearly shut", 3, 0.01f, false, false, false},
        {"1.5 m out, door shut", 1.5f, 0.0f, false, false, false},
        {"no door, 2.5 m out", 2.5f, std::nullopt, false, true, false},
        {"no door, 1.5 m out", 1.5f, std::nullopt, false, false, false},
        {"back in past 3 m", -3.5f, 0.5f, false, false, true},
    };
    for (const Case& c : cases) {
        P::Approach a;
        a.along = c.along;
        const P::Leaving l = P::leaving(a, c.open);
        EXPECT_EQ(l.closeDoor, c.closeDoor) << c.what;
        EXPECT_EQ(l.closed, c.closed) << c.what;
        EXPECT_EQ(l.back, c.back) << c.what;
    }
}

// Past the door plane counts as in only in the room (20 m wide, 20 m deep here): a car that drives
// off round the building, or is put somewhere behind it, ends the garage's cycle instead of
// holding it open for good, so the next garage can be placed.
TEST(WorldGaragePhases, PastTheDoorPlaneButOutOfTheRoomIsOutside) {
    P::GarageLines g = door();
    g.halfWidth = 10;
    g.depth = 20;
    struct Case {
        const char* what;
        glm::vec3 at;
        P::Move opening;
        bool insideLeaves, leavingBack, leavingCloses;
    };
    const Case cases[] = {
        {"in the room, 5 m in", {-5, 2, 0}, P::Move::inside, false, true, false},
        {"in the room by its side wall", {-5, -9.5f, 0}, P::Move::inside, false, true, false},
        {"beside the room, 5 m behind the door plane", {-5, 10.5f, 0}, P::Move::leaving, true, false, true},
        {"round the corner, 40 m aside", {-5, 40, 0}, P::Move::leaving, true, false, true},
        {"behind the building", {-25, 0, 0}, P::Move::leaving, true, false, true},
    };
    for (const Case& c : cases) {
        // The rows differ only in position, since velocity and speed are zero. At 10.5 m aside the
        // car is past the half width of 10, and 25 m in is past the depth of 20; both then count
        // as outside although along is negative, so the limits of 2 m and 4 m out do not hold the
        // cycle open.
        const P::Approach a = P::measure(g, c.at, glm::vec3(0), 0);
        EXPECT_EQ(P::opening(a), c.opening) << c.what;
        EXPECT_EQ(P::inside(a, 0, 1.0f / 60).leaving, c.insideLeaves) << c.what;
        const P::Leaving shut = P::leaving(a, 0.0f), open = P::leaving(a, 1.0f);
        EXPECT_EQ(shut.back, c.leavingBack) << c.what;
        EXPECT_EQ(shut.closed, c.leavingCloses) << c.what;
        EXPECT_EQ(open.closeDoor, c.leavingCloses) << c.what << ": the open door comes down";
    }
}

TEST(WorldGaragePhases, TheDoorMovesOnTheCameraStepWhileTheGameStands) {
    // The first argument is the game's step, the second the camera's; the camera's is used when
    // the game's is 0, so a door does not stop halfway while the front end holds the game.
    EXPECT_FLOAT_EQ(P::doorStep(0.02f, 0.5f), 0.02f);
    EXPECT_FLOAT_EQ(P::doorStep(0, 1.0f / 60), 1.0f / 60);
}

// The order the camera tries its fixes in, up to and including the first clear one.
std::vector<P::CamFix> tried(const std::function<bool(const P::CamFix&)>& clear, P::CamFix& chosen) {
    std::vector<P::CamFix> order;
    // clearView asks whether a fix is blocked, so the callback turns the answer of clear round. It
    // notes each fix before answering, which makes order the exact list of questions asked.
    chosen = P::clearView({0, 1}, [&](const P::CamFix& f) {
        order.push_back(f);
        return !clear(f);
    });
    return order;
}

TEST(WorldGaragePhases, ABlockedCameraSwingsBy20DegreesPositiveFirstThenComesCloser) {
    P::CamFix chosen;
    std::vector<P::CamFix> order = tried([](const P::CamFix& f) { return f.dh == -40; }, chosen);
    EXPECT_EQ(chosen, (P::CamFix{-40, 1}));
    const std::vector<P::CamFix> swing = {{0, 1}, {0, 1}, {20, 1}, {-20, 1}, {40, 1}, {-40, 1}};
    EXPECT_EQ(order, swing) << "the standing fix, then 0, +20, −20, +40, −40";

    order = tried([](const P::CamFix& f) { return f.k < 0.8f && f.dh == 0; }, chosen);
    EXPECT_EQ(chosen, (P::CamFix{0, 0.7f}));
    // One standing fix comes first, then 19 swings for each distance: 0 and nine pairs up to ±180.
    // That puts +20n at index 2n, so +180 sits at 18 and −180 at 19, and the next distance starts
    // at 20. The fortieth question, straight at 0.7, is the first clear one.
    EXPECT_EQ(order.size(), 1u + 19 + 19 + 1) << "every swing at 1 and 0.85 first";
    EXPECT_EQ(order[18], (P::CamFix{180, 1}));
    EXPECT_EQ(order[19], (P::CamFix{-180, 1}));
    EXPECT_EQ(order[20], (P::CamFix{0, 0.85f}));

    EXPECT_EQ(P::clearView({40, 0.85f}, [](const P::CamFix&) { return true; }), (P::CamFix{0, 0.45f}))
        << "all blocked: close in, straight";
    EXPECT_EQ(P::clearView({40, 0.85f}, [](const P::CamFix& f) { return f.k == 1; }), (P::CamFix{40, 0.85f}))
        << "a clear fix stays";
}

TEST(WorldGaragePhases, ShowroomCarsAndWallsBlockTheSightLine) {
    const glm::vec3 target{0, 0, 1}, eye{10, 0, 3};
    // A car blocks 2 m beside the line and not 3 m beside it. The reach extends behind the target
    // but not around the eye, where even a car right on it does not block. Walls must cross or
    // touch the line; one that runs along it does not count.
    const struct {
        const char* what;
        std::vector<glm::vec3> cars;
        std::vector<Wall> walls;
        bool blocked;
    } cases[] = {
        {"nothing", {}, {}, false},
        {"a car 2 m beside the line", {{5, 2, 0}}, {}, true},
        {"a car 3 m beside the line", {{5, 3, 0}}, {}, false},
        {"a car 1 m behind the target", {{-1, 0, 0}}, {}, true},
        {"a car 3 m behind the target", {{-3, 0, 0}}, {}, false},
        {"a car 1 m past the eye, measured from the target", {{11, 0.5f, 0}}, {}, false},
        {"a car on the eye, measured from the target", {{10, 0, 0}}, {}, false},
        {"a wall across the line", {}, {Wall{{5, -1}, {5, 1}, 0, 3}}, true},
        {"a wall touching the line's end", {}, {Wall{{10, 0}, {10, 4}, 0, 3}}, true},
        {"a wall short of the line", {}, {Wall{{5, 0.5f}, {5, 2}, 0, 3}}, false},
        {"a wall along the line", {}, {Wall{{2, 0}, {8, 0}, 0, 3}}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(P::sightBlocked(target, eye, c.cars, c.walls), c.blocked) << c.what;
}

TEST(WorldGaragePhases, TheChaseViewBecomesAGarageAngleWhoseEyeIsTheChaseEye) {
    const glm::vec3 car{100, 50, 2}, chase{94, 47, 4.5f}, aim{102, 51, 3};
    for (const float theta : {P::cameraHeading(false), P::cameraHeading(true)}) {
        const float yaw = 0.7f;
        const FECameraAngle a = P::angleFromChase(chase, aim, car, yaw, theta);
        const glm::mat4 frame = P::cameraFrame(car, yaw, theta);
        // orbitEye undoes angleFromChase when both work with the same yaw and theta and the fix is
        // the neutral one, no swing at full radius. lookAt is stored in the car's frame, so it
        // needs that frame to get back to world coordinates.
        const glm::vec3 eye = P::orbitEye(a, frame, {0, 1});
        EXPECT_NEAR(eye.x, chase.x, 1e-3);
        EXPECT_NEAR(eye.y, chase.y, 1e-3);
        EXPECT_NEAR(eye.z, chase.z, 1e-3);
        const glm::vec3 looked(frame * glm::vec4(a.lookAt, 1));
        EXPECT_NEAR(looked.x, aim.x, 1e-3);
        EXPECT_NEAR(looked.z, aim.z, 1e-3);
        EXPECT_EQ(a.fov, 70);
        EXPECT_EQ(a.animSpeed, 1);
        EXPECT_EQ(a.damping, 8);
    }
    const FECameraAngle onCar = P::angleFromChase(car, car, car, 0, 0);
    EXPECT_EQ(onCar.radius, 0.5f) << "an eye on the car keeps a radius";
    EXPECT_NEAR(P::cameraHeading(true) * 180 / 3.1415925f, 340, 1e-3);
}

// One garage without a door, placed by hand around a car the test moves, its spot in the room's
// middle 10 m in: the phase machine without an interior model or a GPU.
class WorldGaragePhaseMachine : public ::testing::Test {
protected:
    WorldGaragePhaseMachine() : library(nullptr, "", nullptr) {
        world = test::placedGarage(info, library, cutout, [this] { return &car; });
        world->current->spot = world->current->doorP - world->current->out * 10.0f;
        world->log = [this](const std::string& line) { lines.push_back(line); };
    }

    // The car `along` m out from the door, in line with it, heading in at `kmh`.
    void carAt(float along, float kmh) {
        car.position = world->current->doorP + world->current->out * along;
        car.yaw = 3.1415925f;
        // Speed is kept in m/s, so 40 km/h is stored as 11.1.
        car.speed = kmh / 3.6f;
    }

    GarageInfo info = test::garageAtDoor(0);
    GarageCutout cutout;
    InteriorLibrary library;
    Car car;
    std::shared_ptr<WorldGarages> world;
    std::vector<std::string> lines;
};

TEST_F(WorldGaragePhaseMachine, AnArmedCarAt40KmhOpensTheDoorAt50ItDoesNot) {
    world->armed = true;
    carAt(10, 50);
    world->update(1.0f / 60, 1.0f / 60);
    EXPECT_EQ(world->phase, WorldGarages::Phase::closed);
    EXPECT_FALSE(cutout.on());
    carAt(10, 40);
    world->update(1.0f / 60, 1.0f / 60);
    EXPECT_EQ(world->phase, WorldGarages::Phase::opening);
    EXPECT_TRUE(cutout.on()) << "the cut-out opens with the door";
    EXPECT_EQ(lines, std::vector<std::string>{"garaje G1: closed → opening"});
}

TEST_F(WorldGaragePhaseMachine, TheCarRollsInParksLeavesAndTheCycleCloses) {
    bool parkedCalled = false;
    world->onParked = [&](const std::shared_ptr<WorldGarages::Placed>& placed) {
        parkedCalled = placed == world->current;
    };
    world->armed = true;
    carAt(10, 20);
    world->update(1.0f / 60, 1.0f / 60);
    carAt(-4, 8);
    world->update(1.0f / 60, 1.0f / 60);
    EXPECT_EQ(world->phase, WorldGarages::Phase::inside);

    car.position = world->current->spot;
    car.speed = 0;
    // The game step is 0 while the camera step runs on, so 100 frames add nothing to the parked
    // time. The loop after it stops as soon as the phase changes, and 31 frames are the most the
    // half second needs at 1/60 s.
    for (int i = 0; i < 100; ++i) world->update(0, 1.0f / 60);
    EXPECT_EQ(world->phase, WorldGarages::Phase::inside) << "the game stands: no parking";
    for (int i = 0; i < 31 && world->phase == WorldGarages::Phase::inside; ++i) world->update(1.0f / 60, 1.0f / 60);
    EXPECT_EQ(world->phase, WorldGarages::Phase::parked);
    EXPECT_TRUE(parkedCalled);
    EXPECT_GT(world->mover.total(), 1.5f) << "the camera glides to the garage's view";

    world->setPhase(WorldGarages::Phase::leaving);
    carAt(1.5f, 10);
    world->update(1.0f / 60, 1.0f / 60);
    EXPECT_EQ(world->phase, WorldGarages::Phase::leaving);
    carAt(2.5f, 10);
    world->update(1.0f / 60, 1.0f / 60);
    EXPECT_EQ(world->phase, WorldGarages::Phase::closed) << "without a door the cycle closes 2 m out";
    EXPECT_FALSE(cutout.on());
    EXPECT_FALSE(world->armed);
    const std::vector<std::string> expected = {"garaje G1: closed → opening", "garaje G1: opening → inside",
                                               "garaje G1: inside → parked", "garaje G1: parked → leaving",
                                               "garaje G1: leaving → closed"};
    EXPECT_EQ(lines, expected);
}

// Leaving the menus with the car still on the spot must not open them again half a second later.
TEST_F(WorldGaragePhaseMachine, ACarTheMenusLetGoParksAgainOnlyAfterMovingOffTheSpot) {
    auto standOnSpot = [&](int frames) {
        car.position = world->current->spot;
        car.speed = 0;
        for (int i = 0; i < frames; ++i) world->update(1.0f / 60, 1.0f / 60);
    };
    world->armed = true;
    carAt(-4, 8);
    world->setPhase(WorldGarages::Phase::opening);
    world->update(1.0f / 60, 1.0f / 60);
    standOnSpot(40);
    ASSERT_EQ(world->phase, WorldGarages::Phase::parked);
    world->setPhase(WorldGarages::Phase::menu);
    world->setPhase(WorldGarages::Phase::leaving);

    // The spot is 10 m in, so update takes leaving back to inside, and from there the hold must
    // last, though 40 frames were enough to park before.
    standOnSpot(600);
    EXPECT_EQ(world->phase, WorldGarages::Phase::inside) << "ten seconds on the spot, no menu";
    // Rolling off the spot and back, the car parks as any car that drives in.
    car.position = world->current->spot + world->current->out * 5.0f;
    // 5 m from the spot is still in the room but off the spot, so one frame there lifts the hold
    // even at speed 0.
    world->update(1.0f / 60, 1.0f / 60);
    standOnSpot(40);
    EXPECT_EQ(world->phase, WorldGarages::Phase::parked);

    // A car still moving when the menus let it go is not held back either.
    world->setPhase(WorldGarages::Phase::menu);
    world->setPhase(WorldGarages::Phase::leaving);
    car.speed = 3;
    world->update(1.0f / 60, 1.0f / 60);
    standOnSpot(40);
    EXPECT_EQ(world->phase, WorldGarages::Phase::parked);
}

TEST_F(WorldGaragePhaseMachine, SettingTheSamePhaseLogsNothingButRestartsItsClock) {
    world->phaseTime = 3;
    world->setPhase(WorldGarages::Phase::closed);
    EXPECT_TRUE(lines.empty());
    // The clock restarts even when the phase stays the same, so a repeated setPhase begins its
    // time again. A line is written only for a real change, with a dash for the name when no
    // garage is placed.
    EXPECT_EQ(world->phaseTime, 0);
    world->current.reset();
    world->setPhase(WorldGarages::Phase::menu);
    EXPECT_EQ(lines, std::vector<std::string>{"garaje —: closed → menu"});
}

TEST_F(WorldGaragePhaseMachine, AZoneThatMatchesNoGaragePlacesNothing) {
    const auto before = world->current;
    EXPECT_FALSE(world->debugPlace("ATICO", true));
    EXPECT_EQ(world->current, before);
    EXPECT_EQ(world->phase, WorldGarages::Phase::closed);
    EXPECT_TRUE(lines.empty());
}

}  // namespace worldgaragephases
}  // namespace sorvanne::test

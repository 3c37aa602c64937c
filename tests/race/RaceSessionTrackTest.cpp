/*
 * Drives racers through a rigged RaceSession and checks what one frame of tracking, or one direct
 * call, does to them: gates, laps, speed traps, timers, resets and standings. A test adds racers
 * at a route distance, sets phase and clock by hand, moves a car and then calls track, which
 * measures the move from lastPos to the car's current position. The car must therefore be moved,
 * and the clock set, before track runs; track stamps times with the clock but does not advance it.
 * Results are read from the racer's fields, the rig's log lines and each human's HUD messages. The
 * gate geometry and the wander gates are checked through static functions without a session.
 */
#include "RaceSessionFixture.h"

#include "race/RaceDriver.h"

#include <cmath>
#include <gtest/gtest.h>

namespace sorvanne {
namespace race_session_track_test {

using test::RaceTrackRig;
using test::raceMarker;
using Phase = RaceSession::Phase;
using Message = RaceHUDMessage;

// The gate sits at y = 0, and yaw 0 faces +x. Without dims the session's default width and height
// apply; otherwise dims[1] is the width and dims[2] the height.
RaceMarker gateAt(float x, float yaw, std::optional<std::vector<float>> dims = std::nullopt) {
    RaceMarker m = raceMarker(x, 0, yaw);
    m.dims = std::move(dims);
    return m;
}

TEST(RaceSessionGates, AMoveCrossesWithinTheGatesWidthAndHeightWindowAndOnlyTheWayItFaces) {
    struct Case {
        const char* what;
        std::optional<std::vector<float>> dims;
        float y, z;  // where the move meets the gate line
        bool crosses;
    };
    // The reach to either side is width × 0.625 + 4, and up or down it is half the height, taken
    // as at least 10, plus 4. Width 42 gives 30.25 m, just enough for the move 30 m off. Height 4
    // gives 10 + 4 = 14 m, not 2 + 4. Entries missing from a short dims list fall back to the 29 m
    // and 24 m defaults one by one.
    const Case cases[] = {
        {"no dims: 29 m either side", std::nullopt, 29, 0, true},
        {"no dims: beyond 29 m", std::nullopt, -29.5f, 0, false},
        {"no dims: 24 m up", std::nullopt, 0, 24, true},
        {"no dims: beyond 24 m down", std::nullopt, 0, -24.5f, false},
        {"width 20: 20 × 0.625 + 4", std::vector<float>{5, 20}, 16.5f, 0, true},
        {"width 20: 30 m off", std::vector<float>{5, 20}, 30, 0, false},
        {"width 42: 30 m off", std::vector<float>{5, 42}, 30, 0, true},
        {"width only: default height", std::vector<float>{5, 20}, 0, 24, true},
        {"height 30: 15 + 4", std::vector<float>{5, 20, 30}, 0, 19, true},
        {"height 30: beyond", std::vector<float>{5, 20, 30}, 0, 19.5f, false},
        {"height 4: at least 10 + 4", std::vector<float>{5, 20, 4}, 0, -14, true},
        {"height 4: beyond", std::vector<float>{5, 20, 4}, 0, 14.5f, false},
        {"one entry: default width", std::vector<float>{5}, 29, 0, true},
    };
    for (const Case& c : cases) {
        // Both ends lie 10 m from the gate line, so the move meets it at its midpoint, exactly
        // (100, c.y, c.z). Judging the move by its end point instead would put the 24 m case at 26
        // m and refuse it.
        const RaceMarker gate = gateAt(100, 0, c.dims);
        // The move slants, so the crossing point lies between its ends.
        EXPECT_EQ(RaceSession::crossesGate(gate, {90, c.y - 1, c.z - 2}, {110, c.y + 1, c.z + 2}), c.crosses) << c.what;
    }

    const RaceMarker ahead = gateAt(100, 0);
    // The start of a move is excluded and its end included. Consecutive frames share a point, so a
    // car that stops exactly on the line passes in the frame that arrives there and not again in
    // the frame that leaves.
    EXPECT_FALSE(RaceSession::crossesGate(ahead, {110, 0, 0}, {90, 0, 0})) << "against the gate's way";
    EXPECT_FALSE(RaceSession::crossesGate(ahead, {100, 0, 0}, {110, 0, 0})) << "starting on the line";
    EXPECT_TRUE(RaceSession::crossesGate(ahead, {90, 0, 0}, {100, 0, 0})) << "ending on the line";
    EXPECT_FALSE(RaceSession::crossesGate(ahead, {90, 0, 0}, {99, 0, 0}));
    // Yaw 90 turns the gate to face +y, so its line now runs along x. The first move crosses it 5
    // m from the centre, while the second runs along the line and never through it.
    const RaceMarker north = gateAt(100, 90);
    EXPECT_TRUE(RaceSession::crossesGate(north, {105, -5, 0}, {105, 5, 0}));
    EXPECT_FALSE(RaceSession::crossesGate(north, {90, 0, 0}, {110, 0, 0}));
    RaceMarker broken = gateAt(100, 0);
    // A position with one entry must be refused before y is read, or the check would index past
    // the end of the vector.
    broken.pos = {100};
    EXPECT_FALSE(RaceSession::crossesGate(broken, {90, 0, 0}, {110, 0, 0})) << "a marker without y is never crossed";
}

// A player racing at the start of the straight sprint.
struct Racing : RaceTrackRig {
    // The phase is set directly, so no countdown runs and the clock stays where the rig left it
    // until a test changes it.
    explicit Racing(const RaceEvent& event = test::straightSprint()) : RaceTrackRig(event) {
        session->phase = Phase::racing;
    }
    // Drives the car along the lane in 5 m steps up to route distance `to`, tracking each frame.
    void driveTo(RaceRacer& racer, float to, float dt = 0.1f) {
        // The loop counts its own distance rather than rereading progress, so the car keeps moving
        // even when track ignores the racer, as it does during a countdown. The last step stops at
        // or up to 5 m short of `to`. At the default dt, 5 m per 0.1 s agrees with the 50 m/s
        // given to the car.
        for (float d = racer.progress + 5; d <= to; d += 5) {
            moveTo(racer, session->route.sample(d).p, 50);
            // The clock moves on before track, so a gate crossed in this step is stamped with the
            // time at the end of the frame.
            session->clock += dt;
            session->track(racer, dt);
        }
    }
};

// A gate that cannot be crossed the way it faces would otherwise block the race, as gates are
// passed in order. It passes by progress instead, once the racer is more than 80 m beyond it.
TEST(RaceSessionGates, AGateDrivenThroughBackwardsPassesEightyMetresLater) {
    Racing rig;
    RaceRacer& player = rig.add(300);
    // The first gate faces against the road; the route still runs straight past it.
    ASSERT_EQ(rig.session->gates.size(), 3u);
    RaceCourse::Gate& reversed = rig.session->gates[0];
    reversed.marker.yaw = 180;
    float passedAt = -1;
    // The loop stops at the first step that advances nextGate. Steps are 5 m long, so the passing
    // distance can only be pinned to between 80 and 85 m behind the gate. The clock is not touched
    // here, hence the 0.0 s in the log line.
    for (float d = 305; d <= 600 && passedAt < 0; d += 5) {
        rig.moveTo(player, rig.session->route.sample(d).p, 50);
        rig.session->track(player, 0.1f);
        if (player.nextGate == 1) passedAt = player.progress;
    }
    EXPECT_GT(passedAt, reversed.dist + 80);
    EXPECT_LE(passedAt, reversed.dist + 85);
    EXPECT_EQ(rig.takeLines(), (std::vector<std::string>{"  punto de control 1/3 a 0.0 s (posición 1)"}));
    EXPECT_EQ(rig.huds[0]->messages, (std::vector<Message>{{Message::Checkpoint{}}}));
}

TEST(RaceSessionGates, AFastCarPassesEveryGateItCrossedInOneFrameInOrder) {
    // Two checkpoints and the finish lie within 70 m, so one move of more than 200 m sweeps across
    // all three gates.
    Racing rig(test::straightSprint({400, 430}, 470));
    RaceRacer& player = rig.add(370);
    rig.session->clock = 12.5;
    // From before the first checkpoint to past the finish in one frame, far beyond the projection's reach.
    rig.moveTo(player, {600, -1.8f, 0}, 80);
    // The gates must be found from the segment the car moved along, since progress stays at 370
    // and would show none of them passed. They also have to be taken in order within the one call,
    // because each pass makes the next gate the one to test.
    rig.session->track(player, 0.1f);
    EXPECT_EQ(player.nextGate, 3);
    EXPECT_TRUE(player.finished);
    EXPECT_EQ(player.finishTime, 12.5);
    EXPECT_EQ(player.progress, 370) << "too far from the line to move the progress";
    EXPECT_EQ(rig.takeLines(), (std::vector<std::string>{"  punto de control 1/3 a 12.5 s (posición 1)",
                                                         "  punto de control 2/3 a 12.5 s (posición 1)",
                                                         "  vuelta 1: 12.50 s (posición 1)",
                                                         "  JUGADOR H0 termina en 12.50 s"}));
    EXPECT_EQ(rig.huds[0]->messages, (std::vector<Message>{{Message::Checkpoint{}}, {Message::Checkpoint{}}}))
        << "a one-lap race has no final lap";
    EXPECT_EQ(rig.session->phase, Phase::finishing) << "the only human is out";
}

TEST(RaceSessionGates, OnlyRunningRacersInARunningRacePassGates) {
    struct Case {
        const char* what;
        Phase phase;
        bool dnf;
        int nextGate;
    };
    // Gates still count in the finishing phase, so racers behind the last human can complete their
    // race. Each case gets a new rig, as the phase and the racer's state would otherwise carry
    // over.
    for (const Case c : {Case{"countdown", Phase::countdown, false, 0}, Case{"racing", Phase::racing, false, 1},
                         Case{"finishing", Phase::finishing, false, 1}, Case{"disqualified", Phase::racing, true, 0}}) {
        Racing rig;
        RaceRacer& opponent = rig.add(370, std::nullopt);
        rig.session->phase = c.phase;
        opponent.dnf = c.dnf;
        rig.driveTo(opponent, 420);
        EXPECT_EQ(opponent.nextGate, c.nextGate) << c.what;
        EXPECT_TRUE(rig.lines.empty()) << "an opponent's checkpoint is silent: " << c.what;
    }
}

// The car is placed 80 m back along the route, but progress follows by at most 30 m a frame: 200,
// 170, 140. A car placed to the left of the line, at +y, has a negative lateral.
TEST(RaceSessionGates, ProgressFollowsTheLineButNeverDropsMoreThanThirtyMetresAFrame) {
    Racing rig;
    RaceRacer& player = rig.add(200);
    rig.moveTo(player, rig.session->route.sample(120).p + glm::vec3(0, 4, 0));
    rig.session->track(player, 0.1f);
    EXPECT_EQ(player.progress, 170);
    EXPECT_NEAR(player.lateral, -4, 1e-3f);
    rig.session->track(player, 0.1f);
    EXPECT_EQ(player.progress, 140);
    // Far off the line: progress and lateral stay, the gap says how far.
    rig.moveTo(player, rig.session->route.sample(140).p + glm::vec3(0, 70, 0));
    rig.session->track(player, 0.1f);
    EXPECT_EQ(player.progress, 140);
    EXPECT_NEAR(player.lateral, -4, 1e-3f);
    EXPECT_NEAR(player.gap, 70, 1e-3f);
}

TEST(RaceSessionLaps, LapsTimeTheBestLapWarnTheFinalLapAndFinishTheRace) {
    RaceEvent event = test::straightSprint({400}, 800);
    event.kind = RaceEvent::Kind::circuit;
    event.laps = 3;
    Racing rig(event);
    ASSERT_EQ(rig.session->laps, 3);
    RaceRacer& player = rig.add(0);
    // With a single checkpoint at index 0, the finish is gate 1. passGate takes the index it is
    // given, so the laps can be driven by finish passes alone.
    const int finishGate = 1;
    ASSERT_TRUE(rig.session->gates[finishGate].isFinish);
    // Each lap is the clock minus lapStart, which then becomes the clock: 50 − 0, 95 − 50 = 45,
    // 145 − 95 = 50. The third pass uses up the laps and finishes the race, and the best lap stays
    // at 45 because 50 does not beat it.
    for (const double at : {50.0, 95.0, 145.0}) {
        rig.session->clock = at;
        rig.session->passGate(player, finishGate);
    }
    EXPECT_EQ(player.lapTimes, (std::vector<double>{50, 45, 50}));
    EXPECT_EQ(player.bestLap, 45);
    EXPECT_EQ(player.lapStart, 145);
    EXPECT_TRUE(player.finished);
    EXPECT_EQ(rig.takeLines(),
              (std::vector<std::string>{"  vuelta 1: 50.00 s (posición 1)", "  vuelta 2: 45.00 s (posición 1)",
                                        "  vuelta 3: 50.00 s (posición 1)", "  JUGADOR H0 termina en 145.00 s"}));
    EXPECT_EQ(rig.huds[0]->messages, (std::vector<Message>{{Message::FinalLap{}}})) << "after lap 2 only";
}

// The human's 3.5 s grow by the first booth's 12 s to 15.5 s. The second gate has no bonus, so it
// is reported as a plain checkpoint even in a toll-booth race. The opponent passes the same gates
// but gains no time and writes nothing.
TEST(RaceSessionLaps, TollBoothsAddTimeAndOnlyHumansHearOfCheckpoints) {
    RaceEvent event = test::straightSprint({400, 800});
    event.kind = RaceEvent::Kind::tollbooth;
    event.checkpoints[0].timeBonus = 12;
    event.checkpoints[0].name = "norte";
    Racing rig(event);
    RaceRacer& opponent = rig.add(500, std::nullopt);
    RaceRacer& second = rig.add(100, 1);
    second.timeRemaining = 3.5;
    rig.session->clock = 7;
    for (RaceRacer* racer : {&opponent, &second})
        for (const int gate : {0, 1}) rig.session->passGate(*racer, gate);
    EXPECT_EQ(second.timeRemaining, 15.5);
    EXPECT_EQ(opponent.timeRemaining, 0);
    EXPECT_EQ(rig.takeLines(), (std::vector<std::string>{"  peaje norte: +12 s (quedan 15.5 s)",
                                                         "  punto de control 2/3 a 7.0 s (posición 2)"}));
    // HUDs are indexed by human, not by place in the racer list, so human 1's messages land in
    // huds[1].
    EXPECT_EQ(rig.huds[1]->messages, (std::vector<Message>{{Message::Tollbooth{12}}, {Message::Checkpoint{}}}));
    EXPECT_TRUE(rig.huds[0]->messages.empty());
}

TEST(RaceSessionLaps, SpeedTrapsRecordTheFirstPassWithinTheirReach) {
    RaceEvent event = test::straightSprint();
    event.kind = RaceEvent::Kind::speedtrap;
    // The third field is the trap's reach. Trap "a" asks for 5 m but is given the 12 m minimum,
    // and "b" keeps its 20 m. Trap "c" has a position of two entries and cannot be tested,
    // although its reach of 50 m covers the car.
    event.speedtraps = {
        {"a", {200, -1.8f, 0}, 5, 0, 0}, {"b", {300, -1.8f, 0}, 20, 0, 0}, {"c", {350, -1.8f}, 50, 0, 0}};
    Racing rig(event);
    RaceRacer& player = rig.add(150);
    RaceRacer& opponent = rig.add(150, std::nullopt);
    const auto passBy = [&](RaceRacer& racer, float x, float speed) {
        rig.moveTo(racer, {x, -1.8f, 0}, speed);
        rig.session->track(racer, 0.1f);
    };
    passBy(player, 200 - 12.5f, 30);
    EXPECT_TRUE(player.speedtrapSpeeds.empty()) << "a small trap still reaches 12 m, not more";
    // 11.5 m away is inside the minimum reach, so trap 0 records 30 m/s. The pass over its centre
    // at 40 m/s must not replace that. The log shows km/h, 30 × 3.6 = 108, while the HUD message
    // carries m/s.
    passBy(player, 200 - 11.5f, 30);
    passBy(player, 200, 40);
    passBy(player, 300 - 19.5f, 50);
    passBy(player, 350, 50);
    EXPECT_EQ(player.speedtrapSpeeds, (std::map<int, float>{{0, 30}, {1, 50}})) << "a trap without z is skipped";
    passBy(opponent, 200, 25);
    EXPECT_EQ(opponent.speedtrapSpeeds, (std::map<int, float>{{0, 25}}));
    EXPECT_EQ(rig.takeLines(), (std::vector<std::string>{"  radar 1: 108 km/h (H0)", "  radar 2: 180 km/h (H0)"}));
    EXPECT_EQ(rig.huds[0]->messages, (std::vector<Message>{{Message::Speedtrap{30}}, {Message::Speedtrap{50}}}));
}

TEST(RaceSessionHumans, TheWrongWayWarningComesAfterOneAndAHalfSecondsAndDrainsAtTwiceTheRate) {
    Racing rig;
    RaceRacer& player = rig.add(200);
    const glm::vec3 at = player.car->position;
    // The car stays on one spot and keeps its heading, so only the speed passed in decides whether
    // a frame counts as wrong way. Frames of 0.25 s add up exactly in binary floating point, which
    // lets the timers be compared with EXPECT_EQ.
    const auto frames = [&](int n, float speed) {
        for (int i = 0; i < n; ++i) {
            rig.moveTo(player, at, speed, 0);
            rig.session->track(player, 0.25f);
        }
    };
    frames(10, -2.9f);
    EXPECT_EQ(player.wrongWayTime, 0) << "slower than 3 m/s backwards does not count";
    // Six frames make exactly 1.5 s, which is not yet beyond the limit. Four more bring the timer
    // to 2.5 s and turn the warning on.
    frames(6, -5);
    EXPECT_EQ(player.wrongWayTime, 1.5f);
    EXPECT_FALSE(player.hudWrongWay) << "on only beyond 1.5 s";
    frames(4, -5);
    EXPECT_TRUE(player.hudWrongWay);
    EXPECT_EQ(player.wrongWayTime, 2.5f);
    // One forward frame drains 2 × 0.25 = 0.5 s, leaving 2.0 s and the warning on. The next leaves
    // 1.5 s, no longer beyond the limit, so it goes off. The ten frames after that stop at 0
    // rather than going negative, and each change of the warning sends one message.
    frames(1, 5);
    EXPECT_TRUE(player.hudWrongWay);
    frames(1, 5);
    EXPECT_FALSE(player.hudWrongWay) << "1 s too many drains in 0.5 s";
    frames(10, 5);
    EXPECT_EQ(player.wrongWayTime, 0);
    EXPECT_EQ(rig.huds[0]->messages, (std::vector<Message>{{Message::WrongWay{true}}, {Message::WrongWay{false}}}));

    RaceRacer& opponent = rig.add(200, std::nullopt);
    for (int i = 0; i < 10; ++i) {
        rig.moveTo(opponent, at, -10, 0);
        rig.session->track(opponent, 0.25f);
    }
    EXPECT_EQ(opponent.wrongWayTime, 0) << "opponents are not watched";
}

TEST(RaceSessionHumans, AHumanOffTheRouteForSixSecondsOrFallenOutOfTheWorldIsPutBack) {
    Racing rig;
    RaceRacer& player = rig.add(200);
    // A car 85 m to the side of the line counts as off the route.
    const glm::vec3 off = rig.session->route.sample(200).p + glm::vec3(0, 85, 0);
    // Each frame lasts a whole second. Six of them reach the limit exactly without a reset, and
    // the seventh goes beyond it, puts the car back and clears the timer.
    for (int i = 0; i < 6; ++i) {
        rig.moveTo(player, off);
        rig.session->track(player, 1);
    }
    EXPECT_EQ(player.resets, 0);
    EXPECT_EQ(player.offRouteTime, 6);
    rig.moveTo(player, off);
    rig.session->track(player, 1);
    EXPECT_EQ(player.resets, 1);
    EXPECT_EQ(player.offRouteTime, 0);
    EXPECT_NEAR(player.car->position.y, -1.8f, 1e-3f) << "back on the lane";
    EXPECT_EQ(player.lastPos, off) << "the next move is measured from where the car was";

    // 41 m below the route counts as having fallen out of the world, and the reset comes in that
    // same frame with no waiting time.
    rig.moveTo(player, rig.session->route.sample(300).p + glm::vec3(0, 0, -41));
    rig.session->track(player, 0.1f);
    EXPECT_EQ(player.resets, 2);
    EXPECT_EQ(player.car->position.z, 0);
}

TEST(RaceSessionHumans, AResetMarkerPutsTheHumanBackWhenTheCarIsOnIt) {
    RaceEvent event = test::straightSprint();
    RaceMarker strip = raceMarker(300, 0, 0);
    // The width counts across the marker's yaw, so the strip covers y from −5 to 5 and, being 5 m
    // thick, x from 297.5 to 302.5.
    strip.width = 10;
    event.resets = {raceMarker(600, 0, 90), strip};
    Racing rig(event);
    struct Case {
        glm::vec3 at;
        bool reset;
    };
    // The strip is 5 m thick along its yaw and 10 m wide; the other marker lies across the road at x = 600.
    for (const Case c : {Case{{302.4f, 4.9f, 0}, true}, Case{{302.6f, 0, 0}, false}, Case{{300, 5.1f, 0}, false},
                         Case{{300, 0, 20}, false}, Case{{640, 2, 0}, true}, Case{{640, 2.6f, 0}, false}}) {
        RaceRacer& player = rig.add(c.at.x - 10);
        rig.moveTo(player, c.at);
        rig.session->track(player, 0.1f);
        EXPECT_EQ(player.resets, c.reset ? 1 : 0) << c.at.x << ", " << c.at.y << ", " << c.at.z;
        // Removing the racer leaves the session empty, so the next case starts with a new player
        // and a reset count of 0.
        rig.session->racers.pop_back();
    }
}

// The target is progress − 5 + 25 × streak, where the streak grows when the reset is close to the
// last one and otherwise returns to 0. From 500 that gives 495, then 500 − 5 + 25 = 520, then 520
// − 5 + 50 = 565. The result is kept between 0 and 1 m short of the route's end, so progress 2
// goes to 0 and not to −3.
TEST(RaceSessionResets, RepeatedResetsAtOneSpotMoveTwentyFiveMetresFurtherEachTime) {
    Racing rig;
    RaceRacer& player = rig.add(500);
    player.nextGate = int(rig.session->gates.size());  // every gate passed: only the route's end stops a reset
    const float length = rig.session->routeLength();
    struct Step {
        float progress;  // before the reset
        float target;
        int streak;
    };
    const Step steps[] = {{500, 495, 0}, {500, 520, 1}, {520, 565, 2}, {700, 695, 0}, {length + 50, length - 1, 0},
                          {length - 1, length - 1, 1}, {2, 0, 0}};
    int resets = 0;
    for (const Step& s : steps) {
        player.progress = s.progress;
        player.wrongWayTime = player.offRouteTime = 3;
        rig.session->resetRacer(player);
        EXPECT_EQ(player.resetStreak, s.streak) << s.progress;
        EXPECT_EQ(player.lastResetProgress, s.target) << s.progress;
        // A fresh reset moves the car but leaves progress alone. A repeated one writes the target
        // into progress as well.
        EXPECT_EQ(player.progress, s.streak > 0 ? s.target : s.progress);
        const RaceRoute::Point p = rig.session->route.sample(s.target);
        EXPECT_NEAR(player.car->position.x, p.p.x, 1e-3f);
        EXPECT_NEAR(player.car->position.y, p.p.y, 1e-3f);
        // Called on its own, resetRacer sets lastPos to the new place, so the jump is not taken
        // for a move that crosses gates.
        EXPECT_EQ(player.lastPos, player.car->position);
        EXPECT_EQ(player.wrongWayTime + player.offRouteTime, 0);
        EXPECT_EQ(player.resets, ++resets);
    }
    EXPECT_EQ(rig.takeLines()[1], "  reinicio del jugador en la ruta (520 m)");
}

// A reset puts the car back short of the next gate it has to pass, however far on the car got
// and however often it is reset; the gate then passes when driven through.
TEST(RaceSessionResets, AResetNeverLeavesTheNextGateBehindTheCar) {
    Racing rig;
    RaceRacer& player = rig.add(100);
    const std::vector<RaceCourse::Gate>& gates = rig.session->gates;
    ASSERT_GE(gates.size(), 2u);
    const struct {
        const char* what;
        int nextGate;
        float progress;  // before the reset
        int resets;      // in a row at that progress
        float target;    // after the last
    } cases[] = {
        {"well short of the gate", 1, gates[1].dist - 100, 1, gates[1].dist - 105},
        {"repeated up to the gate", 1, gates[1].dist - 30, 3, gates[1].dist - 10},
        {"driven round the gate", 0, gates[0].dist + 30, 1, gates[0].dist - 10},
    };
    for (const auto& c : cases) {
        player.nextGate = c.nextGate;
        // A last reset far from every case's progress makes each case begin with a streak of 0.
        player.lastResetProgress = -1000;
        for (int i = 0; i < c.resets; ++i) {
            // Progress is restored before every reset because a repeated reset changes it, and the
            // steps are meant to be taken from the same spot.
            player.progress = c.progress;
            rig.session->resetRacer(player);
        }
        EXPECT_NEAR(player.lastResetProgress, c.target, 1e-3f) << c.what;
        const RaceRoute::Point p = rig.session->route.sample(c.target);
        EXPECT_NEAR(player.car->position.x, p.p.x, 1e-3f) << c.what;
    }
    // The last case left the car 10 m before gate 0 with nextGate 0, but a fresh reset does not
    // change progress. It is set by hand so that driveTo starts from where the car stands.
    player.progress = gates[0].dist - 10;
    rig.driveTo(player, gates[0].dist + 20);
    EXPECT_EQ(player.nextGate, 1) << "the gate in front passes as the car drives through it";
}

TEST(RaceSessionResets, AFreshResetKeepsTheDriversLaneWithinTheRoad) {
    Racing rig;
    struct Case {
        float laneOffset;
        float y;  // lane centre −1.8: 5.4 m of room to the left, 1.8 m to the right
    };
    for (const Case c : {Case{-3, 1.2f}, Case{3, -2.1f}, Case{-6, 2.1f}}) {
        RaceRacer& opponent = rig.add(400, std::nullopt);
        opponent.driver = std::make_shared<RaceDriver>(*opponent.car, rig.session->route, 0.5f, RaceCatchUpParams{},
                                                       c.laneOffset, false, nullptr, 0);
        opponent.driver->stuckTime = 5;
        rig.session->resetRacer(opponent);
        EXPECT_NEAR(opponent.car->position.y, c.y, 1e-3f) << c.laneOffset;
        EXPECT_EQ(opponent.driver->stuckTime, 0) << "the driver starts over";
        // A repeated reset drives down the line itself.
        rig.session->resetRacer(opponent);
        EXPECT_NEAR(opponent.car->position.y, -1.8f, 1e-3f);
        rig.session->racers.pop_back();
    }
    EXPECT_TRUE(rig.lines.empty()) << "only the player's resets are logged";
}

// Finishing and disqualification exclude each other: whichever comes first stands, and later calls
// of either kind change nothing. An opponent going out does not start the grace time, but the
// first human does, here through a disqualification.
TEST(RaceSessionStandings, FinishingAndDisqualificationCloseARacerOnceAndTheHumansGraceStartsAtTheFirstHuman) {
    Racing rig;
    RaceRacer& opponent = rig.add(100, std::nullopt);
    RaceRacer& second = rig.add(100, 1);
    RaceRacer& third = rig.add(100, 2);
    RaceRacer& player = rig.add(100, 0);
    rig.session->clock = 40;
    rig.session->finish(opponent);
    rig.session->dnf(opponent, "tiempo agotado");
    EXPECT_FALSE(opponent.dnf) << "a finished racer is not disqualified";
    EXPECT_FALSE(rig.session->humansGrace);

    rig.session->dnf(second, "motor roto");
    rig.session->dnf(second, "siniestro total");
    EXPECT_EQ(second.dnfReason, "motor roto");
    EXPECT_EQ(rig.session->humansGrace, 30);
    rig.session->finish(second);
    EXPECT_FALSE(second.finished) << "a disqualified racer never finishes";
    *rig.session->humansGrace = 12;
    // The grace time was lowered to 12 so that a restart at 30 would show when the next human
    // finishes.
    rig.session->clock = 41;
    rig.session->finish(third);
    EXPECT_EQ(rig.session->humansGrace, 12) << "a second human out does not restart it";
    EXPECT_EQ(rig.session->phase, Phase::racing);

    // The player is the last human still racing, so this finish moves the session to the finishing
    // phase. The repeated call at 43 must not overwrite the time of 42.
    rig.session->clock = 42;
    rig.session->finish(player);
    rig.session->clock = 43;
    rig.session->finish(player);
    EXPECT_EQ(player.finishTime, 42);
    EXPECT_EQ(rig.session->phase, Phase::finishing);
    EXPECT_EQ(rig.session->finishHold, 6);
    EXPECT_EQ(rig.takeLines(),
              (std::vector<std::string>{"  rival R termina en 40.00 s", "  H1: motor roto",
                                        "  JUGADOR H2 termina en 41.00 s", "  JUGADOR H0 termina en 42.00 s"}));
    EXPECT_TRUE(rig.huds[1]->messages.empty()) << "no message of a disqualification";
}

TEST(RaceSessionStandings, TheFinishingHoldIsShortForDragRacesAndLoneRacers) {
    struct Case {
        RaceEvent::Kind kind;
        int racers;
        double hold;
    };
    for (const Case c : {Case{RaceEvent::Kind::sprint, 2, 6}, Case{RaceEvent::Kind::sprint, 1, 1.5},
                         Case{RaceEvent::Kind::drag, 2, 1.5}}) {
        RaceEvent event = test::straightSprint();
        event.kind = c.kind;
        Racing rig(event);
        // The first racer is the human and the others are opponents, so the lone-racer case has no
        // one left to wait for.
        for (int i = 0; i < c.racers; ++i) rig.add(0, i == 0 ? std::optional<int>(0) : std::nullopt);
        rig.session->enterFinishing();
        EXPECT_EQ(rig.session->phase, Phase::finishing);
        EXPECT_EQ(rig.session->finishHold, c.hold) << int(c.kind) << " " << c.racers;
        // The hold is changed to a value the session would not choose, so a second call that
        // started it again would be noticed. Restarting it would prolong the finishing phase with
        // every call.
        rig.session->finishHold = 0.5;
        rig.session->enterFinishing();
        EXPECT_EQ(rig.session->finishHold, 0.5) << "only from racing";
    }
}

TEST(RaceSessionStandings, TheRankingPutsFinishersByTimeThenRunnersByProgressThenTheOut) {
    Racing rig;
    // The racer that is out has the most progress of all and still comes last: being out is
    // compared before progress, and finishers are ordered by time and not by progress.
    RaceRacer& out = rig.add(900, std::nullopt);
    RaceRacer& behind = rig.add(100, std::nullopt);
    RaceRacer& late = rig.add(0, std::nullopt);
    RaceRacer& ahead = rig.add(300, 0);
    RaceRacer& early = rig.add(0, 1);
    out.knockedOut = true;
    late.finished = true;
    late.finishTime = 80;
    early.finished = true;
    early.finishTime = 70;
    EXPECT_EQ(rig.session->ranking(), (std::vector<RaceRacer*>{&early, &late, &ahead, &behind, &out}));
}

TEST(RaceSessionOthers, TheOtherRacersComeFirstThenTrafficWithin220Metres) {
    Racing rig;
    RaceRacer& a = rig.add(100, std::nullopt);
    RaceRacer& b = rig.add(150, std::nullopt);
    RaceRacer& player = rig.add(200);
    b.car->speed = 20;
    // The list goes in with one entry to show that others replaces its contents, so a caller can
    // reuse one vector without clearing it.
    std::vector<RaceDriver::Other> list{{}};
    rig.session->others(b, list);
    ASSERT_EQ(list.size(), 2u) << "cleared first, without the racer itself";
    EXPECT_EQ(list[0].pos, a.car->position);
    EXPECT_EQ(list[1].pos, player.car->position);
    EXPECT_EQ(list[1].halfWidth, 0.9f);
    // The same list now describes the player's surroundings: a, then b, in the session's racer
    // order. The velocity is the speed laid along the car's heading, so b's 20 m/s appear as x.
    rig.session->others(player, list);
    EXPECT_NEAR(list[1].vel.x, 20, 1e-4f);

    // This car is about 190 m from the player and is listed after the racers. Its half width comes
    // from its own model, 1.1 m.
    AIVehicle& near = rig.ai.car(0, 400, true, test::CarKind::traffic, test::boxModel("NEAR", 2, 1.1f));
    near.speed = 12;
    rig.ai.car(0, 440);  // beyond 220 m of the player at x ≈ 210
    rig.session->others(player, list);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[2].pos, near.pos);
    EXPECT_NEAR(list[2].vel.x, 12, 1e-4f);
    EXPECT_EQ(list[2].halfWidth, 1.1f);
}

// A road along +x through nodes at these x, walked by the wander.
struct WanderRoad {
    WanderRoad() {
        int last = g.node({0, 0, 0});
        for (const float x : {120, 250, 390, 520, 700, 1010, 1100, 1250, 1600}) {
            const int n = g.node({x, 0, 0});
            g.seg(last, n);
            last = n;
        }
        // A spur closed to traffic next to the start does not catch it.
        const int from = g.node({0, 30, 0}), to = g.node({200, 30, 0});
        g.seg(from, to, RoadNet::noTraffic);
        net.emplace(g.build());
    }
    test::RoadGraph g;
    std::optional<RoadNet> net;
};

TEST(RaceSessionWander, GatesStandOnRoadNodesAtLeast300MetresApartAlongTheWalk) {
    struct Case {
        const char* what;
        RaceMarker from;
        float meters;
        std::vector<float> xs;
        float yaw;
    };
    // From x = 10 the node at 250 is too close, so the first gate is at 390; 520 is only 130 m
    // further and is skipped, and 700 is 310 m on. The 8000 m walks end where the road does. The
    // 650 m one runs out between 520 and 700, and the node at 700 still gets its gate. The start's
    // yaw picks the direction of the walk.
    const Case cases[] = {
        {"forward", raceMarker(10, 28, 0), 8000, {390, 700, 1010, 1600}, 0},
        {"forward, short", raceMarker(10, -1, 20), 650, {390, 700}, 0},
        {"backward", raceMarker(1590, 1, 180), 8000, {1250, 700, 390, 0}, 180},
    };
    for (const Case& c : cases) {
        WanderRoad road;
        const std::vector<RaceMarker> gates = RaceSession::wanderGates(*road.net, c.from, c.meters);
        ASSERT_EQ(gates.size(), c.xs.size()) << c.what;
        for (size_t i = 0; i < gates.size(); ++i) {
            EXPECT_EQ(gates[i].pos, (std::vector<float>{c.xs[i], 0, 0})) << c.what << " " << i;
            // A heading of 180 may also come out as −180, so only the size of the angle is
            // compared.
            EXPECT_NEAR(std::abs(gates[i].yaw), c.yaw, 1e-3f) << c.what << " " << i;
            EXPECT_FALSE(gates[i].name || gates[i].dims || gates[i].timeBonus || gates[i].radius || gates[i].width);
        }
    }
}

TEST(RaceSessionWander, AStartFarFromAnyOpenRoadIsTheOnlyGate) {
    WanderRoad road;
    // The first start is 100 m from the road. The second is 65 m from the closed spur but 95 m
    // from the open road, and the spur must not count. In each case the start marker itself comes
    // back, name included, so the list is never empty here.
    for (const RaceMarker& from : {raceMarker(500, 100, 0), raceMarker(100, 95, 0), raceMarker(100)}) {
        RaceMarker named = from;
        named.name = "salida";
        if (from.pos[1] == 0) named.pos = {100};  // no y: nowhere to search from
        const std::vector<RaceMarker> gates = RaceSession::wanderGates(*road.net, named, 8000);
        ASSERT_EQ(gates.size(), 1u);
        EXPECT_EQ(gates[0].name, "salida");
        EXPECT_EQ(gates[0].pos, named.pos);
    }
}

}  // namespace race_session_track_test
}  // namespace sorvanne

/*
 * Checks who is eliminated in a knockout race and when the race ends. The rig builds four racers
 * in a fixed order, and the tests send them through the finish gate one by one with a clock set by
 * hand. Passing that gate records the lap and runs the elimination check, which can change racer
 * flags, the HUD messages, the log and the session phase.
 */
#include "RaceSessionFixture.h"

#include <gtest/gtest.h>

namespace sorvanne {
namespace race_knockout_test {

using test::RaceTrackRig;
using Phase = RaceSession::Phase;
using Message = RaceHUDMessage;

// A three-lap knockout on the straight test road, racing, with the player first and three
// opponents A, B and C.
struct Knockout : RaceTrackRig {
    static RaceEvent event(int64_t perLap) {
        RaceEvent e = test::straightSprint({400}, 800);
        e.kind = RaceEvent::Kind::knockout;
        e.laps = 3;
        e.knockoutsPerLap = perLap;
        return e;
    }
    explicit Knockout(int64_t perLap) : RaceTrackRig(event(perLap)) {
        session->phase = Phase::racing;
        add(100, 0).name = "JUG";
        for (const char* name : {"A", "B", "C"}) add(100, std::nullopt).name = name;
    }
    RaceRacer& racer(size_t i) { return session->racers[i]; }
    // Completes the lap through the finish gate, as the tracking does.
    void completeLap(size_t i, double at) {
        // The clock must be set before the gate is passed: lap times and the finish time are taken
        // from it.
        session->clock = at;
        session->passGate(racer(i), 1);
    }
};

TEST(RaceKnockout, TheLastOfEachLapGoOutOnceTheOthersHaveCompletedIt) {
    struct Case {
        int64_t perLap;
        std::vector<size_t> completing;  // in order
        std::vector<bool> knockedOut;    // by racer, after the last completion
    };
    // Elimination waits until the racers still in, less the number to go out, have completed the
    // lap: 4 − 1 = 3, or 4 − 2 = 2. Those who have not completed it go out, and counts below one
    // act as one.
    const Case cases[] = {
        {1, {0, 1}, {false, false, false, false}},  // two of four: nobody yet
        {1, {0, 1, 2}, {false, false, false, true}},
        {0, {3, 1, 2}, {true, false, false, false}},  // 0 still knocks one out
        {-3, {3, 1, 2}, {true, false, false, false}},  // and so does a negative count
        {2, {2, 1}, {true, false, false, true}},
    };
    for (const Case& c : cases) {
        Knockout rig(c.perLap);
        double at = 50;
        for (const size_t i : c.completing) rig.completeLap(i, at += 1);
        for (size_t i = 0; i < 4; ++i) EXPECT_EQ(rig.racer(i).knockedOut, c.knockedOut[i]) << c.perLap << " " << i;
    }

    Knockout rig(1);
    for (const size_t i : {1, 2, 3}) rig.completeLap(i, 50 + double(i));
    EXPECT_TRUE(rig.racer(0).knockedOut);
    EXPECT_EQ(rig.huds[0]->messages, (std::vector<Message>{{Message::KnockedOut{"JUG"}}}));
    // Taking the lines also empties the log, so the later check sees just what the repeated call
    // writes.
    EXPECT_EQ(rig.takeLines().back(), "  eliminado: JUG (vuelta 1)");
    EXPECT_EQ(rig.session->phase, Phase::finishing) << "the only human is out";
    rig.session->knockoutCheck(1);
    EXPECT_EQ(rig.takeLines(), std::vector<std::string>{}) << "a later call for lap 1 finds nobody behind";
    EXPECT_FALSE(rig.racer(1).knockedOut || rig.racer(2).knockedOut || rig.racer(3).knockedOut);
}

TEST(RaceKnockout, TheLastRacerStandingFinishesAtThatMoment) {
    Knockout rig(1);
    // A disqualified racer no longer counts, so three remain and two completions are enough to put
    // A out. On lap 2 two remain, so the player's completion alone removes B and ends the race at
    // 100 s, without a third lap.
    rig.racer(3).dnf = true;
    rig.completeLap(2, 50);
    rig.completeLap(0, 51);
    EXPECT_TRUE(rig.racer(1).knockedOut);
    rig.completeLap(0, 100);
    EXPECT_TRUE(rig.racer(2).knockedOut);
    EXPECT_TRUE(rig.racer(0).finished);
    EXPECT_EQ(rig.racer(0).finishTime, 100);
    EXPECT_EQ(rig.session->phase, Phase::finishing);
    EXPECT_EQ(rig.takeLines(), (std::vector<std::string>{"  vuelta 1: 51.00 s (posición 1)", "  eliminado: A (vuelta 1)",
                                                         "  vuelta 2: 49.00 s (posición 1)", "  eliminado: B (vuelta 2)"}))
        << "the finish of the last one standing writes no line";
}

}  // namespace race_knockout_test
}  // namespace sorvanne

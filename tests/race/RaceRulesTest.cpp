/*
 * Checks the race rules on a race set up by hand: drag engine heat, shift rating and crash
 * detection, the toll booth clock, challenge milestones, arrests and forced pursuits. A test
 * builds a rig, writes its inputs straight into the racer, the session or the police, runs the
 * rules or the HUD update, and reads the racer, the phase and the log back. Rules puts the session
 * straight into racing; Challenge adds police counters and a heat level on top. AIConfig::police
 * is shared by all rigs and written by the Rules constructor, so a test that wants another value
 * must set it after building its rig.
 */
#include "RaceSessionFixture.h"

#include "ai/AITables.h"
#include "ai/PoliceManager.h"
#include "race/RaceHUDFeed.h"

#include <gtest/gtest.h>

namespace sorvanne {
namespace race_rules_test {

using test::RaceTrackRig;
using Phase = RaceSession::Phase;
using PoliceState = PoliceManager::State;
using Message = RaceHUDMessage;

constexpr float kFrame = 1.0f / 64;  // exact in binary, so whole seconds land on frames

// A race of `kind` on the straight test road, racing, with the player's physics car at 100 m and
// the police switched off unless a test turns them on.
struct Rules : RaceTrackRig {
    static RaceEvent event(RaceEvent::Kind kind) {
        RaceEvent e = test::straightSprint({}, 1200);
        e.kind = kind;
        return e;
    }
    explicit Rules(RaceEvent::Kind kind) : Rules(event(kind)) {}
    explicit Rules(const RaceEvent& e) : RaceTrackRig(e), me(add(100, 0, true)) {
        AIConfig::police = false;
        session->phase = Phase::racing;
    }
    EngineRacer& engine() { return me.car->vehicle->engine; }
    // Frames of the rules until the player is out, at most `limit`.
    int framesUntilOut(int limit) {
        // The frame that puts the player out is counted too, so the result is the number of
        // rules() calls it took. A result equal to `limit` can also mean that the player is still
        // racing, which is what the sprint half of the toll booth test relies on.
        int frames = 0;
        while (!me.dnf && frames < limit) {
            session->rules(kFrame);
            ++frames;
        }
        return frames;
    }

    // Bound in the constructor to the racer add() returned, so what a test writes here is what the
    // session's rules work on.
    RaceRacer& me;
};

TEST(RaceRules, ADragEngineHeatsAboveNinetySevenPercentOfTheRedLineAndCoolsAtOrBelowIt) {
    Rules rig(RaceEvent::Kind::drag);
    ASSERT_TRUE(rig.me.car->vehicle);
    rig.engine().engine.RED_LINE = 10000;

    rig.engine().rpm = 9700;  // exactly 97 %
    rig.me.engineTemp = 0.5f;
    // 64 frames make one second, so 0.5 − 0.12 leaves 0.38. The five seconds after that would take
    // off 0.60, more than is left, so the exact 0 can only come from the lower limit.
    for (int i = 0; i < 64; ++i) rig.session->rules(kFrame);
    EXPECT_NEAR(rig.me.engineTemp, 0.38f, 1e-4f) << "0.12 a second";
    for (int i = 0; i < 64 * 5; ++i) rig.session->rules(kFrame);
    EXPECT_EQ(rig.me.engineTemp, 0) << "never below 0";

    rig.engine().rpm = 9710;
    // The count starts from the 0 the cooling above left behind. After 142 frames the heat is 142
    // × 0.45 / 64 = 0.998; the 143rd would make it 1.005, and the value is held at exactly 1.
    EXPECT_EQ(rig.framesUntilOut(1000), 143) << "1/0.45 s from cold is 142.2 frames";
    EXPECT_EQ(rig.me.engineTemp, 1);
    EXPECT_EQ(rig.me.dnfReason, "motor roto");
    EXPECT_EQ(rig.session->phase, Phase::finishing) << "no human is left racing";
}

TEST(RaceRules, AnUpShiftIsRatedByHowFarItMissedTheShiftPoint) {
    struct Case {
        int from, to;
        float off;  // share of the shift point the shift missed it by
        int rating;
    };
    const Case cases[] = {
        {2, 3, 0, 2}, {2, 3, 0.05f, 1}, {2, 3, -0.05f, 1}, {3, 4, 0.15f, 0},
        {4, 3, 0, -1},  // a down-shift keeps the rating
        {1, 2, 0, -1},  // so does a shift out of neutral
    };
    for (const Case& c : cases) {
        Rules rig(RaceEvent::Kind::drag);
        EngineRacer& engine = rig.engine();
        engine.calcShiftPoints();
        const std::vector<float>& ratios = engine.tranny.GEAR_RATIO;
        // Ratings run from 0 to 2, so a −1 that survives proves the rule left the field alone. A
        // shift shows as lastGear differing from the engine's gear, which is why both are set by
        // hand.
        rig.me.shiftQuality = -1;
        rig.me.lastGear = c.from;
        engine.gear = c.to;
        const float point = engine.shiftPoint(c.from, c.to);
        if (c.rating >= 0) {
            // The miss is measured as a share of this point, so without a real shift point the
            // rated cases would prove nothing.
            ASSERT_GT(point, 1) << c.from;
        }
        // The engine speed after the shift that was `point` × (1 + off) before it.
        engine.rpm = point * (1 + c.off) * ratios[size_t(c.to)] / ratios[size_t(c.from)];
        // The rule finds the engine already in the new gear and has to undo the change of ratio to
        // learn the speed at the shift. A miss of 5 % either way rates 1 and one of 15 % rates 0.
        // lastGear follows the gear even when no rating is given, so the same shift is not seen
        // again on the next frame.
        rig.session->humanRules(rig.me, kFrame);
        EXPECT_EQ(rig.me.shiftQuality, c.rating) << c.from << "→" << c.to << " " << c.off;
        EXPECT_EQ(rig.me.lastGear, c.to);
    }
}

TEST(RaceRules, TheHUDSeesNoShiftUntilTheFirstRatedOneAndABadOneAsThree) {
    EXPECT_EQ(RaceHUDFeed::shiftLight(std::nullopt), 0);
    EXPECT_EQ(RaceHUDFeed::shiftLight(0), 3);
    EXPECT_EQ(RaceHUDFeed::shiftLight(1), 1);
    EXPECT_EQ(RaceHUDFeed::shiftLight(2), 2);

    Rules rig(RaceEvent::Kind::drag);
    // Nothing has been rated on this new rig, hence the first 0 in the list. The 3 comes from the
    // second update, after a rating of 0.
    rig.session->updateHUD();
    rig.me.shiftQuality = 0;
    rig.session->updateHUD();
    EXPECT_EQ(rig.huds[0]->shifts, (std::vector<int>{0, 3}));
}

TEST(RaceRules, ADragCarLosingFourteenMetresPerSecondWithinSixFramesFromAboveFifteenIsWrecked) {
    struct Case {
        std::vector<float> speeds;
        bool wrecked;
    };
    // The first case drops 30 − 10 = 20 within six samples. The second drops 15, but starts at 15
    // and not above it. In the third the first six samples lose 30 − 17 = 13 and the last six 28 −
    // 15 = 13; only a window of seven would see 15.
    const Case cases[] = {
        {{30, 28, 24, 20, 16, 10}, true},
        {{15, 12, 9, 6, 3, 0}, false},       // the oldest must be above 15
        {{30, 28, 25, 22, 19, 17, 15}, false},  // the 30 of seven frames ago has left the window
    };
    for (const Case& c : cases) {
        Rules rig(RaceEvent::Kind::drag);
        // One car is much closer to the player at 100 m than the other, so the log line about the
        // nearest AI car has a single right answer.
        AIVehicle& near = rig.ai.car(0, 150);
        rig.ai.car(0, 900);
        for (const float speed : c.speeds) {
            rig.me.car->speed = speed;
            rig.session->rules(kFrame);
        }
        EXPECT_LE(rig.me.crashWindow.size(), 6u);
        EXPECT_EQ(rig.me.dnf, c.wrecked) << c.speeds.front();
        if (!c.wrecked) continue;
        EXPECT_EQ(rig.me.dnfReason, "siniestro total");
        const std::vector<std::string> lines = rig.takeLines();
        ASSERT_EQ(lines.size(), 3u);
        const glm::vec3 at = rig.me.car->position;
        char expected[200];
        std::snprintf(expected, sizeof expected,
                      "  choque: 30.0 → 10.0 m/s en (%.0f, %.0f) a 100 m de ruta (desvío %.1f m)", double(at.x),
                      double(at.y), double(rig.me.lateral));
        EXPECT_EQ(lines[0], expected);
        std::snprintf(expected, sizeof expected, "  coche de la IA más cercano: box a %.1f m",
                      double(glm::length(near.pos - at)));
        EXPECT_EQ(lines[1], expected);
        EXPECT_EQ(lines[2], "  H0: siniestro total");
    }
}

TEST(RaceRules, TheTollBoothClockRunsOutAndShowsZero) {
    Rules rig(RaceEvent::Kind::tollbooth);
    rig.me.timeRemaining = 10;
    // Ten seconds of 64 frames. The step is exact in binary, so the clock reaches 0 on frame 640
    // without rounding adding one.
    EXPECT_EQ(rig.framesUntilOut(2000), 640);
    EXPECT_EQ(rig.me.timeRemaining, 0);
    EXPECT_EQ(rig.me.dnfReason, "tiempo agotado");
    rig.session->updateHUD();
    EXPECT_EQ(rig.huds[0]->timers.back(), 0);

    Rules sprint(RaceEvent::Kind::sprint);
    // 200 frames are just over three seconds, so a clock that ran here would have used up its one
    // second by frame 64.
    sprint.me.timeRemaining = 1;
    EXPECT_EQ(sprint.framesUntilOut(200), 200) << "other kinds have no clock";
    EXPECT_EQ(sprint.me.timeRemaining, 1);
}

// A challenge with the police on and the counters taken at its start.
struct Challenge : Rules {
    // Static because it makes the argument for the base class constructor, before any part of the
    // rig exists.
    static RaceEvent event(const std::string& milestone, float threshold, bool bigger) {
        RaceEvent e = Rules::event(RaceEvent::Kind::challenge);
        e.challenge = RaceChallenge{milestone, threshold, bigger, false};
        return e;
    }
    Challenge(const std::string& milestone, float threshold, bool bigger)
        : Rules(event(milestone, threshold, bigger)) {
        // The counter is raised before statsAtStart takes its copy below. A case that then
        // destroys 2 cops brings the total to 6, and the milestone must read 6 − 4 = 2.
        ai.world->stats.copsDestroyed = 4;  // before the race: not counted
        session->overrides.open(session->event, {}, system.world, &police());
        session->statsAtStart = ai.world->stats;
        session->pursuitStartTime = 0;
        // A level to chase at and a player to chase: a forced pursuit then lifts the lockout.
        ai.world->tables = AITables::decode(R"({"heatTable":["heat1"],"pursuitLevels":{"heat1":{}}})");
        ai.world->player.exists = true;
        // forcedAPursuit() takes a lockout of 0 as the sign of a forced pursuit, so it has to
        // start at something else.
        police().lockout = 7;
    }
    PoliceManager& police() { return *ai.world->police; }
    // Whether the race forced a pursuit; the end of the race leaves a chase running.
    bool forcedAPursuit() {
        // Read before the overrides are closed, so nothing the closing does to the police can pass
        // for a forced pursuit. The call also overwrites the police state and ends the overrides,
        // so it belongs at the end of a test.
        const bool forced = police().lockout == 0;
        police().state = PoliceState::chase;
        session->overrides.close();
        EXPECT_EQ(police().state, PoliceState::chase) << "the end of a race ends no pursuit";
        return forced;
    }
};

TEST(RaceRules, AChallengeIsWonOrLostByItsMilestone) {
    struct Case {
        std::string milestone;
        float threshold;
        bool bigger;
        PoliceState state;
        double clock;
        int copsDestroyed;  // during the race
        std::string outcome;  // "won", "open" or the player's disqualification
        float value;
    };
    // With `bigger` the value must reach the threshold: 2 of 3 stays open, 3 wins. Without it the
    // value must not exceed the threshold, and it is judged only once the police are evaded: 130
    // against 120 stays open during the chase and loses after it. An unknown milestone reads 0,
    // which can never reach 3 but does stay under it.
    const Case cases[] = {
        {"cops_destroyed", 3, true, PoliceState::chase, 40, 2, "open", 2},
        {"cops_destroyed", 3, true, PoliceState::chase, 40, 3, "won", 3},
        {"pursuit_evasion_time", 120, false, PoliceState::chase, 130, 0, "open", 130},
        {"pursuit_evasion_time", 120, false, PoliceState::evaded, 100, 0, "won", 100},
        {"pursuit_evasion_time", 120, false, PoliceState::evaded, 130, 0, "evasión demasiado lenta", 130},
        {"pursuit_evasion_time", 0, false, PoliceState::evaded, 0, 0, "open", 0},  // 0 is no goal to meet
        {"pursuit_evasion_time", 0, false, PoliceState::evaded, 1, 0, "evasión demasiado lenta", 1},
        {"pursuit_length", 0, true, PoliceState::chase, 50, 0, "open", 50},
        {"no_such_goal", 3, true, PoliceState::chase, 50, 9, "open", 0},
        {"no_such_goal", 3, false, PoliceState::evaded, 50, 0, "won", 0},
    };
    for (const Case& c : cases) {
        Challenge rig(c.milestone, c.threshold, c.bigger);
        rig.police().state = c.state;
        rig.ai.world->stats.copsDestroyed += c.copsDestroyed;
        rig.session->clock = c.clock;
        // Drops whatever the set-up logged, so the comparison for a won case sees only the lines
        // of this one frame.
        rig.takeLines();
        rig.session->rules(kFrame);
        const std::string what = c.milestone + " " + std::to_string(c.clock);
        EXPECT_EQ(rig.session->milestoneValue, c.value) << what;
        const std::string outcome = rig.me.finished ? "won" : rig.me.dnf ? rig.me.dnfReason : "open";
        EXPECT_EQ(outcome, c.outcome) << what;
        EXPECT_EQ(rig.session->phase, c.outcome == "open" ? Phase::racing : Phase::finishing) << what;
        if (c.outcome == "won") {
            EXPECT_EQ(rig.me.finishTime, c.clock);
            char line[200];
            std::snprintf(line, sizeof line, "  desafío cumplido: %s = %.0f (objetivo %.0f)", c.milestone.c_str(),
                          double(c.value), double(c.threshold));
            EXPECT_EQ(rig.takeLines(), std::vector<std::string>{line}) << what;
        }
    }
}

TEST(RaceRules, AChallengeWithoutAPursuitForcesOneAfterFiveSeconds) {
    // The limit is exclusive: at exactly 5 s nothing is forced yet.
    for (const double clock : {5.0, 5.1}) {
        Challenge rig("pursuit_length", 100, true);
        rig.session->clock = clock;
        rig.session->rules(kFrame);
        EXPECT_EQ(rig.forcedAPursuit(), clock > 5) << clock;
    }
    Challenge running("pursuit_length", 100, true);
    running.session->clock = 50;
    // Cooldown still counts as a running pursuit, so even at 50 s, far past the limit, none is
    // forced.
    running.police().state = PoliceState::cooldown;
    running.session->rules(kFrame);
    EXPECT_FALSE(running.forcedAPursuit()) << "a pursuit runs";
}

TEST(RaceRules, WithThePoliceSwitchedOffThereIsNoArrestNoGoalAndNoForcedPursuit) {
    Challenge rig("cops_destroyed", 3, true);
    AIConfig::police = false;
    // Three rules are tempted at once: a busted player, 5 cops destroyed where 3 would win, and a
    // clock well past the 5 s after which a pursuit is forced.
    rig.police().state = PoliceState::busted;
    rig.ai.world->stats.copsDestroyed += 5;
    rig.session->clock = 30;
    rig.session->rules(kFrame);
    EXPECT_FALSE(rig.me.dnf || rig.me.finished);
    EXPECT_EQ(rig.session->milestoneValue, 0);
    EXPECT_FALSE(rig.forcedAPursuit());

    // The counterpart with the police left on: the same busted state now puts the player out, so
    // the silence above is due to the switch.
    Challenge on("cops_destroyed", 3, true);
    on.police().state = PoliceState::busted;
    on.session->rules(kFrame);
    EXPECT_EQ(on.me.dnfReason, "arrestado");
}

}  // namespace race_rules_test
}  // namespace sorvanne

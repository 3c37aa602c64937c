/*
 * Checks how racers are ranked and how a race is settled, on plain lists of racers without a
 * session. Ranking sorts by a key of state, time or points, and progress, so the key must be a
 * consistent ordering even on NaN and infinity. Settling first writes estimated finish times into
 * opponents still racing, then ranks everyone and builds the result rows, the outcome with its
 * rewards, and the log lines. The player is never given an estimate, so an unfinished player
 * loses.
 */
#include "race/RaceStandings.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <random>

namespace sorvanne {
namespace race_standings_test {

// Ranking and settling need the name and the race state only, so the other constructor arguments
// stay empty.
RaceRacer racer(const std::string& name, float progress, bool isPlayer = false) {
    RaceRacer r(name, isPlayer, nullptr, std::nullopt);
    r.progress = progress;
    return r;
}

// The ranking holds pointers into `racers`, so the vector must not grow or shrink while they are
// in use. Names are copied out to make orders easy to compare.
std::vector<std::string> order(std::vector<RaceRacer>& racers, bool byPoints = false) {
    std::vector<std::string> names;
    for (const RaceRacer* r : RaceStandings::ranking(racers, byPoints)) names.push_back(r->name);
    return names;
}

TEST(RaceStandings, FinishedThenRacingThenOut) {
    std::vector<RaceRacer> racers;
    racers.push_back(racer("ko", 900));
    racers.back().knockedOut = true;
    racers.push_back(racer("slow", 100));
    racers.push_back(racer("late", 1000));
    racers.back().finished = true;
    racers.back().finishTime = 80;
    racers.push_back(racer("dq", 950));
    racers.back().dnf = true;
    racers.push_back(racer("fast", 400));
    racers.push_back(racer("early", 1000));
    racers.back().finished = true;
    racers.back().finishTime = 70;
    // NaN compares false with everything, so progress used as it is would break the sort. This
    // racer ranks behind the other runners but still ahead of those who are out.
    racers.push_back(racer("nan", std::nanf("")));
    // Equal progress keeps the order of the list, and being the player gives no advantage: "fast"
    // was added first and stays ahead.
    racers.push_back(racer("tie", 400, true));
    // The knocked-out and the disqualified are not ordered against each other: the racers' order.
    EXPECT_EQ(order(racers), (std::vector<std::string>{"early", "late", "fast", "tie", "slow", "nan", "ko", "dq"}));
}

TEST(RaceStandings, TheKnockedOutAndTheDisqualifiedKeepTheRacersOrderWhateverTheirProgress) {
    struct Out {
        const char* name;
        float progress;
        bool knockedOut;  // else disqualified
    };
    const struct {
        std::vector<Out> out;
        std::vector<std::string> order;
    } cases[] = {
        {{{"ko", 100, true}, {"dq", 900, false}}, {"vivo", "ko", "dq"}},
        {{{"dq", 100, false}, {"ko", 900, true}}, {"vivo", "dq", "ko"}},
        // Within one state progress still counts.
        {{{"ko1", 100, true}, {"ko2", 900, true}}, {"vivo", "ko2", "ko1"}},
        {{{"dq1", 100, false}, {"dq2", 900, false}}, {"vivo", "dq2", "dq1"}},
    };
    // Nobody here has a speed-trap record, so all points are equal and ranking by points must give
    // the same orders.
    for (const bool byPoints : {false, true})
        for (const auto& c : cases) {
            std::vector<RaceRacer> racers;
            for (const Out& o : c.out) {
                racers.push_back(racer(o.name, o.progress));
                racers.back().knockedOut = o.knockedOut;
                racers.back().dnf = !o.knockedOut;
            }
            // The one racer still running has the least progress and is added last, so only its
            // state can bring it to the front.
            racers.push_back(racer("vivo", 10));
            EXPECT_EQ(order(racers, byPoints), c.order) << c.out[0].name << " " << byPoints;
        }
}

TEST(RaceStandings, ByPointsRanksSpeedTrapTotalsThenProgress) {
    std::vector<RaceRacer> racers;
    // The first pair is written out so that the type of the list's elements can be deduced; the
    // braces after it then convert to that type.
    for (const auto& [name, progress] : {std::pair{"a", 300}, {"b", 500}, {"c", 100}}) racers.push_back(racer(name, progress));
    racers[0].speedtrapSpeeds = {{0, 40}, {1, 30}};
    racers[1].speedtrapSpeeds = {{0, 50}, {1, 20}};
    racers[2].speedtrapSpeeds = {{0, 80}};
    EXPECT_EQ(order(racers, true), (std::vector<std::string>{"c", "b", "a"}));  // 70 = 70: b is further
    EXPECT_EQ(order(racers, false), (std::vector<std::string>{"b", "a", "c"}));
}

// Sorting with a comparison that is not a strict weak ordering is undefined behaviour. The test
// compares every triple of 60 racers, in both ranking modes, for the rules such an ordering must
// keep.
TEST(RaceStandings, KeyIsAStrictWeakOrderingOnHostileValues) {
    // The fixed seed gives the same racers on every run, so a failure can be repeated.
    std::mt19937 gen(11);
    const float values[] = {0, 1, -1, 1e30f, std::nanf(""), std::numeric_limits<float>::infinity()};
    std::vector<RaceRacer> racers;
    for (int i = 0; i < 60; ++i) {
        RaceRacer r = racer(std::to_string(i), values[gen() % 6]);
        r.finished = gen() % 3 == 0;
        // The time is set independently of the finished flag, so there are finishers without a
        // time and runners with one.
        if (gen() % 2) r.finishTime = values[gen() % 6];
        r.knockedOut = gen() % 4 == 0;
        r.dnf = gen() % 4 == 0;
        r.speedtrapSpeeds[0] = values[gen() % 6];
        racers.push_back(std::move(r));
    }
    for (const bool byPoints : {false, true})
        for (const RaceRacer& a : racers)
            for (const RaceRacer& b : racers) {
                const auto ka = RaceStandings::key(a, byPoints), kb = RaceStandings::key(b, byPoints);
                // When a and b are the same racer this also shows that no key is less than itself.
                EXPECT_FALSE(ka < kb && kb < ka);
                for (const RaceRacer& c : racers) {
                    const auto kc = RaceStandings::key(c, byPoints);
                    if (ka < kb && kb < kc) {
                        EXPECT_TRUE(ka < kc);
                    }
                    // Being equivalent must carry over too: if a ties with b and b with c, then a
                    // ties with c. A NaN compared directly would tie with everything and break
                    // this.
                    if (!(ka < kb) && !(kb < ka) && !(kb < kc) && !(kc < kb)) {
                        EXPECT_TRUE(!(ka < kc) && !(kc < ka));
                    }
                }
            }
}

// The estimate is clock + remaining distance ÷ average speed, where the speed is progress ÷ clock.
// The lower limits of 1 s and 5 m/s prevent a division by zero and huge times for a racer that has
// barely moved. In the last case 20 m in 0.5 s would be 40 m/s; counting 1 s gives 20 m/s, and so
// 0.5 + 4 = 4.5 s.
TEST(RaceStandings, EstimatedFinishUsesTheAverageSpeedAtLeastFiveMetresPerSecond) {
    EXPECT_DOUBLE_EQ(RaceStandings::estimatedFinish(50, 2000, 1000), 100);   // 20 m/s over 1000 m
    EXPECT_DOUBLE_EQ(RaceStandings::estimatedFinish(100, 1000, 100), 280);   // 1 m/s counts as 5
    EXPECT_DOUBLE_EQ(RaceStandings::estimatedFinish(0, 1000, 0), 200);       // no clock yet
    EXPECT_DOUBLE_EQ(RaceStandings::estimatedFinish(0.5, 100, 20), 0.5 + 80.0 / 20);  // clock counts as 1 s
}

// Three racers on a 1000 m route, with the player at index 2 and already at its end. The tests
// read racers by index after settling, so settle must rank them without reordering this vector.
struct Race {
    RaceEvent event;
    std::vector<RaceRacer> racers;
    std::vector<std::string> log;

    Race(RaceEvent::Kind kind) {
        event.kind = kind;
        event.eventId = "1.4.2";
        // The fraction shows that rewards are cut to whole numbers: 2500.9 pays 2500.
        event.cash = 2500.9f;
        event.reputation = 300;
        racers.push_back(racer("Ana", 600));
        racers.push_back(racer("Bo", 900));
        racers.push_back(racer("TÚ", 1000, true));
    }
    RaceStandings::Settlement settle(RaceContext context = RaceContext::career, double clock = 60) {
        return RaceStandings::settle(racers, event, context, clock, 1000, 42, [this](const std::string& line) {
            log.push_back(line);
        });
    }
};

TEST(RaceStandings, SettleEstimatesTheRestAndPaysACareerWin) {
    Race race(RaceEvent::Kind::sprint);
    race.racers[2].finished = true;
    race.racers[2].finishTime = 55.5;
    race.racers[2].bestLap = 55.5;
    const auto settled = race.settle();
    // Bo at 15 m/s has 100 m left, Ana at 10 m/s 400 m.
    EXPECT_DOUBLE_EQ(*race.racers[1].finishTime, 60 + 100 / 15.0);
    EXPECT_DOUBLE_EQ(*race.racers[0].finishTime, 100);
    EXPECT_TRUE(race.racers[0].finished);
    const std::vector<RaceResultRow> rows = {{1, "TÚ", true, 55.5, 55.5, std::nullopt},
                                             {2, "Bo", false, 60 + 100 / 15.0, std::nullopt, std::nullopt},
                                             {3, "Ana", false, 100.0, std::nullopt, std::nullopt}};
    EXPECT_EQ(settled.results.rows, rows);
    EXPECT_EQ(settled.outcome.rows, rows);
    EXPECT_TRUE(settled.outcome.playerWon);
    EXPECT_TRUE(settled.results.playerWon);
    EXPECT_EQ(settled.outcome.playerPosition, 1);
    EXPECT_EQ(settled.outcome.cash, 2500);
    EXPECT_EQ(settled.outcome.bounty, 300);
    EXPECT_EQ(settled.results.cash, 2500);
    EXPECT_EQ(settled.results.kind, RaceKind::sprint);
    EXPECT_EQ(settled.results.eventName, "1.4.2");
    EXPECT_FALSE(settled.outcome.abandoned);
    EXPECT_FALSE(settled.outcome.milestoneValue);
    EXPECT_EQ(race.log, (std::vector<std::string>{
                            "Resultado 1.4.2: GANADA · posición 1/3 · tiempo 55.50 s · dinero 2500 · recompensa 300",
                            "   1. TÚ 55.50 s", "   2. Bo 66.67 s", "   3. Ana 100.00 s"}));
}

TEST(RaceStandings, SettleGivesNothingToAQuickRaceOrALoss) {
    Race quick(RaceEvent::Kind::circuit);
    quick.racers[2].finished = true;
    quick.racers[2].finishTime = 50;
    // The race is won by the same rules as in a career. Only the context makes the rewards 0.
    const auto q = quick.settle(RaceContext::quickRace);
    EXPECT_TRUE(q.outcome.playerWon);
    EXPECT_EQ(q.outcome.cash + q.outcome.bounty + q.results.cash + q.results.bounty, 0);

    // The player still racing is not estimated: it stays unfinished, behind the estimates, and loses.
    Race lost(RaceEvent::Kind::sprint);
    const auto l = lost.settle();
    EXPECT_FALSE(lost.racers[2].finished);
    EXPECT_FALSE(l.outcome.playerWon);
    EXPECT_EQ(l.outcome.playerPosition, 3);
    EXPECT_FALSE(l.outcome.playerTime);
    EXPECT_EQ(l.outcome.cash, 0);
    EXPECT_EQ(lost.log.front(), "Resultado 1.4.2: perdida · posición 3/3 · tiempo — · dinero 0 · recompensa 0");
    EXPECT_EQ(lost.log.back(), "   3. TÚ DNF");
}

TEST(RaceStandings, WhoWinsDependsOnTheKind) {
    struct Case {
        RaceEvent::Kind kind;
        bool finished, knockedOut, dnf, lastPlace, won;
    };
    using K = RaceEvent::Kind;
    // Most kinds need first place, but a toll-booth race or a challenge is won by finishing,
    // whatever the position. A challenge also ignores a knockout, though not a disqualification.
    // The last case has a time but no finish, and a time alone does not win.
    for (const Case c : {Case{K::sprint, true, false, false, false, true}, Case{K::sprint, true, false, false, true, false},
                         Case{K::knockout, true, true, false, false, false},
                         Case{K::tollbooth, true, false, false, true, true},
                         Case{K::challenge, true, true, false, true, true},
                         Case{K::challenge, true, false, true, false, false},
                         Case{K::tollbooth, false, false, false, false, false}}) {
        Race race(c.kind);
        RaceRacer& player = race.racers[2];
        player.finished = c.finished;
        // The opponents are estimated at about 66.67 s and 100 s, so 10 s puts the player first
        // and 500 s last.
        player.finishTime = c.lastPlace ? 500.0 : 10.0;
        player.knockedOut = c.knockedOut;
        player.dnf = c.dnf;
        const auto settled = race.settle();
        EXPECT_EQ(settled.outcome.playerWon, c.won) << RaceEvent::kindName(c.kind) << " " << c.lastPlace;
        EXPECT_EQ(settled.outcome.milestoneValue.has_value(), c.kind == K::challenge);
        EXPECT_EQ(settled.results.kind, raceKindOf(c.kind));
    }
}

TEST(RaceStandings, OutRacersHaveNoTimeAndShowTheirSpeedTrapTotal) {
    Race race(RaceEvent::Kind::speedtrap);
    race.event.rankByPoints = true;
    race.racers[0].dnf = true;
    race.racers[0].finishTime = 30;  // a time before the disqualification is not shown
    race.racers[0].speedtrapSpeeds = {{0, 25}};
    race.racers[1].knockedOut = true;
    race.racers[2].finished = true;
    race.racers[2].finishTime = 70;
    race.racers[2].speedtrapSpeeds = {{0, 30}, {1, 20}};
    const auto settled = race.settle();
    ASSERT_EQ(settled.results.rows.size(), 3u);
    EXPECT_EQ(settled.results.rows[0].speedTrapMps, 50.0f);
    // Out racers rank by points too; neither shows a time.
    EXPECT_EQ(settled.results.rows[1].name, "Ana");
    EXPECT_FALSE(settled.results.rows[1].totalTime);
    EXPECT_FALSE(settled.results.rows[2].totalTime);
    EXPECT_EQ(settled.results.rows[2].speedTrapMps, 0.0f);
    EXPECT_EQ(race.log[1], "   1. TÚ 70.00 s");
    EXPECT_EQ(race.log[2], "   2. Ana 90 km/h");
    EXPECT_EQ(race.log[3], "   3. Bo 0 km/h");  // a speed-trap race shows every total, even none
}

// Converting a float that does not fit into an int is undefined behaviour, so the range has to be
// checked before the conversion. Too large a reward becomes the largest int and NaN becomes 0.
TEST(RaceStandings, HostileRewardsStayInRange) {
    Race race(RaceEvent::Kind::sprint);
    race.event.cash = 1e30f;
    race.event.reputation = std::nanf("");
    race.racers[2].finished = true;
    race.racers[2].finishTime = 1;
    const auto settled = race.settle();
    EXPECT_EQ(settled.outcome.cash, std::numeric_limits<int>::max());
    EXPECT_EQ(settled.outcome.bounty, 0);
}

TEST(RaceKinds, NamesRoundTripAndChallengeIsAPursuit) {
    // Going through kRaceKinds makes a kind whose name cannot be read back fail here. Names must
    // match in case, and "challenge" is a kind of event with no race kind of that name, as it maps
    // to pursuit.
    for (const RaceKind kind : kRaceKinds) EXPECT_EQ(raceKindNamed(raceKindName(kind)), kind);
    EXPECT_EQ(raceKindName(RaceKind::tollbooth), "tollbooth");
    EXPECT_FALSE(raceKindNamed("Sprint"));
    EXPECT_FALSE(raceKindNamed("challenge"));
    EXPECT_EQ(raceKindOf(RaceEvent::Kind::challenge), RaceKind::pursuit);
    EXPECT_EQ(raceKindOf(RaceEvent::Kind::speedtrap), RaceKind::speedtrap);
}

}  // namespace race_standings_test
}  // namespace sorvanne

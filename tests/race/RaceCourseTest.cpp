/*
 * Checks how a race event becomes a course: the lap count, the starting marker, the gates laid out
 * lap by lap and the line that sums up the race at its opening. Most tests fill a RaceEvent by
 * hand and call one RaceCourse function on it, with no file or database. The opening line also
 * needs a real RaceRoute, built over a small road network. The last test covers the outcome
 * RaceStandings gives for a race the player leaves.
 */
#include "race/RaceCourse.h"

#include "race/RaceStandings.h"
#include "race/RaceWorld.h"
#include "support/RoadGraph.h"

#include <gtest/gtest.h>

namespace sorvanne {
namespace race_course_test {

RaceMarker named(const std::string& name) {
    RaceMarker m;
    m.name = name;
    return m;
}

TEST(RaceCourse, LapsComeFromTheStarterOnlyForLapRaces) {
    struct Case {
        RaceEvent::Kind kind;
        int64_t eventLaps;
        std::optional<int> requested;
        int laps;
    };
    using K = RaceEvent::Kind;
    // A sprint stays at 1 lap even when 5 are requested, while a circuit takes the request over
    // its own 2. Without a request the event's value counts. Zero and negative values rise to 1,
    // and 2^40 comes down to kMaxLaps instead of being cut to an int.
    for (const Case c : {Case{K::sprint, 1, 5, 1}, Case{K::circuit, 2, 5, 5}, Case{K::knockout, 3, std::nullopt, 3},
                         Case{K::sprint, 0, std::nullopt, 1}, Case{K::circuit, 4, -2, 1},
                         Case{K::knockout, -5, std::nullopt, 1}, Case{K::sprint, INT64_MIN, std::nullopt, 1},
                         Case{K::circuit, int64_t(1) << 40, std::nullopt, RaceRoute::kMaxLaps}}) {
        RaceEvent event;
        event.kind = c.kind;
        event.laps = c.eventLaps;
        EXPECT_EQ(RaceCourse::laps(event, c.requested), c.laps) << RaceEvent::kindName(c.kind) << " " << c.eventLaps;
    }
    // As many laps as the route lays out for the event's gates.
    RaceEvent crowded;
    crowded.kind = RaceEvent::Kind::circuit;
    // With the finish, a lap has 1000 + 1 = 1001 gates, the second argument of lapsWithin below.
    // Eight such laps fit as requested; 1000 get the route's own limit.
    crowded.checkpoints.resize(1000);
    crowded.finish = named("meta");
    EXPECT_EQ(RaceCourse::laps(crowded, 8), 8);
    EXPECT_EQ(RaceCourse::laps(crowded, 1000), RaceRoute::lapsWithin(1000, 1001));
}

TEST(RaceCourse, StartFallsBackToTheFirstCheckpointThenTheFinish) {
    // The markers are added from the lowest priority to the highest, so each step shows the new
    // one taking over from the one before. An event with no marker gives null.
    RaceEvent event;
    EXPECT_EQ(RaceCourse::startMarker(event), nullptr);
    event.finish = named("meta");
    EXPECT_EQ(RaceCourse::startMarker(event)->name, "meta");
    event.checkpoints = {named("c1"), named("c2")};
    EXPECT_EQ(RaceCourse::startMarker(event)->name, "c1");
    event.start = named("salida");
    EXPECT_EQ(RaceCourse::startMarker(event)->name, "salida");
}

TEST(RaceCourse, GatesOverEveryLap) {
    RaceEvent event;
    event.checkpoints = {named("a"), named("b"), named("c"), named("d")};
    event.finish = named("f");
    std::vector<float> distances;
    // Four checkpoints and a finish make 5 gates a lap, 15 in 3 laps, but only 13 distances are
    // given, 100 to 1300.
    for (int i = 0; i < 13; ++i) distances.push_back(100.0f * float(i + 1));  // two short of 3 laps
    const auto gates = RaceCourse::gates(event, 3, distances, 2000);
    ASSERT_EQ(gates.size(), 15u);
    for (size_t k = 0; k < gates.size(); ++k) {
        // Gate 7, for example, is on lap 7 / 5 + 1 = 2 and has 7 % 5 = 2, so it is checkpoint c;
        // the remainder 4 is the finish.
        EXPECT_EQ(gates[k].lap, int(k / 5) + 1);
        EXPECT_EQ(gates[k].isFinish, k % 5 == 4) << k;
        EXPECT_EQ(gates[k].marker.name, (k % 5 == 4 ? "f" : std::string(1, char('a' + k % 5))));
    }
    EXPECT_FLOAT_EQ(gates[12].dist, 1300);
    EXPECT_FLOAT_EQ(gates[13].dist, 2000);  // not laid out: the route's end
    EXPECT_FLOAT_EQ(gates[14].dist, 2000);

    // Without a finish no gate closes a lap; without checkpoints either the course wanders.
    event.finish.reset();
    for (const auto& gate : RaceCourse::gates(event, 2, distances, 2000)) EXPECT_FALSE(gate.isFinish);
    event.checkpoints.clear();
    EXPECT_TRUE(RaceCourse::gateMarkers(event).empty());
    EXPECT_TRUE(RaceCourse::gates(event, 2, distances, 2000).empty());
}

TEST(RaceCourse, OpeningLine) {
    // One straight road of 1000 m along x. The start at x = 10 and the gate at x = 810 leave a
    // route of about 800 m.
    test::RoadGraph g;
    const int from = g.node({0, 0, 0}), to = g.node({1000, 0, 0});
    g.seg(from, to);
    const RoadNet net = g.build();
    RaceMarker start, gate;
    start.pos = {10, 0, 0};
    gate.pos = {810, 0, 0};
    const RaceRoute route(net, RaceBarrierLines({}), start, {gate}, 1);
    RaceEvent event;
    event.id = "SPRINT_7";
    event.eventId = "1.7.2";
    event.length = 812.4f;
    event.barriers = {{"A", false}, {"B", true}};
    const std::string line = RaceCourse::openingLine(event, 4, route, 1, 9);
    char expected[256];
    // The expected text takes its length from the route itself, so a small offset in the layout
    // doesn't break the comparison; the range check at the end ties that length to 800. The
    // event's 812.4 prints as 812, and the 2 barriers are counted from the event, while the 9
    // lines are passed in.
    std::snprintf(expected, sizeof expected,
                  "Carrera 1.7.2 (SPRINT_7): 4 corredores · ruta %.0f m (dato RaceLength 812 m) · 1 puertas · 2 vallas "
                  "(9 líneas) · tramos sin camino 0",
                  double(route.length()));
    EXPECT_EQ(line, expected);
    EXPECT_NEAR(route.length(), 800, 1);
}

TEST(RaceCourse, AnAbandonedRacePutsThePlayerLast) {
    RaceEvent event;
    event.eventId = "3.3.1";
    // A purse that isn't zero, so that the zero sum checked below shows it isn't paid out.
    event.cash = 900;
    // The 4 comes back as the player's position; no time and no rows are made up for the race.
    const RaceOutcome outcome = RaceStandings::abandoned(event, RaceContext::career, 4);
    EXPECT_EQ(outcome.event.eventId, "3.3.1");
    EXPECT_EQ(outcome.context, RaceContext::career);
    EXPECT_TRUE(outcome.abandoned);
    EXPECT_FALSE(outcome.playerWon);
    EXPECT_EQ(outcome.playerPosition, 4);
    EXPECT_FALSE(outcome.playerTime);
    EXPECT_TRUE(outcome.rows.empty());
    EXPECT_EQ(outcome.cash + outcome.bounty, 0);
    EXPECT_FALSE(outcome.milestoneValue);
}

}  // namespace race_course_test
}  // namespace sorvanne

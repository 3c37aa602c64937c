/*
 * Runs race sessions on the rig's straight road and checks them through what they leave behind:
 * log lines, HUD calls, outcomes and the state of the AI world. A test fills in the rig's event
 * first, because starting the race is what turns it into racers, gates, a route and world
 * settings. Time then moves just by explicit updates, and several tests set progress, police state
 * or finish times by hand instead of driving there. A session ends by abandoning or by showing
 * results, either of which delivers one outcome and empties the race system's session pointer.
 */
#include "race/RaceSession.h"

#include "race/RaceGrid.h"
#include "race/RaceSessionTesting.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>

namespace sorvanne {
namespace race_session_test {

constexpr float kFrame = 1.0f / 64;  // exact in binary, so whole seconds land on frames

// Counts exact matches of the whole string. The cast makes the signed result of std::count
// comparable with unsigned literals such as 1u.
size_t count(const std::vector<std::string>& calls, const std::string& call) {
    return size_t(std::count(calls.begin(), calls.end(), call));
}

// One opponent and the player make the two racers, the finish is the single gate, and the route is
// 990 - 10 = 980 m. The log holds one line before the first update, so the count's "3" comes from
// updating, not from starting.
TEST(RaceSession, OpensWithItsLineAndCountsDownIntoRacingInOneFrame) {
    test::RaceSessionRig rig;
    rig.event.doCountdown = true;
    const auto session = rig.start(1);
    ASSERT_TRUE(session);
    ASSERT_EQ(rig.log.size(), 1u);
    EXPECT_EQ(rig.log[0],
              "Carrera sprint_prueba (SPRINT_PRUEBA): 2 corredores · ruta 980 m (dato RaceLength 0 m) · 1 puertas · "
              "0 vallas (0 líneas) · tramos sin camino 0");
    EXPECT_EQ(rig.hud->calls.at(0), "begin");
    EXPECT_EQ(rig.hud->calls.at(1), "route");
    EXPECT_EQ(session->phase, RaceSession::Phase::countdown);

    int startFrame = 0;
    // Stops at the first racing frame, so the checks below see the session exactly as the
    // countdown left it. The limit of 200 keeps a countdown that never ends from hanging the test.
    for (int frame = 1; frame <= 200 && !startFrame; ++frame) {
        session->update(kFrame);
        EXPECT_EQ(session->clock, 0) << "the clock stands during the countdown";
        if (session->phase == RaceSession::Phase::racing) startFrame = frame;
    }
    // 192 frames of 1/64 s are exactly 3 s, one second for each number shown.
    EXPECT_EQ(startFrame, 192);
    // The whole sequence is compared, so a repeated or missing HUD call fails too. The closing -1
    // is also the one value sent when a race starts without a countdown.
    EXPECT_EQ(rig.hud->countdown, (std::vector<int>{3, 2, 1, 0, 0, -1}));
    // The frame that ends the countdown adds nothing to the racing time; the first racing step is
    // the next update, which brings the clock to one frame.
    EXPECT_EQ(session->phaseTime, 0);
    EXPECT_EQ(std::vector<std::string>(rig.log.begin() + 1, rig.log.end()),
              (std::vector<std::string>{"  cuenta atrás 3", "  cuenta atrás 2", "  cuenta atrás 1", "  ¡YA!"}));
    session->update(kFrame);
    EXPECT_EQ(session->clock, kFrame);

    // A paused frame moves nothing.
    session->update(0);
    EXPECT_EQ(session->clock, kFrame);
    EXPECT_EQ(session->phaseTime, kFrame);
}

TEST(RaceSession, WithoutACountdownRacingStartsAtOnce) {
    for (const bool rolling : {false, true}) {
        test::RaceSessionRig rig;
        // The rolling case asks for a countdown as well, which shows that a rolling start
        // overrides it.
        rig.event.doCountdown = rolling;
        rig.event.rollingStart = rolling;
        rig.event.initialSpeed = rolling ? 60 : 0;
        const auto session = rig.start(0);
        ASSERT_TRUE(session);
        EXPECT_EQ(session->phase, RaceSession::Phase::racing);
        EXPECT_EQ(rig.hud->countdown, (std::vector<int>{-1}));
        // A rolling start sends the humans off at the event's speed, 60 mph here.
        const glm::vec3 v = rig.playerCar->velocity();
        EXPECT_NEAR(v.x, rolling ? 26.8218f : 0.0f, 1e-3f) << rolling;
        EXPECT_NEAR(v.y, 0, 1e-3f);
    }
}

// Slots fill two abreast from the start marker backwards, with rows 8 m apart: x = 10, then x = 2.
// Opponents come first, extra humans next and the main player last. A player alone stands on the
// marker itself, at y = 0.
TEST(RaceSession, TheGridStandsInPairsWithThePlayerAtTheBack) {
    struct Slot {
        std::string name;
        float x, y;
        std::optional<int> human;
    };
    struct Case {
        int opponents;
        int extraHumans;
        std::vector<Slot> slots;
    };
    // The racing line runs on the right lane's centre, 1.8 m right of the road's middle, with 1.8 m
    // of road to its right: the narrowest spacing.
    const float h = 1.6f;
    const Case cases[] = {
        {0, 0, {{"TÚ", 10, 0, 0}}},
        {3, 0, {{"RIVAL 01", 10, h, {}}, {"RIVAL 02", 10, -h, {}}, {"RIVAL 03", 2, h, {}}, {"TÚ", 2, -h, 0}}},
        {2, 1, {{"RIVAL 01", 10, h, {}}, {"RIVAL 02", 10, -h, {}}, {"Ana", 2, h, 1}, {"TÚ", 2, -h, 0}}},
    };
    for (const Case& c : cases) {
        test::RaceSessionRig rig;
        QuickRaceOptions options;
        for (int j = 0; j < c.extraHumans; ++j) options.humans.push_back({test::raceTestCar(), "Ana"});
        const auto session = rig.start(c.opponents, options);
        ASSERT_TRUE(session);
        ASSERT_EQ(session->racers.size(), c.slots.size());
        for (size_t k = 0; k < c.slots.size(); ++k) {
            const RaceRacer& racer = session->racers[k];
            const Slot& slot = c.slots[k];
            SCOPED_TRACE(slot.name);
            EXPECT_EQ(racer.name, slot.name);
            EXPECT_NEAR(racer.car->position.x, slot.x, 0.1f);
            EXPECT_NEAR(racer.car->position.y, slot.y, 0.01f);
            EXPECT_EQ(racer.humanIndex, slot.human);
            // Comparing the optional with 0 is false when it is empty, so an opponent does not
            // pass for the main player.
            EXPECT_EQ(racer.isPlayer, slot.human == 0);
            EXPECT_EQ(bool(racer.driver), !slot.human);
            EXPECT_EQ(racer.lastPos, racer.car->position);
            // Lateral is measured from the racing line at y = -1.8 and is negative to its left. A
            // car at y = 1.6 gives -(1.6 + 1.8) = -3.4, and one at y = -1.6 gives -0.2.
            EXPECT_NEAR(racer.lateral, -(slot.y + 1.8f), 0.05f);
        }
        ASSERT_EQ(session->humans().size(), size_t(c.extraHumans + 1));
        // The list of humans puts the main player first, although extra humans stand before the
        // player among the racers.
        EXPECT_TRUE(session->humans()[0]->isPlayer);
        // The host builds cars for opponents alone; an extra human brings a car in the options.
        EXPECT_EQ(rig.built.size(), size_t(c.opponents));
    }
}

// A quick race takes the skill from the system's difficulty and ignores the event's percentage: 20
// % at difficulty 5 still gives 0.8. A career race takes the percentage and caps it at one, so 150
// gives 1.0 and 45 gives 0.45.
TEST(RaceSession, OpponentsDriveWithTheSkillOfTheirRace) {
    struct Case {
        RaceContext context;
        int difficulty;
        std::optional<bool> catchUp;
        std::optional<float> skill;  // percent
        float baseSkill;
    };
    for (const Case c : {Case{RaceContext::quickRace, 5, false, 20.0f, 0.8f}, Case{RaceContext::quickRace, 0, true, {}, 0.15f},
                         Case{RaceContext::career, 1, {}, 150.0f, 1.0f}, Case{RaceContext::career, 1, {}, 45.0f, 0.45f}}) {
        test::RaceSessionRig rig;
        rig.system.quickRaceDifficulty = c.difficulty;
        rig.event.opponents[0].skill = c.skill;
        rig.event.catchUp.enabled = true;
        QuickRaceOptions options;
        // A catch-up choice in the options wins over the event, which has it enabled; an empty one
        // leaves the event's setting in force.
        options.catchUp = c.catchUp;
        const auto session = rig.start(1, options, c.context);
        ASSERT_TRUE(session);
        const RaceDriver& driver = *session->racers[0].driver;
        EXPECT_FLOAT_EQ(driver.baseSkill, c.baseSkill) << int(c.context) << " " << c.difficulty;
        EXPECT_EQ(driver.catchUp.enabled, c.catchUp.value_or(true));
        EXPECT_TRUE(driver.car.vehicle->susp.aiDriver);
    }
}

// A career race's movies are queued once the race is running and set up, never for a race not yet opened.
TEST(RaceSession, CareerMoviesAreQueuedOnceTheRaceIsOpened) {
    for (const RaceContext context : {RaceContext::career, RaceContext::quickRace}) {
        test::RaceSessionRig rig;
        int asked = 0;
        bool opened = false;
        // The state is sampled inside the hook because it matters at the moment of the call. Once
        // start has returned, the session and its "begin" would be there whatever the order had
        // been.
        rig.system.host.introMovies = [&](const RaceEvent&) {
            ++asked;
            const auto& calls = rig.hud->calls;
            opened = rig.system.session && std::find(calls.begin(), calls.end(), "begin") != calls.end();
        };
        ASSERT_TRUE(rig.start(1, {}, context));
        EXPECT_EQ(asked, context == RaceContext::career ? 1 : 0);
        if (asked) {
            EXPECT_TRUE(opened) << "queued before the race was set up";
        }
    }
}

TEST(RaceSession, OpponentsWithoutACarAreLeftOutAndNoPlayerCarMeansNoRace) {
    test::RaceSessionRig rig;
    // With no specs for any key, all three opponents drop out. Grid slots are still dealt for
    // four, so the player stays in the second row at x = 2 instead of moving up to x = 10.
    rig.system.host.cars.hasSpecs = [](const std::string&) { return false; };
    const auto session = rig.start();
    ASSERT_TRUE(session);
    ASSERT_EQ(session->racers.size(), 1u);
    EXPECT_NEAR(session->racers[0].car->position.x, 2, 0.1f) << "the player keeps the last of four slots";

    // The first race is still running here. The second start abandons it before failing for want
    // of a car, so one outcome arrives and the system is left with no session.
    rig.playerCar = nullptr;
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(rig.start());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Carreras: sin coche del jugador\n");
    EXPECT_FALSE(rig.system.session);
    ASSERT_EQ(rig.outcomes.size(), 1u) << "the race running before was abandoned";
    EXPECT_TRUE(rig.outcomes[0].abandoned);
}

// Values the database keeps as written meet their floors where the race uses them; what the grid
// or the route cannot hold is cut there, told in one line.
TEST(AllowanceRaceSession, ValuesAsWrittenRunWithTheFloorsOfTheirUse) {
    // Each case edits the event before the start, checks the started session, and gives the exact
    // stderr text; an empty text means that nothing may be printed.
    struct Case {
        const char* what;
        std::function<void(RaceEvent&)> write;
        std::function<bool(const RaceSession&, const test::RaceSessionRig&)> runs;
        std::string told;
    };
    const auto opponents = [](size_t count) {
        // The count is captured by value because the returned function outlives this call. Added
        // opponents are copies of the event's first one.
        return [count](RaceEvent& e) { e.opponents.resize(count, e.opponents.front()); };
    };
    const size_t most = RaceGrid::kMaxGridOpponents;
    const Case cases[] = {
        {"twelve opponents", opponents(12),
         [](const RaceSession& s, const auto& rig) { return s.racers.size() == 13 && rig.built.size() == 12; }, ""},
        {"more opponents than the grid builds", opponents(most + 3),
         [&](const RaceSession& s, const auto&) { return s.racers.size() == most + 1; },
         "Carreras: races.json: events[0] «SPRINT_PRUEBA» trae " + std::to_string(most + 3) +
             " rivales: la parrilla monta los " + std::to_string(most) + " primeros\n"},
        {"a circuit of -5 laps",
         [](RaceEvent& e) {
             e.kind = RaceEvent::Kind::circuit;
             // A lap count below one runs as a single lap, and with no checkpoints that lap has
             // one gate, the finish.
             e.laps = -5;
         },
         [](const RaceSession& s, const auto&) { return s.laps == 1 && s.gates.size() == 1; }, ""},
        {"more laps than the route lays out",
         [](RaceEvent& e) {
             e.kind = RaceEvent::Kind::circuit;
             e.laps = 5000;
         },
         [](const RaceSession& s, const auto&) { return s.laps == RaceRoute::kMaxLaps; },
         "Carreras: races.json: events[0] «SPRINT_PRUEBA»: 5000 vueltas de 1 puertas pasan de lo que traza la "
         "ruta: se corren " +
             std::to_string(RaceRoute::kMaxLaps) + "\n"},
        {"more gates than the route lays out",
         [](RaceEvent& e) { e.checkpoints.assign(RaceRoute::kMaxGatePasses + 5, test::raceMarkerAt(500)); },
         [](const RaceSession& s, const auto&) { return s.gates.size() == RaceRoute::kMaxGatePasses + 6; },
         "Carreras: races.json: events[0] «SPRINT_PRUEBA»: la ruta traza " +
             std::to_string(RaceRoute::kMaxGatePasses) + " de las " + std::to_string(RaceRoute::kMaxGatePasses + 6) +
             " puertas; las demás se miden al final de la ruta\n"},
        {"a rolling start at 3e38 mph",
         [](RaceEvent& e) {
             e.rollingStart = true;
             e.initialSpeed = 3e38f;
         },
         [](const RaceSession&, const auto& rig) {
             // Compares the ratio with 1 because neighbouring floats of this size lie far more
             // than any fixed tolerance apart. The conversion factor is below one, so the product
             // still fits in a float.
             return std::abs(rig.playerCar->velocity().x / (3e38f * RaceGrid::kMphToMps) - 1) < 1e-5f;
         },
         ""},
        {"a reset zone and a speed trap short of coordinates",
         [](RaceEvent& e) {
             e.kind = RaceEvent::Kind::speedtrap;
             e.resets = {test::raceMarkerAt(300), test::raceMarkerAt(400)};
             // One coordinate here and two in the first speed trap are too few. The expected line
             // names just those two entries, so the complete reset and the complete trap must go
             // unmentioned.
             e.resets[1].pos = {400};
             e.speedtraps = {{"radar", {200, 0}, 12, 0, 0}, {"radar", {300, 0, 0}, 12, 0, 0}};
         },
         [](const RaceSession&, const auto&) { return true; },
         "Carreras: races.json: events[0] «SPRINT_PRUEBA»: resets[1], speedtraps[0] sin todas sus coordenadas: la "
         "carrera no los tiene en cuenta\n"},
        {"3e38 s on a toll-booth clock",
         [](RaceEvent& e) {
             e.kind = RaceEvent::Kind::tollbooth;
             // The limit is compared exactly, as the float widened to double; a double literal
             // 3e38 would be a slightly different number.
             e.timeLimit = 3e38f;
         },
         [](const RaceSession& s, const auto&) { return s.racers.back().timeRemaining == double(3e38f); }, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::RaceSessionRig rig;
        c.write(rig.event);
        ::testing::internal::CaptureStderr();
        // Only the start is captured, so the expected text must come from setting the race up and
        // not from the updates further down.
        const auto session = rig.start();
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.told);
        ASSERT_TRUE(session);
        EXPECT_TRUE(c.runs(*session, rig));
        // About half a second of updates shows that the odd values also survive being run, not
        // just being loaded.
        for (int frame = 0; frame < 30; ++frame) session->update(kFrame);
        EXPECT_NE(session->phase, RaceSession::Phase::done);
    }
}

// The second abandon and the later update must have no effect: one outcome, one "end" on the HUD.
// Position 4 is last among three opponents and the player, and an abandoned race carries no time,
// rows or cash.
TEST(RaceSession, AbandonPutsThePlayerLastAndEndsOnce) {
    test::RaceSessionRig rig;
    const auto session = rig.start();
    ASSERT_TRUE(session);
    session->abandon();
    session->abandon();
    session->update(kFrame);
    ASSERT_EQ(rig.outcomes.size(), 1u);
    const RaceOutcome& outcome = rig.outcomes[0];
    EXPECT_TRUE(outcome.abandoned);
    EXPECT_FALSE(outcome.playerWon);
    EXPECT_EQ(outcome.playerPosition, 4);
    EXPECT_FALSE(outcome.playerTime);
    EXPECT_TRUE(outcome.rows.empty());
    EXPECT_EQ(outcome.cash, 0);
    EXPECT_EQ(outcome.event.id, "SPRINT_PRUEBA");
    EXPECT_EQ(rig.log.back(), "Carrera sprint_prueba abandonada");
    EXPECT_EQ(session->phase, RaceSession::Phase::done);
    // The system has let go of the session; the local pointer is what keeps it alive for the
    // checks on its phase.
    EXPECT_FALSE(rig.system.session);
    EXPECT_EQ(count(rig.hud->calls, "end"), 1u);
    EXPECT_EQ(rig.hud->calls.back(), "end");
}

TEST(RaceSession, EndRestoresTheWorldExactlyOnce) {
    test::RaceSessionRig rig;
    // These starting values differ from what the race will set, so a value that is not put back
    // shows up at the end.
    AIConfig::maxTraffic = 17;
    AIConfig::density = 0.9f;
    AIConfig::police = false;
    rig.police().heat = 2.5f;
    rig.event.trafficLevel = 35;
    rig.event.copsInRace = true;
    rig.event.forceHeat = 4.2f;
    rig.event.maxHeat = 3;
    rig.event.pursuitRace = true;
    rig.event.barriers = {{"G", false}};
    const auto session = rig.start();
    ASSERT_TRUE(session);

    // Traffic level 35 is a percentage and becomes a density of 0.35. The forced heat of 4.2 is
    // held down to the event's maximum of 3.
    EXPECT_FLOAT_EQ(AIConfig::density, 0.35f);
    EXPECT_TRUE(AIConfig::police);
    EXPECT_FLOAT_EQ(rig.police().heat, 3);
    EXPECT_EQ(session->pursuitStartTime, 0.0) << "a pursuit race forces its pursuit";
    rig.police().state = PoliceManager::State::chase;  // the chase it asked for is on
    // Barrier group G has two line segments in the rig's database, and each becomes one wall.
    EXPECT_EQ(rig.ai.flat.world.dynamicWalls.size(), 2u);
    EXPECT_EQ(rig.driverFilters.size(), 1u);
    session->update(kFrame);
    // The race adds a single entry to the scene's extra cars, holding its three opponents; the
    // player's car is not among them.
    ASSERT_EQ(rig.extraCars.size(), 1u);
    ASSERT_EQ(rig.extraCars[0].size(), 3u);
    EXPECT_EQ(rig.extraCars[0][0].parts.size(), size_t(Car::kPartCount));

    // What the race changed meanwhile is put back too.
    AIConfig::density = 0.6f;
    rig.police().heat = 5;
    session->abandon();
    EXPECT_EQ(AIConfig::maxTraffic, 17);
    EXPECT_FLOAT_EQ(AIConfig::density, 0.9f);
    EXPECT_FALSE(AIConfig::police);
    EXPECT_FLOAT_EQ(rig.police().heat, 2.5f);
    EXPECT_TRUE(rig.police().pursuing()) << "the pursuit the race forced goes on after it";
    EXPECT_TRUE(rig.ai.flat.world.dynamicWalls.empty());
    EXPECT_TRUE(rig.driverFilters.empty());
    EXPECT_TRUE(rig.extraCars.empty());
    EXPECT_EQ(rig.fades, (std::vector<float>{0}));

    // A second end leaves what the world has done since alone.
    AIConfig::density = 0.2f;
    rig.police().heat = 4;
    // An entry that does not belong to the race: a second end that emptied the list would remove
    // it.
    const auto otherCars = rig.extraCars.add({SceneCar{}});
    // Calls end directly instead of going through abandon, so end itself has to notice that it has
    // already run.
    session->end(rig.outcomes.at(0));
    EXPECT_FLOAT_EQ(AIConfig::density, 0.2f);
    EXPECT_FLOAT_EQ(rig.police().heat, 4);
    EXPECT_EQ(rig.extraCars.size(), 1u);
    EXPECT_EQ(rig.outcomes.size(), 1u);
    EXPECT_EQ(rig.fades.size(), 1u);
}

TEST(RaceSession, ARaceSystemThatGoesAwayAbandonsItsRace) {
    test::RaceSessionRig rig;
    AIConfig::density = 0.9f;
    rig.event.trafficLevel = 35;
    auto other = std::make_unique<RaceSystem>(rig.host(), rig.system.db);
    std::optional<RaceOutcome> outcome;
    // The returned pointer is tested and dropped at once, so the test does not keep the session
    // alive when the system goes away.
    ASSERT_TRUE(other->start(rig.event, RaceContext::quickRace, 0, {}, [&](const RaceOutcome& o) { outcome = o; }));
    EXPECT_FLOAT_EQ(AIConfig::density, 0.35f);
    other.reset();
    EXPECT_FLOAT_EQ(AIConfig::density, 0.9f);
    // An empty optional means the callback never ran, so this checks that destroying the system
    // still reports the race before it disappears.
    ASSERT_TRUE(outcome);
    EXPECT_TRUE(outcome->abandoned);
    EXPECT_TRUE(rig.driverFilters.empty());
}

// A bust counts only if the event has police in its race. The step of zero leaves the clock at 0,
// yet the bust must still be noticed, so that check cannot depend on time passing.
TEST(RaceSession, ABustDisqualifiesThePlayerEvenInAPausedFrame) {
    for (const bool police : {false, true}) {
        test::RaceSessionRig rig;
        rig.event.copsInRace = police;
        const auto session = rig.start(0);
        ASSERT_TRUE(session);
        rig.police().state = PoliceManager::State::busted;
        session->update(0);
        const RaceRacer& player = session->racers.back();
        EXPECT_EQ(player.dnf, police);
        EXPECT_EQ(player.dnfReason, police ? "arrestado" : "");
        EXPECT_EQ(session->clock, 0);
    }
}

TEST(RaceSession, DebugOutputListsTheLegsAndSamplesTheRoute) {
    test::RaceSessionRig rig;
    ::setenv("SORVANNE_DEBUG_LEGS", "", 1);
    ::setenv("SORVANNE_DEBUG_ROUTE", "lejos", 1);
    // The variables are read during the start and unset straight after it, before any assertion
    // can leave the test and let them leak into later ones.
    const auto session = rig.start(0);
    ::unsetenv("SORVANNE_DEBUG_LEGS");
    ::unsetenv("SORVANNE_DEBUG_ROUTE");
    ASSERT_TRUE(session);
    // One line for the leg, 25 samples (200 m / 8 m, so the last is at 192 m) and the opening
    // line, which comes after the debug output.
    ASSERT_EQ(rig.log.size(), 1u + 25 + 1);
    EXPECT_EQ(rig.log[0], "  tramo → ?: ruta 980 m · recta 980 m");
    // A value that is not a number samples from the start, every 8 m, for 200 m.
    EXPECT_EQ(rig.log[1], "  ruta 0 m: (10.2, -1.8, 0.0) t (1.00, 0.00) izq 5.4 dcha 1.8");
    EXPECT_TRUE(rig.log[25].starts_with("  ruta 192 m: (202.2, -1.8, 0.0)")) << rig.log[25];
    EXPECT_TRUE(rig.log[26].starts_with("Carrera sprint_prueba"));
}

// Samples start where a value that is wholly a number says, and end whatever that is; any other
// text samples from the route's start.
TEST(RaceSession, TheRouteSamplesStartWhereAWholeNumberSaysAndEndWhateverItIs) {
    const struct {
        const char* from;
        bool fromZero;
    } cases[] = {{"100x", true}, {"40 m", true}, {"", true}, {"1e17", false}, {"-1e30", false}, {"3e38", false}};
    // Text with a number only at its front, such as "100x", falls back to zero instead of reading
    // as 100. The huge values test the loop's end: in a float, 1e17 + 8 is 1e17 again, so stepping
    // the distance up to a limit would never finish. Exactly 25 samples must come out anyway.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.from);
        test::RaceSessionRig rig;
        ::setenv("SORVANNE_DEBUG_ROUTE", c.from, 1);
        const auto session = rig.start(0);
        ::unsetenv("SORVANNE_DEBUG_ROUTE");
        ASSERT_TRUE(session);
        ASSERT_EQ(rig.log.size(), 25u + 1);
        EXPECT_TRUE(rig.log[0].starts_with(c.fromZero ? "  ruta 0 m: " : "  ruta ")) << rig.log[0];
        if (c.fromZero) {
            EXPECT_TRUE(rig.log[24].starts_with("  ruta 192 m: ")) << rig.log[24];
        }
        EXPECT_TRUE(rig.log[25].starts_with("Carrera sprint_prueba")) << rig.log[25];
    }
}

TEST(RaceSession, TheDriverFilterReachesThePlayerOnlyWhileTheRaceLives) {
    test::RaceSessionRig rig;
    auto session = rig.start();
    ASSERT_TRUE(session);
    // Takes a copy, because ending the race removes the filter from the rig's list.
    const DriverFilter filter = rig.driverFilters[0];
    DriverInput input;
    bool reset = true;
    filter(input, reset, kFrame);
    EXPECT_FALSE(reset) << "the race served the reset request";

    // A filter kept past the race's end does nothing.
    session->abandon();
    // Abandoning has cleared the system's pointer, and this drops the test's own. The filter must
    // cope with a session that is gone and leave the reset request for someone else to serve.
    session.reset();
    reset = true;
    filter(input, reset, kFrame);
    EXPECT_TRUE(reset);
}

TEST(RaceSession, DragHumansPickTheNearestLaneAndShiftByHandUntilTheEnd) {
    test::RaceSessionRig rig;
    rig.event.kind = RaceEvent::Kind::drag;
    const auto session = rig.start(1);
    ASSERT_TRUE(session);
    // 5.4 m of road left of the line and 1.8 m right of it: two lanes.
    ASSERT_EQ(session->dragLanes.size(), 2u);
    // Laterals again, negative to the left. The values match lanes 3.5 m wide laid from the left
    // edge: -5.4 + 1.75 = -3.65, then 3.5 further to -0.15.
    EXPECT_NEAR(session->dragLanes[0], -3.65f, 1e-4f);
    EXPECT_NEAR(session->dragLanes[1], -0.15f, 1e-4f);
    const RaceRacer& player = session->racers.back();
    // The nearest lane centre wins: a lateral of -0.2, for instance, is 0.05 m from lane 1 and
    // 3.45 m from lane 0.
    EXPECT_EQ(player.dragLane, 1) << "the player stands right of the line";
    EXPECT_FALSE(rig.playerCar->vehicle->engine.automatic);
    EXPECT_TRUE(session->racers[0].car->vehicle->engine.automatic) << "opponents keep their gearbox";
    session->abandon();
    // The manual gearbox is lent for the race, so ending it gives the player the automatic back.
    EXPECT_TRUE(rig.playerCar->vehicle->engine.automatic);
}

TEST(RaceSession, TheFeedFollowsTheStandings) {
    test::RaceSessionRig rig;
    const auto session = rig.start(2);
    ASSERT_TRUE(session);
    // Progress is set by hand and no update runs, so updateHUD has to work out the standings
    // itself: 300, 200, 100 puts the player, last in the list, second of three.
    session->racers[0].progress = 300;
    session->racers[1].progress = 100;
    session->racers[2].progress = 200;
    rig.hud->calls.clear();
    session->updateHUD();
    EXPECT_EQ(session->racers[2].position, 2);
    // The calls were cleared first and are compared as a whole, so both the set of calls and their
    // order are fixed.
    EXPECT_EQ(rig.hud->calls, (std::vector<std::string>{"position 2/3", "lap 1/1", "timer", "progress", "racers",
                                                       "blips", "checkpoint"}));
    rig.hud->calls.clear();
    session->hudAll("¡Cuidado!");
    EXPECT_EQ(rig.hud->messages, (std::vector<RaceHUDMessage>{{RaceHUDMessage::Custom{"¡Cuidado!"}}}));
}

TEST(RaceSession, ResultsEstimateTheRestAndNameTheWinnerPerKind) {
    struct Case {
        RaceEvent::Kind kind;
        bool playerFinished;
        bool won;
        int position;
    };
    // The player finishes at 50 s behind an opponent at 40 s; the other opponent is halfway.
    for (const Case c : {Case{RaceEvent::Kind::sprint, true, false, 2}, Case{RaceEvent::Kind::circuit, true, false, 2},
                         Case{RaceEvent::Kind::speedtrap, true, true, 1}, Case{RaceEvent::Kind::sprint, false, false, 3}}) {
        test::RaceSessionRig rig;
        rig.event.kind = c.kind;
        // Ranked by points, the player's trap speed of 40 beats the 30 of the opponent who
        // finished ten seconds earlier. The other kinds go by time and leave the same trap speeds
        // out of account.
        rig.event.rankByPoints = c.kind == RaceEvent::Kind::speedtrap;
        rig.event.cash = 1000;
        const auto session = rig.start(2, {}, RaceContext::career);
        ASSERT_TRUE(session);
        RaceRacer& ahead = session->racers[0];
        RaceRacer& halfway = session->racers[1];
        RaceRacer& player = session->racers[2];
        ahead.finished = true;
        ahead.finishTime = 40;
        ahead.speedtrapSpeeds[0] = 30;
        halfway.progress = session->routeLength() / 2;
        player.finished = c.playerFinished;
        if (c.playerFinished) player.finishTime = 50;
        player.speedtrapSpeeds[0] = 40;
        session->clock = 60;
        // Goes straight to the results without the finishing hold; this one call delivers the
        // outcome, ends the HUD and leaves the session done.
        session->showResults();

        ASSERT_EQ(rig.outcomes.size(), 1u);
        const RaceOutcome& outcome = rig.outcomes[0];
        EXPECT_EQ(outcome.playerWon, c.won);
        EXPECT_EQ(outcome.playerPosition, c.position);
        // The purse is paid to a winning player only; second or third place earns nothing.
        EXPECT_EQ(outcome.cash, c.won ? 1000 : 0);
        const auto row = std::find_if(outcome.rows.begin(), outcome.rows.end(),
                                      [](const RaceResultRow& r) { return r.name == "RIVAL 02"; });
        ASSERT_NE(row, outcome.rows.end());
        // Halfway at 60 s: the other half takes as long again.
        EXPECT_NEAR(row->totalTime.value_or(0), 120, 1e-3);
        EXPECT_EQ(session->phase, RaceSession::Phase::done);
        EXPECT_EQ(rig.hud->calls.back(), "end");
        EXPECT_TRUE(rig.log.back().starts_with("   3. ")) << rig.log.back();
    }
}

// The hold is 96 frames (1.5 s) for a lone player or a drag race, and 384 frames (6 s) when a
// sprint still has an opponent on the road. With everybody out there is nobody to wait for, and
// the results open on the first update.
TEST(RaceSession, TheFinishingHoldOpensTheResults) {
    struct Case {
        RaceEvent::Kind kind;
        int opponents;
        bool everyoneOut;
        int frames;  // frames of the hold before the results
    };
    for (const Case c : {Case{RaceEvent::Kind::sprint, 0, false, 96}, Case{RaceEvent::Kind::drag, 1, false, 96},
                         Case{RaceEvent::Kind::sprint, 1, false, 384}, Case{RaceEvent::Kind::sprint, 1, true, 1}}) {
        test::RaceSessionRig rig;
        rig.event.kind = c.kind;
        const auto session = rig.start(c.opponents);
        ASSERT_TRUE(session);
        if (c.everyoneOut)
            for (RaceRacer& racer : session->racers) racer.dnf = true;
        session->enterFinishing();
        int frames = 0;
        // The arrival of the outcome marks the end of the hold; the cap of 1000 frames turns a
        // hold that never ends into a failure instead of a hang.
        while (rig.outcomes.empty() && frames < 1000) {
            session->update(kFrame);
            ++frames;
        }
        EXPECT_EQ(frames, c.frames) << int(c.kind) << " " << c.opponents;
        EXPECT_EQ(session->phase, RaceSession::Phase::done);
    }
}

}  // namespace race_session_test
}  // namespace sorvanne

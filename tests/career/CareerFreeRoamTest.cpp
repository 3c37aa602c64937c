/*
 * Drives a career through its free-roam tick and checks speed traps, pursuit milestones and what a
 * pursuit pays. The fixture places the car or writes the police state directly, then calls
 * updateFreeRoam once per tick. Results are read from the HUD messages, the text lines and the
 * save. Pursuit tests need at least two ticks, since the career acts on the change from a running
 * pursuit to its end. Milestone rules are also tested alone through Career::meets and
 * Career::measure.
 */
#include "career/Career.h"

#include "ai/PoliceManager.h"
#include "career/CareerTesting.h"

#include <gtest/gtest.h>

namespace sorvanne {
namespace {

using test::CareerRig;

// A career in bin 15 whose speed trap "RADAR" stands at the origin without a radius (goal
// 100 km/h, bounty 250) beside two pursuit milestones.
struct FreeRoam : ::testing::Test {
    // Starting the game can leave lines and messages behind; both are emptied so that a test sees
    // only its own.
    FreeRoam() {
        rig.career.newGame(true);
        rig.takeLines();
        rig.messages.clear();
    }
    // The car at (x, 0, z) driving at `kmh`, one tick.
    void tick(float x, float kmh, float z = 0) {
        rig.car->position = {x, 0, z};
        rig.car->yaw = 0;
        // The car's speed is in metres per second: 100 km/h becomes about 27.8.
        rig.car->speed = kmh / 3.6f;
        rig.career.updateFreeRoam(1.0f / 60);
    }
    // The world's own police manager, so what a test writes here is what the next tick reads.
    PoliceManager& police() { return *rig.ai.world->police; }

    CareerRig rig;
};

TEST_F(FreeRoam, ATrapWithoutARadiusCatchesTheCarWithinTwentyMetresAndTwelveOfHeight) {
    struct Case {
        float x, z;
        bool inside;
    };
    // Both limits are exclusive: 19.9 is caught and 20.0 is not. The height limit holds above and
    // below, with z as the vertical axis.
    const Case cases[] = {{19.9f, 0, true}, {20.0f, 0, false}, {5, 12.0f, false}, {5, -11.9f, true}};
    for (const Case& c : cases) {
        // Forgets the trap from the case before; a car caught twice in a row would count as still
        // inside and get no message. The 50 km/h stays under the goal, so the trap is never
        // completed and remains open for the next case.
        rig.career.lastTrap.reset();
        rig.messages.clear();
        rig.takeLines();
        tick(c.x, 50, c.z);
        EXPECT_EQ(rig.messages.size(), c.inside ? 1u : 0u) << c.x << ", " << c.z;
        EXPECT_EQ(rig.takeLines().size(), c.inside ? 1u : 0u) << c.x << ", " << c.z;
    }
}

TEST_F(FreeRoam, AFailedTrapReenteredSaysNothingNewButStillCountsOnceFastEnough) {
    tick(10, 80);
    ASSERT_EQ(rig.messages.size(), 1u);
    // The message carries metres per second, while the text line shows whole km/h.
    EXPECT_EQ(rig.messages[0], (RaceHUDMessage{RaceHUDMessage::Speedtrap{80 / 3.6f}}));
    EXPECT_EQ(rig.takeLines(), (std::vector<std::string>{"Radar RADAR: 80 km/h (objetivo 100)"}));
    tick(50, 80);  // out
    tick(10, 99);  // back in, still too slow
    EXPECT_EQ(rig.messages.size(), 1u);
    EXPECT_TRUE(rig.takeLines().empty());
    // The car has not left the trap since the last tick, so completion is checked on every tick
    // inside it and not only on entry.
    tick(10, 100);  // exactly the goal
    EXPECT_EQ(rig.messages.size(), 1u) << "no new message";
    EXPECT_EQ(rig.takeLines(), (std::vector<std::string>{"Desafío cumplido: RADAR · pruebas 0/1 · hitos 1/0 · recompensa 250/0"}));
    EXPECT_EQ(rig.career.save.milestonesDone, (std::vector<std::string>{"RADAR"}));
    EXPECT_EQ(rig.career.save.bounty, 250);
    tick(10, 150);
    EXPECT_TRUE(rig.takeLines().empty()) << "a trap counts once";
}

TEST_F(FreeRoam, TheEvasionTimeMilestoneNeedsAPursuitOfAtMostItsGoal) {
    // This type is met by a value at or below the goal, the reverse of the others. Zero is
    // refused, since it would otherwise beat any limit without a pursuit.
    const std::pair<float, bool> cases[] = {{45, true}, {60, true}, {61, false}, {0, false}};
    for (const auto& [seconds, met] : cases) EXPECT_EQ(Career::meets("pursuit_evasion_time", seconds, 60), met) << seconds;
    EXPECT_TRUE(Career::meets("pursuit_length", 60, 60));
    EXPECT_FALSE(Career::meets("pursuit_length", 59.9f, 60));
    EXPECT_TRUE(Career::meets("unknown", 0, 0)) << "any other type measures 0";

    police().pursuitTime = 45;
    police().costToState = 1200;
    police().infractions = {"speeding", "ramming"};
    // base holds the counters as they stood when the pursuit began, and a measure is the
    // difference: 5 − 2 = 3 damaged cars.
    AIStats base, now;
    base.copsDamaged = 2;
    now.copsDamaged = 5;
    now.roadblocksDodged = 3;
    struct Measure {
        const char* type;
        float value;
    };
    // Several type names share one value: the three cost and bounty names give 1200, both
    // infraction names give the number of entries, and an unknown name gives 0.
    const Measure measures[] = {{"pursuit_length", 45},      {"pursuit_evasion_time", 45}, {"cops_damaged", 3},
                                {"cops_destroyed", 0},       {"bounty_in_pursuit", 1200},  {"cost_to_state_in_pursuit", 1200},
                                {"cost_to_state", 1200},     {"roadblocks_dodged", 3},     {"tire_spikes_dodged", 3},
                                {"spike_strips_dodged", 3},  {"total_infractions", 2},     {"infractions", 2},
                                {"anything", 0}};
    for (const Measure& m : measures) EXPECT_EQ(Career::measure(m.type, police(), now, base), m.value) << m.type;
    EXPECT_EQ(Career::measure("cops_damaged", police(), now, std::nullopt), 5) << "without a start, from 0";
}

TEST_F(FreeRoam, AnEvadedPursuitPaysItsCostAndTheMilestonesItMet) {
    // The career has to see one tick of the chase first, as it pays when a pursuit it has noted
    // turns to evaded. At x = 500 the car is far from the trap, which therefore adds nothing.
    police().state = PoliceManager::State::chase;
    tick(500, 0);
    police().state = PoliceManager::State::evaded;
    police().pursuitTime = 45;
    police().costToState = 1500;
    tick(500, 0);
    // The cost of 1500 is paid in full and the two milestones add 500 and 300, giving the 2300 in
    // the line below.
    EXPECT_EQ(rig.career.save.bounty, 1500 + 500 + 300);
    EXPECT_EQ(rig.career.save.milestonesDone, (std::vector<std::string>{"HUIDA", "COSTE"}));
    EXPECT_EQ(rig.messages, (std::vector<RaceHUDMessage>{{RaceHUDMessage::Custom{"Hito: pursuit_evasion_time"}},
                                                         {RaceHUDMessage::Custom{"Hito: cost_to_state"}}}));
    EXPECT_EQ(rig.takeLines(), (std::vector<std::string>{"Persecución evadida: +1500 de recompensa · hitos nuevos: "
                                                         "HUIDA, COSTE · pruebas 0/1 · hitos 2/0 · recompensa 2300/0"}));
}

TEST_F(FreeRoam, AnEvasionWithoutCostPaysNothingAndNamesNoMilestone) {
    // Cooldown counts as a running pursuit just as chase does, so evading from it is still
    // reported.
    police().state = PoliceManager::State::cooldown;
    tick(500, 0);
    police().state = PoliceManager::State::evaded;
    // A time of 61 and a cost of 0 meet neither milestone, where 45 and 1500 met both.
    police().pursuitTime = 61;
    police().costToState = 0;
    tick(500, 0);
    EXPECT_EQ(rig.takeLines(), (std::vector<std::string>{"Persecución evadida: +0 de recompensa · hitos nuevos: ninguno · "
                                                         "pruebas 0/1 · hitos 0/0 · recompensa 0/0"}));
    EXPECT_EQ(rig.career.save.bounty, 0);
}

TEST_F(FreeRoam, ABustAfterAChaseSaysOnceThatNothingIsPaid) {
    // The first busted tick ends the pursuit and writes the line; the second one and the following
    // none find no pursuit to end and stay silent.
    const PoliceManager::State states[] = {PoliceManager::State::chase, PoliceManager::State::busted,
                                           PoliceManager::State::busted, PoliceManager::State::none};
    for (const PoliceManager::State s : states) {
        police().state = s;
        tick(500, 0);
    }
    EXPECT_EQ(rig.takeLines(), (std::vector<std::string>{"Persecución terminada sin evasión: no hay recompensa"}));
    // A new chase arms the report again.
    police().state = PoliceManager::State::chase;
    tick(500, 0);
    police().state = PoliceManager::State::none;
    tick(500, 0);
    EXPECT_EQ(rig.takeLines(), (std::vector<std::string>{"Persecución terminada sin evasión: no hay recompensa"}))
        << "a pursuit that ends in none says the same";
}

TEST_F(FreeRoam, NothingHappensBeforeTheCareerEntersTheWorld) {
    // Everything else here would trigger a reaction: a running chase, and a car at twice the
    // trap's goal speed inside it.
    rig.career.active = false;
    police().state = PoliceManager::State::chase;
    tick(10, 200);
    EXPECT_TRUE(rig.messages.empty());
    EXPECT_TRUE(rig.takeLines().empty());
    // The pursuit is not even noted, so it cannot be reported as ended once the career becomes
    // active.
    EXPECT_FALSE(rig.career.wasInPursuit);
}

}  // namespace
}  // namespace sorvanne

/*
 * Checks how a race's starting grid is filled: where cars stand, how many opponents come, their
 * skill, catch-up and shown names, and which car each one drives. The RaceGrid tests call
 * functions whose results depend only on their arguments. The RaceCars tests pass a FakeData
 * source in place of real models and physics records and note which keys were built. Car choice
 * draws from a seeded generator, so several tests run a second generator with the same seed
 * alongside it and expect both to make the same draws in the same order.
 */
#include "race/RaceGrid.h"

#include "race/RaceData.h"
#include "vehicle/Car.h"
#include "vehicle/CarPreset.h"

#include <cmath>
#include <gtest/gtest.h>
#include <map>
#include <set>

namespace sorvanne {
namespace race_grid_test {

// Compares each axis by itself, so a failure shows which one is off.
void expectNear(glm::vec3 a, glm::vec3 b) {
    EXPECT_NEAR(a.x, b.x, 1e-4f);
    EXPECT_NEAR(a.y, b.y, 1e-4f);
    EXPECT_NEAR(a.z, b.z, 1e-4f);
}

TEST(RaceGrid, HalfSpacingFollowsTheNarrowerSideOfTheRoad) {
    struct Case {
        float left, right, half;
    };
    // The larger side has no effect: 3.5 m gives 2.3 whether it is left, right or both. Sides of 0
    // and 2.5 m both give 1.6, which is the floor.
    for (const Case c : {Case{2.5f, 9, 1.6f}, Case{5, 7, 2.6f}, Case{3.5f, 3.5f, 2.3f}, Case{9, 3.5f, 2.3f},
                         Case{0, 0, 1.6f}})
        EXPECT_NEAR(RaceGrid::halfSpacing(c.left, c.right), c.half, 1e-5f) << c.left << " " << c.right;
}

TEST(RaceGrid, SlotsStandInPairsBehindTheMarkerAlongTheRoute) {
    const glm::vec3 marker(100, 50, 4);
    const glm::vec3 east(1, 0, 0);  // right of travel is −y
    // A car alone stands in the middle, on the marker itself. Each slot is 1.5 m above the marker,
    // hence 4 + 1.5 = 5.5.
    expectNear(RaceGrid::slot(0, 1, marker, east, 2.3f), {100, 50, 5.5f});
    // Three opponents and the player: the first pair at the marker, the second 8 m behind it.
    expectNear(RaceGrid::slot(0, 4, marker, east, 2.3f), {100, 52.3f, 5.5f});
    // Even slots stand left and odd ones right, and the row is the index divided by two. Slot 3 is
    // therefore in row 1 on the right: x = 100 − 8 and y = 50 − 2.3.
    expectNear(RaceGrid::slot(1, 4, marker, east, 2.3f), {100, 47.7f, 5.5f});
    expectNear(RaceGrid::slot(2, 4, marker, east, 2.3f), {92, 52.3f, 5.5f});
    expectNear(RaceGrid::slot(3, 4, marker, east, 2.3f), {92, 47.7f, 5.5f});
    // The direction is the route's, a climbing one lowering the rows behind.
    const glm::vec3 northUp = glm::normalize(glm::vec3(0, 1, 0.1f));
    // The sideways vector is not brought back to length 1 on a slope, so the spacing shrinks
    // slightly: northUp is about (0, 0.995, 0.0995), which puts x at 101.99, y at 42.04 and z at
    // 4.70.
    const glm::vec3 behind = RaceGrid::slot(3, 4, marker, northUp, 2);
    EXPECT_NEAR(behind.x, 100 + 2 * northUp.y, 1e-4f);  // right of travel is (t.y, −t.x, 0)
    EXPECT_NEAR(behind.y, 50 - 8 * northUp.y, 1e-4f);
    EXPECT_NEAR(behind.z, 4 - 8 * northUp.z + 1.5f, 1e-4f);
}

TEST(RaceGrid, OpponentCountHonoursTheRequestAndTheKind) {
    RaceEvent event;
    event.opponents.resize(3);
    struct Case {
        RaceEvent::Kind kind;
        std::optional<int> requested;
        size_t count;
    };
    using K = RaceEvent::Kind;
    // No request takes all three listed opponents, and a request is held between 0 and that
    // number: −2 gives 0 and 9 gives 3. Tollbooth and challenge events race alone, even when three
    // are asked for.
    for (const Case c : {Case{K::sprint, std::nullopt, 3}, Case{K::sprint, 0, 0}, Case{K::circuit, -2, 0},
                         Case{K::drag, 2, 2}, Case{K::knockout, 9, 3}, Case{K::tollbooth, 3, 0},
                         Case{K::challenge, std::nullopt, 0}}) {
        event.kind = c.kind;
        EXPECT_EQ(RaceGrid::opponentCount(event, c.requested), c.count) << RaceEvent::kindName(c.kind);
    }
}

TEST(RaceGrid, SkillComesFromTheQuickRaceTableOrThePercentage) {
    RaceOpponent opponent;
    // An opponent with no skill of its own counts as a full 100 percent.
    EXPECT_FLOAT_EQ(RaceGrid::skill(opponent, false, 1, false), 1);
    opponent.skill = 150;
    EXPECT_FLOAT_EQ(RaceGrid::skill(opponent, false, 1, false), 1);
    opponent.skill = -20;
    EXPECT_FLOAT_EQ(RaceGrid::skill(opponent, false, 1, false), 0);
    opponent.skill = 45;
    EXPECT_FLOAT_EQ(RaceGrid::skill(opponent, false, 1, false), 0.45f);
    // The opponent's 45 percent is still set here, but the quick race table replaces it. Numbers
    // as far out as −3 still find an entry instead of failing.
    EXPECT_FLOAT_EQ(RaceGrid::skill(opponent, true, 5, false), 0.8f);
    EXPECT_FLOAT_EQ(RaceGrid::skill(opponent, true, 5, true), 1.0f);
    EXPECT_FLOAT_EQ(RaceGrid::skill(opponent, true, -3, true), 0.15f);
    EXPECT_FLOAT_EQ(RaceGrid::skill(opponent, true, 1, false), 0.4f);
}

TEST(RaceGrid, CatchUpTakesTheFirstEntriesAndTheOverride) {
    RaceEvent event;
    RaceCatchUpParams p = RaceGrid::catchUp(event, std::nullopt);
    EXPECT_FALSE(p.enabled);
    EXPECT_FLOAT_EQ(p.skill, 0.2f);
    EXPECT_FLOAT_EQ(p.spread, 1000);
    // Only the first entry of each list counts: 0.5 is used and 0.9 ignored, while the spread of
    // 0.25 is raised to 1.
    event.catchUp = {true, false, {0.5f, 0.9f}, {0.25f}, 0.1f, 0.3f};
    p = RaceGrid::catchUp(event, false);
    EXPECT_FALSE(p.enabled);
    EXPECT_FLOAT_EQ(p.skill, 0.5f);
    EXPECT_FLOAT_EQ(p.spread, 1);  // never below 1 m: the lead is divided by it
    EXPECT_FLOAT_EQ(p.integral, 0.1f);
    EXPECT_FLOAT_EQ(p.derivative, 0.3f);
    // Without an override the event's own switch decides, so the same event is enabled here and
    // was disabled above.
    EXPECT_TRUE(RaceGrid::catchUp(event, std::nullopt).enabled);
}

TEST(RaceGrid, PrettyNames) {
    // Only the last non-empty part of the path is shown. Generic opponent and character keys
    // become RIVAL with all their digits joined, so 3b2 gives 32 and 07 keeps its zero; no digits
    // give 1. Other keys are split at underscores and only the first letter of each word is
    // raised, which must work on whole UTF-8 characters: ß becomes SS at the start of a word but
    // stays inside one. A key with nothing left after splitting is returned as it is.
    const std::map<std::string, std::string> cases = {
        {"opponent", "RIVAL 1"},
        {"cars/opponent_07", "RIVAL 07"},
        {"npc/character3b2", "RIVAL 32"},
        {"cars/joe_blow", "Joe Blow"},
        {"joe__blow", "Joe Blow"},
        {"rivals//mara_mcQueen/", "Mara McQueen"},
        {"_x_", "X"},
        {"cars/élodie_ørsted", "Élodie Ørsted"},
        {"straße_ßa", "Straße SSa"},
        {"", ""},
        {"///", "///"},
    };
    for (const auto& [key, shown] : cases) EXPECT_EQ(RaceGrid::prettyName(key), shown) << key;
}

TEST(RaceGrid, OpponentNamesPreferRacerNameAsAStringKeyThenBossBinThenKey) {
    // One bin whose boss key is the opponent's key, so that setting the boss flag is enough to
    // switch from the key's name to the bin's.
    const RaceDatabase db = RaceDatabase::decode(R"({"events":[],"milestones":[],"barrierGroups":{},
        "bins":[{"id":"B9","binIndex":9,"boss":"rivals/ana_rey","worldRaces":[],"bossRaces":[],"requiredBounty":0,
        "requiredRacesWon":0,"requiredChallenges":0,"barriers":[],"heat":{"base":1,"max":2,"scale":1},
        "rewards":[],"milestones":[]}]})");
    RaceOpponent opponent;
    opponent.name = "rivals/ana_rey";
    EXPECT_EQ(RaceGrid::opponentName(opponent, db, nullptr), "Ana Rey");
    opponent.boss = true;
    EXPECT_EQ(RaceGrid::opponentName(opponent, db, nullptr), db.bins[0].bossName());
    // A boss that no bin lists shows the plain word Rival, not a name made from its key.
    opponent.name = "rivals/nobody";
    EXPECT_EQ(RaceGrid::opponentName(opponent, db, nullptr), "Rival");
    opponent.racerName = "El Zorro";
    EXPECT_EQ(RaceGrid::opponentName(opponent, db, nullptr), "El Zorro");
    // Returns no value for an unknown key, which is how a racer name that is plain text gets shown
    // as written.
    const RaceGrid::FEString strings = [](const std::string& key) -> std::optional<std::string> {
        if (key == "RACER_ZORRO") return "El Zorro";
        return std::nullopt;
    };
    opponent.racerName = "RACER_ZORRO";
    EXPECT_EQ(RaceGrid::opponentName(opponent, db, strings), "El Zorro") << "a string key shows its string";
    opponent.racerName = "Sin Clave";
    EXPECT_EQ(RaceGrid::opponentName(opponent, db, strings), "Sin Clave");
}

TEST(RaceGrid, RollingStartAndLanes) {
    RaceEvent event;
    EXPECT_FALSE(RaceGrid::rollingStartSpeed(event));
    event.initialSpeed = 60;
    // 60 is converted from miles per hour to metres per second, at a factor of about 0.44703. A
    // rolling start without a speed, below, gives 17.8812, which is 40 at the same factor.
    EXPECT_NEAR(*RaceGrid::rollingStartSpeed(event), 26.8218f, 1e-4f);
    event.initialSpeed = 0;
    event.rollingStart = true;
    EXPECT_NEAR(*RaceGrid::rollingStartSpeed(event), 17.8812f, 1e-4f);

    // Lanes are 3.5 m wide and laid from the left edge: with 2 m to the left the first centre is
    // −2 + 1.75 = −0.25 and the next is 3.25.
    EXPECT_EQ(RaceGrid::dragLanes(2, 4), (std::vector<float>{-0.25f, 3.25f}));
    // There are at least two lanes, however narrow the road.
    EXPECT_EQ(RaceGrid::dragLanes(0.5f, 0.5f).size(), 2u);
    EXPECT_EQ(RaceGrid::dragLanes(7, 7).size(), 4u);
    // The cap of 64 keeps an absurd width from asking for some 6e29 lanes.
    EXPECT_EQ(RaceGrid::dragLanes(1e30f, 1e30f).size(), 64u);
    const std::vector<float> lanes = {-1.75f, 1.75f};
    EXPECT_EQ(RaceGrid::nearestLane(lanes, -3), 0);
    EXPECT_EQ(RaceGrid::nearestLane(lanes, 0), 0);  // a tie goes to the lower lane
    EXPECT_EQ(RaceGrid::nearestLane(lanes, 0.1f), 1);

    // A car keeps 1.5 m from either edge, so with 6 m on each side the offset is held within ±4.5.
    // With 1 m each side the bounds cross, 0.5 on the left and −0.5 on the right.
    EXPECT_FLOAT_EQ(RaceGrid::laneOffset(2.3f, 6, 6), 2.3f);
    EXPECT_FLOAT_EQ(RaceGrid::laneOffset(9, 6, 6), 4.5f);
    EXPECT_FLOAT_EQ(RaceGrid::laneOffset(-9, 6, 6), -4.5f);
    EXPECT_FLOAT_EQ(RaceGrid::laneOffset(0, 1, 1), 0.5f);  // narrower than 3 m: the left bound wins
}

TEST(RaceCars, PaintTableAndDraws) {
    expectNear(RaceCars::kPaints[0], glm::vec3(0xB0, 0x18, 0x18) / 255.0f);
    expectNear(RaceCars::kPaints[9], glm::vec3(0x0F, 0x8F, 0xA0) / 255.0f);
    // Both generators start from the same seed, so the loop holds only if randomPaint takes
    // exactly one draw each time; an extra draw would put them out of step.
    SplitMix rng(7), copy(7);
    for (int i = 0; i < 20; ++i) expectNear(RaceCars::randomPaint(rng), RaceCars::kPaints[copy.next() % 10]);
}

TEST(RaceCars, FallbackListsByBin) {
    struct Case {
        std::optional<int64_t> bin;
        const char* first;
        size_t count;
    };
    // The cases sit on both sides of each change of list: 13 and 12, then 8 and 7. No bin shares
    // the list of 13, and numbers below the range keep the last list.
    for (const Case c : {Case{std::nullopt, "GTI", 10}, Case{13, "GTI", 10}, Case{12, "SUPRA", 14},
                         Case{8, "SUPRA", 14}, Case{7, "GALLARDO", 12}, Case{-4, "GALLARDO", 12}}) {
        const auto keys = RaceCars::fallbacks(c.bin);
        ASSERT_EQ(keys.size(), c.count);
        EXPECT_STREQ(keys[0], c.first);
    }
}

// A data folder of a few models and physics records; built cars are plain, with specs when
// the folder has them.
struct FakeData {
    std::set<std::string> models, specs, presets, broken;
    // Every key passed to build, in order, including those that gave no car.
    std::vector<std::string> built;

    // The functions capture this and read the sets when called, so the FakeData must outlive the
    // source, and a later change to a set is seen by a source made earlier.
    RaceCars::Source source() {
        RaceCars::Source s;
        s.preset = [this](const std::string& name) -> std::optional<CarPreset> {
            if (!presets.count(name)) return std::nullopt;
            CarPreset p;
            // The suffix makes the car's key differ from the preset's, so a mix-up of the two
            // would show.
            p.car = name + "_CAR";
            return p;
        };
        s.hasModel = [this](const std::string& key) { return models.count(key) > 0; };
        s.hasSpecs = [this](const std::string& key) { return specs.count(key) > 0; };
        s.build = [this](const std::string& key, glm::vec3, const std::optional<CarPreset>&) -> std::shared_ptr<Car> {
            // Noted before the broken check, so that failed attempts are counted too.
            built.push_back(key);
            if (broken.count(key)) return nullptr;
            auto car = std::make_shared<Car>();
            car->modelName = key;
            if (specs.count(key)) car->specs = VehicleSpecs{};
            return car;
        };
        return s;
    }
};

TEST(RaceCars, PresetThenCarTypeThenFallback) {
    FakeData data;
    data.presets = {"razor", "ghost"};
    data.specs = {"razor_CAR", "SKYLINE", "GTI", "RX8"};
    data.models = {"SKYLINE"};
    RaceEvent event;
    RaceOpponent opponent;
    SplitMix rng(1);

    opponent.preset = "razor";
    opponent.carType = "skyLine";
    // razor_CAR is not among the models, so a preset's car is accepted for its specs without
    // asking for a model.
    EXPECT_EQ(RaceCars::opponentCar(opponent, event, rng, data.source())->modelName, "razor_CAR");
    // A preset car without physics is passed over for the car type.
    opponent.preset = "ghost";
    // The type was written skyLine, so it is matched in capitals.
    EXPECT_EQ(RaceCars::opponentCar(opponent, event, rng, data.source())->modelName, "SKYLINE");
    // A car type without a model goes to the fallbacks of the event's bin.
    opponent.carType = "supra";
    // GTI and RX8 have specs but no model, which is enough for a fallback. The attempts could all
    // miss both keys, so finding a car here relies on the draws of this seed.
    const auto fallback = RaceCars::opponentCar(opponent, event, rng, data.source());
    ASSERT_TRUE(fallback);
    EXPECT_TRUE(fallback->modelName == "GTI" || fallback->modelName == "RX8");
    // Nothing builds: no car, and only keys with specs were tried.
    data.broken = {"ghost_CAR", "GTI", "RX8"};
    data.built.clear();
    EXPECT_FALSE(RaceCars::opponentCar(opponent, event, rng, data.source()));
    ASSERT_FALSE(data.built.empty());
    // The preset's car is built first even though it has no specs; whether it can race is only
    // decided afterwards.
    EXPECT_EQ(data.built[0], "ghost_CAR");
    for (size_t i = 1; i < data.built.size(); ++i)
        EXPECT_TRUE(data.built[i] == "GTI" || data.built[i] == "RX8") << data.built[i];
    // One build for the preset's car and at most ten from the fallback list.
    EXPECT_LE(data.built.size(), 11u) << "one try per key of the list at most";
    event.binIndex = 3;  // the top list has none of these specs
    data.built.clear();
    EXPECT_FALSE(RaceCars::opponentCar(RaceOpponent{}, event, rng, data.source()));
    EXPECT_TRUE(data.built.empty());
}

// Attempt i of a list of c keys tries the key at (i + r mod c) mod c for a fresh draw r, and a key
// with specs takes a paint draw before it is built; c attempts, then no car, even when a car of the
// list would have built.
TEST(RaceCars, FallbackMakesOneDrawnAttemptPerKeyOfTheList) {
    struct Case {
        const char* what;
        std::set<std::string> specs, broken;
    };
    const Case cases[] = {
        {"one car with specs", {"RX8"}, {}},
        {"three, one broken", {"GTI", "CLIO", "TT"}, {"CLIO"}},
        {"every key, all broken but one", {"GTI", "RX8", "IS300", "CLIO", "PUNTO", "COBALTSS", "ECLIPSEGT", "MONARO", "A3", "TT"},
         {"GTI", "RX8", "IS300", "CLIO", "PUNTO", "COBALTSS", "ECLIPSEGT", "MONARO", "A3"}},
    };
    // The same list that opponentCar uses below, because a default RaceEvent has no bin.
    const auto keys = RaceCars::fallbacks(std::nullopt);
    const uint64_t c = keys.size();
    int missed = 0;
    for (const Case& k : cases) {
        for (uint64_t seed = 1; seed <= 40; ++seed) {
            SCOPED_TRACE(std::string(k.what) + ", seed " + std::to_string(seed));
            FakeData data;
            data.specs = k.specs;
            data.broken = k.broken;
            SplitMix rng(seed), copy(seed);
            std::vector<std::string> tried;
            std::optional<std::string> got;
            for (uint64_t i = 0; i < c && !got; ++i) {
                // With ten keys, attempt 3 and a draw of 29 give (3 + 9) mod 10 = key 2. As each
                // attempt draws afresh, a key can come up twice and another not at all.
                const std::string key = keys[(i + copy.next() % c) % c];
                // A key without specs costs one draw and no paint, so the two generators stay
                // level only if the real code skips it at the same point.
                if (!k.specs.count(key)) continue;
                copy.next();  // the paint
                tried.push_back(key);
                if (!k.broken.count(key)) got = key;
            }
            std::string told;
            RaceOpponent opponent;
            // A preset that the data does not have, so each message begins with the note about it
            // and ends with the outcome of the fallback.
            opponent.preset = "nadie";
            const auto car = RaceCars::opponentCar(opponent, RaceEvent{}, rng, data.source(), &told);
            EXPECT_EQ(data.built, tried);
            // Equal next values show that both generators made the same number of draws, not just
            // that the same keys were tried.
            EXPECT_EQ(rng.next(), copy.next()) << "the same draws";
            // Stops the test on a mismatch, because the lines below read both the car and the
            // expected key.
            ASSERT_EQ(bool(car), bool(got));
            if (car) {
                EXPECT_EQ(car->modelName, *got);
                EXPECT_EQ(told, "no existe el preset «nadie»; corre con " + *got);
            } else {
                ++missed;
                EXPECT_EQ(told, "no existe el preset «nadie»; ningún coche de reserva en 10 intentos: se queda fuera");
            }
        }
    }
    // With one usable key among ten, a run misses it in all ten attempts with a chance of about
    // 0.9^10 = 0.35, so 40 seeds are plenty to see it happen.
    EXPECT_GT(missed, 0) << "some seeds miss the list's only car that builds";
}

TEST(RaceCars, ACarOtherThanTheOneNamedIsToldWithWhatRacesInstead) {
    struct Case {
        const char* what;
        std::optional<std::string> preset, carType;
        std::set<std::string> broken;
        std::string told;  // empty: nothing to tell
    };
    // Notes come in the order preset, car type, outcome, joined by semicolons. An opponent that
    // names no car has nothing to report if a fallback is found, but is still reported when none
    // is.
    const Case cases[] = {
        {"its preset", "razor", std::nullopt, {}, ""},
        {"no car named", std::nullopt, std::nullopt, {}, ""},
        {"a missing preset", "nadie", std::nullopt, {}, "no existe el preset «nadie»; corre con RX8"},
        {"a preset without physics", "ghost", std::nullopt, {}, "el preset «ghost» no da un coche con física; corre con RX8"},
        {"a missing preset and car type", "nadie", "supra", {},
         "no existe el preset «nadie»; el tipo «supra» no tiene coche; corre con RX8"},
        {"a missing preset and no fallback", "nadie", std::nullopt, {"RX8"},
         "no existe el preset «nadie»; ningún coche de reserva en 10 intentos: se queda fuera"},
        {"no car named and no fallback", std::nullopt, std::nullopt, {"RX8"},
         "ningún coche de reserva en 10 intentos: se queda fuera"},
    };
    for (const Case& c : cases) {
        FakeData data;
        data.presets = {"razor", "ghost"};
        // RX8 is the only fallback with specs, so its name is the only one that can appear in a
        // message, and breaking it leaves no car at all.
        data.specs = {"razor_CAR", "RX8"};
        data.broken = c.broken;
        RaceOpponent opponent;
        opponent.preset = c.preset;
        opponent.carType = c.carType;
        SplitMix rng(1);
        std::string told;
        const auto car = RaceCars::opponentCar(opponent, RaceEvent{}, rng, data.source(), &told);
        EXPECT_EQ(told, c.told) << c.what;
        EXPECT_EQ(bool(car), c.broken.empty()) << c.what;
    }
}

TEST(RaceCars, FallbackDrawsAreReproducible) {
    FakeData data;
    // With specs for the whole list the first attempt always builds, so no draw can end without a
    // car and each car costs two draws, key and paint.
    for (const char* key : RaceCars::fallbacks(9)) data.specs.insert(key);
    RaceEvent event;
    event.binIndex = 9;
    SplitMix a(0x54512005), b(0x54512005);
    std::set<std::string> seen;
    for (int i = 0; i < 40; ++i) {
        const auto first = RaceCars::opponentCar(RaceOpponent{}, event, a, data.source());
        const auto second = RaceCars::opponentCar(RaceOpponent{}, event, b, data.source());
        ASSERT_TRUE(first && second);
        EXPECT_EQ(first->modelName, second->modelName);
        seen.insert(first->modelName);
    }
    EXPECT_GT(seen.size(), 5u);  // the draw spreads over the list
}

}  // namespace race_grid_test
}  // namespace sorvanne

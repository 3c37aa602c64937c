/*
 * Checks how a multiplayer race turns an event and the quick race settings into race options, an
 * opponent count and a start. The cases run through small tables against events from one helper,
 * which sets just a kind and a number of blank opponents, so no game data is needed. The last test
 * takes the refusing path, where nothing starts and the host's car pointers must stay as they
 * were.
 */
#include "quickrace/MultiplayerRace.h"

#include "quickrace/QRSettings.h"
#include "race/RaceData.h"
#include "vehicle/Car.h"

#include <gtest/gtest.h>

namespace sorvanne {
namespace multiplayer_race_test {

RaceEvent event(RaceEvent::Kind kind, int opponents) {
    RaceEvent e;
    e.kind = kind;
    e.opponents.resize(size_t(opponents));
    return e;
}

TEST(MultiplayerRace, OptionsTakeLapsOnlyForLapRacesThatAreNoKnockout) {
    using K = RaceEvent::Kind;
    struct Case {
        K kind;
        std::optional<int> laps;
    };
    QRSettings settings;
    // Five laps are set for every kind, so an empty result shows that the kind dropped them.
    settings.laps = 5;
    for (const Case& c : {Case{K::circuit, 5}, Case{K::knockout, std::nullopt}, Case{K::sprint, std::nullopt},
                          Case{K::drag, std::nullopt}})
        EXPECT_EQ(MultiplayerRace::options(event(c.kind, 3), settings).laps, c.laps) << RaceEvent::kindName(c.kind);
}

TEST(MultiplayerRace, TrafficLevelsOutsideTheTableAreClampedToItsEnds) {
    struct Case {
        int level;
        float density;
    };
    QRSettings settings;
    // Police and catch-up get opposite values, so mixing up the two would show.
    settings.police = true;
    settings.catchUp = false;
    for (const Case& c : {Case{7, 1.0f}, Case{-2, 0.0f}, Case{1, 0.25f}, Case{2, 0.55f}}) {
        settings.traffic = c.level;
        const QuickRaceOptions o = MultiplayerRace::options(event(RaceEvent::Kind::circuit, 3), settings);
        EXPECT_EQ(o.traffic, c.density) << c.level;
        EXPECT_EQ(o.police, true);
        EXPECT_EQ(o.catchUp, false);
        EXPECT_TRUE(o.humans.empty());
    }
}

TEST(MultiplayerRace, OpponentsAreBoundedByThoseTheEventDefines) {
    struct Case {
        int asked, defined, opponents;
    };
    QRSettings settings;
    // The smaller of asked and defined, but not below zero: 8 of 3 gives 3, -1 of 3 gives 0.
    for (const Case& c : {Case{8, 3, 3}, Case{2, 3, 2}, Case{-1, 3, 0}, Case{4, 0, 0}}) {
        settings.opponents = c.asked;
        EXPECT_EQ(MultiplayerRace::opponents(event(RaceEvent::Kind::sprint, c.defined), settings), c.opponents)
            << c.asked << " of " << c.defined;
    }
}

TEST(MultiplayerRace, NoRaceStartsWithoutARaceSystemOrPlayersAndTheEngineKeepsItsCar) {
    // A second pointer to the same car, to compare with after start has had access to the slot.
    auto own = std::make_shared<Car>();
    std::shared_ptr<Car> car = own, previous;
    MultiplayerHost host;
    host.car = &car;
    host.previousCar = &previous;
    host.races = [] { return nullptr; };
    const std::vector<MPEntry> players{{nullptr, std::make_shared<Car>(), "J1"}};
    EXPECT_EQ(MultiplayerRace::start(host, event(RaceEvent::Kind::sprint, 0), players, QRSettings{}, 1, true, nullptr),
              nullptr);
    EXPECT_EQ(car, own);
    EXPECT_EQ(previous, nullptr);
    EXPECT_EQ(MultiplayerRace::makeCar(host, "BL4", MultiplayerRace::stockPaints[0]), nullptr) << "no device";
}

}  // namespace multiplayer_race_test
}  // namespace sorvanne

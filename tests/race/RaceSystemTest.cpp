/*
 * Runs the race system frame by frame, as an engine would, and checks when a race is prompted,
 * when it starts and which events can be offered. Offer tests pass position and key state
 * directly, while the frame-step test goes through the fixture's host. Prompts depend on state
 * kept between calls (`promptEvent`, `prevAccept`), so the order of calls in a test matters. The
 * attach tests share one global system, which the first of them detaches before it ends.
 */
#include "race/RaceSystem.h"

#include "core/GameData.h"
#include "support/TempFolder.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace sorvanne {
namespace race_system_test {

const std::filesystem::path kSample = std::filesystem::path(SORVANNE_SAMPLE_DIR) / "map-data/SLUS-24680";

// `pos` is not checked here, so a test can pass too few coordinates on purpose.
RaceEvent engaged(const std::string& id, std::vector<float> pos, float radius) {
    RaceEvent e;
    e.id = id;
    e.eventId = id;
    e.engage = RaceEngage{id, std::move(pos), radius};
    return e;
}

// A race system on a scripted engine: the car stands where the test puts it, keys as it holds them.
class RaceSystemOffers : public ::testing::Test {
protected:
    // The database has no events, so whatever is offered comes from `setWorldEvents`.
    RaceSystemOffers() : system(host(), std::make_shared<RaceDatabase>(RaceDatabase::decode(
                                             R"({"events": [], "bins": [], "milestones": [], "barrierGroups": {}})"))) {}

    RaceSystem::Host host() {
        RaceSystem::Host h;
        h.drivenCar = [this] { return car; };
        h.keys = &keys;
        return h;
    }

    std::optional<glm::vec3> car;
    KeySet keys;
    // Declared last because its host points at `keys` and reads `car` through `this`: both must
    // exist before it and outlive it.
    RaceSystem system;
};

// With the marker at x = 100 and radius 10, 95 is inside and 110, exactly 10 m away, is outside.
// Accept counts on the change from up to down, so holding it on the way in starts nothing until it
// is released at 97 and pressed at 98. After leaving at 110, a fresh press at 109 prompts and
// starts in one call.
TEST_F(RaceSystemOffers, PromptsOncePerEntryAndStartsOnlyWhenAcceptGoesDown) {
    system.setWorldEvents({engaged("A", {100, 0, 0}, 10)});
    struct Frame {
        const char* what;
        float x;
        bool accept;
        bool prompt, start;
    };
    const Frame script[] = {
        {"outside, holding accept", 80, true, false, false},
        {"entering while holding", 95, true, true, false},
        {"still holding", 96, true, false, false},
        {"released", 97, false, false, false},
        {"pressed", 98, true, false, true},
        {"held", 99, true, false, false},
        {"pressed again", 100, false, false, false},
        {"pressed again", 100, true, false, true},
        {"at the radius: outside", 110, false, false, false},
        {"back in, pressing", 109, true, true, true},
    };
    for (const Frame& f : script) {
        const RaceSystem::Offer offer = system.offer({f.x, 0, 0}, f.accept);
        EXPECT_EQ(offer.prompt != nullptr, f.prompt) << f.what << " at " << f.x;
        EXPECT_EQ(offer.accepted != nullptr, f.start) << f.what << " at " << f.x;
    }
}

// The car at (3, 4) is 5 m from the marker on the ground. With 14.9 m of height the straight
// distance is about 15.7, beyond the radius of 10, so the offer shows that height is tested apart
// from the radius.
TEST_F(RaceSystemOffers, OnlyMarkersWithinFifteenMetresOfHeightOfferTheirRace) {
    const std::pair<float, bool> cases[] = {{14.9f, true}, {15.0f, false}, {-14.9f, true}, {-15.0f, false}};
    for (const auto& [height, offered] : cases) {
        system.setWorldEvents({engaged("A", {0, 0, height}, 10)});
        // Forgets the prompt of the previous case, so the same id counts as a new entry.
        system.promptEvent.reset();
        EXPECT_EQ(system.offer({3, 4, 0}, false).prompt != nullptr, offered) << height;
    }
}

// At x = 4 the car is 4 m from A and 1 m from B: list order decides, not nearness.
TEST_F(RaceSystemOffers, OverlappingZonesOfferTheFirstWorldEvent) {
    system.setWorldEvents({engaged("A", {0, 0, 0}, 10), engaged("B", {5, 0, 0}, 10)});
    const RaceSystem::Offer offer = system.offer({4, 0, 0}, false);
    ASSERT_TRUE(offer.prompt);
    EXPECT_EQ(offer.prompt->id, "A");
    EXPECT_EQ(system.promptEvent, "A");
    EXPECT_EQ(system.offer({12, 0, 0}, false).prompt->id, "B") << "moving into B's zone alone prompts B";
}

TEST_F(RaceSystemOffers, TheFrameStepFollowsTheCarOnlyWhileItDrives) {
    system.setWorldEvents({engaged("A", {0, 0, 0}, 10)});
    car.reset();
    system.update(1.0f / 60);
    EXPECT_FALSE(system.promptEvent);
    car = glm::vec3(1, 1, 0);
    keys = {36};
    EXPECT_TRUE(system.acceptHeld());
    // Accepted, the race starts; without a road graph it cannot be set up.
    ::testing::internal::CaptureStderr();
    system.update(1.0f / 60);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Carreras: sin red de carreteras (roads.json)\n");
    EXPECT_FALSE(system.session);
    EXPECT_EQ(system.promptEvent, "A");
    // The key is remembered as down even though the start failed, so holding it is no new press in
    // the next frame.
    EXPECT_TRUE(system.prevAccept);
    keys = {76};
    EXPECT_TRUE(system.acceptHeld()) << "keypad Enter";
    keys.clear();
    EXPECT_FALSE(system.acceptHeld());
}

// An event with no engage point is dropped silently; one with two coordinates is named on stderr.
TEST_F(RaceSystemOffers, WorldEventsKeepOnlyEngageMarkersWithAllThreeCoordinates) {
    RaceEvent none = engaged("SIN", {0, 0, 0}, 10);
    none.engage.reset();
    ::testing::internal::CaptureStderr();
    system.setWorldEvents({engaged("A", {0, 0, 0}, 10), none, engaged("CORTO", {5, 5}, 10), engaged("B", {9, 9, 9}, 1)});
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Carreras: la prueba «CORTO» tiene un punto de enganche sin x, y, z; no se ofrece\n");
    ASSERT_EQ(system.worldEvents.size(), 2u);
    EXPECT_EQ(system.worldEvents[1].id, "B");
}

TEST(RaceSystemAttach, BindsOneSystemPerEngineAndCountsTheRaces) {
    const GameData data(kSample);
    RaceSystem::Host host;
    host.data = &data;
    int engineA = 0, engineB = 0;
    host.engine = &engineA;

    ::testing::internal::CaptureStdout();
    auto first = RaceSystem::attach(host);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Carreras: 16 pruebas · 17 bins · 20 hitos · 4 grupos de vallas\n");
    ASSERT_TRUE(first);
    EXPECT_EQ(RaceSystem::shared(), first);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(RaceSystem::attach(host), first);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "") << "the same engine again reads nothing";

    host.engine = &engineB;
    ::testing::internal::CaptureStdout();
    auto second = RaceSystem::attach(host);
    ::testing::internal::GetCapturedStdout();
    EXPECT_NE(second, first);
    EXPECT_EQ(RaceSystem::shared(), second);

    // `detach` acts only for the engine that owns the shared system, so a late call for a replaced
    // engine leaves its successor alone.
    RaceSystem::detach(&engineA);
    EXPECT_EQ(RaceSystem::shared(), second) << "another engine's system stays";
    RaceSystem::detach(&engineB);
    EXPECT_FALSE(RaceSystem::shared());
}

TEST(RaceSystemAttach, WithoutRacesThereIsNoSystem) {
    test::TempFolder folder;
    std::filesystem::copy_file(kSample / "world.json", folder / "world.json");
    const GameData data(folder.path());
    RaceSystem::Host host;
    host.data = &data;
    int engine = 0;
    host.engine = &engine;
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(RaceSystem::attach(host));
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("Carreras: falta races.json"), std::string::npos);
    EXPECT_FALSE(RaceSystem::shared());
}

}  // namespace race_system_test
}  // namespace sorvanne

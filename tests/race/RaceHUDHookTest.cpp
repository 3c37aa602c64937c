// The front end as the main player's HUD through the race system's host, the free-roam prompt it
// shows, and quick races started by event id.
#include "race/QuickRace.h"
#include "race/RaceSessionFixture.h"

#include <gtest/gtest.h>

namespace sorvanne::test {
namespace race_hud_hook {

// The lookup goes through the split screen's list first and then the host's callback, which serves
// human index 0 alone. The second human and the opponent get null, so callers of hud() must be
// ready for that.
TEST(RaceHUDHook, TheHostsHudIsTheMainPlayersOnlyWithoutTheSplitScreensList) {
    RaceTrackRig rig(straightSprint());
    RaceRacer& main = rig.add(0, 0);
    RaceRacer& second = rig.add(10, 1);
    RaceRacer& opponent = rig.add(20, std::nullopt);
    auto frontEnd = std::make_shared<RecordingRaceHUD>();
    rig.system.host.hud = [&] { return frontEnd.get(); };
    EXPECT_EQ(rig.session->hud(main), rig.huds[0].get()) << "the split screen's list comes first";

    rig.system.playerHUDs.reset();
    EXPECT_EQ(rig.session->hud(main), frontEnd.get());
    EXPECT_EQ(rig.session->hud(second), nullptr);
    EXPECT_EQ(rig.session->hud(opponent), nullptr);
    rig.system.host.hud = nullptr;
    EXPECT_EQ(rig.session->hud(main), nullptr) << "no front end";
}

TEST(RaceHUDHook, EnteringAZoneShowsItsPromptOnTheHud) {
    RaceSystem::Host host;
    // The host's callback reads this variable by reference, so assigning it before an update moves
    // the car.
    std::optional<glm::vec3> car;
    KeySet keys;
    auto hud = std::make_shared<RecordingRaceHUD>();
    host.drivenCar = [&] { return car; };
    host.keys = &keys;
    host.hud = [&] { return hud.get(); };
    RaceSystem system(host, std::make_shared<RaceDatabase>(RaceDatabase::decode(
                                R"({"events": [], "bins": [], "milestones": [], "barrierGroups": {}})")));
    RaceEvent event;
    event.id = "E";
    event.eventId = "1.6.1";
    event.kind = RaceEvent::Kind::tollbooth;
    event.engage = RaceEngage{"E", {0, 0, 0}, 10};
    system.setWorldEvents({event});
    // With a zone radius of 10 m, the car starts outside, enters at 5, stays in at 4, leaves at 50
    // and enters again at 3. That makes two entries and two prompts; the frame at 4 adds none.
    for (const float x : {50.0f, 5.0f, 4.0f, 50.0f, 3.0f}) {
        car = glm::vec3(x, 0, 0);
        system.update(1.0f / 60);
    }
    const std::vector<RaceHUDMessage> expected(2, {RaceHUDMessage::Custom{"1.6.1 · Peaje — Intro / ✕"}});
    EXPECT_EQ(hud->messages, expected) << "once per entry into the zone";
}

TEST(QuickRaceStart, UnknownEventsAndMissingRaceSystemsAreSaid) {
    // Makes sure there is no shared race system either, so the null passed below leaves no events
    // to search. The message is the same as for an id that a real system does not know.
    ASSERT_FALSE(RaceSystem::shared());
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(QuickRace::start("1.1.1", nullptr));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Carrera rápida: no existe la prueba 1.1.1\n");

    RaceTrackRig rig(straightSprint());
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(QuickRace::start("9.9.9", &rig.system));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Carrera rápida: no existe la prueba 9.9.9\n");
}

TEST(QuickRaceStart, AKnownEventGoesToTheRaceSystemsStart) {
    auto db = std::make_shared<RaceDatabase>(RaceDatabase::decode(
        R"({"events": [], "bins": [], "milestones": [], "barrierGroups": {}})"));
    RaceEvent event = straightSprint();
    event.id = event.eventId = "Q";
    db->events.push_back(event);
    // The id index is separate from the event list, so an event appended by hand needs its own
    // entry: 0 is its position in the list.
    db->byId["Q"] = 0;
    RaceSystem system(RaceSystem::Host{}, db);
    // Found, it is set up as a race: without roads the set-up says so and nothing starts.
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(QuickRace::start("Q", &system));
    // This message differs from the unknown-event one, which shows that the lookup succeeded and
    // the start was refused later.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Carreras: sin red de carreteras (roads.json)\n");
    EXPECT_FALSE(system.session);
}

}  // namespace race_hud_hook
}  // namespace sorvanne::test

/*
 * Checks how race data becomes what a HUD shows. The setup tests pass hand-built events and racers
 * to the static setup and compare the fields of the result. The countdown tests step a stateful
 * countdown with a rising phase time, or clear it, and read back what recording HUDs received. The
 * tests share no state, so each builds its own event and HUDs.
 */
#include "race/RaceHUDFeed.h"

#include "race/RecordingRaceHUD.h"

#include <gtest/gtest.h>

#include <cmath>

namespace sorvanne {
namespace race_hud_feed_test {

std::vector<RaceRacer> field() {
    std::vector<RaceRacer> racers;
    racers.emplace_back("Ana", false, nullptr, std::nullopt);
    racers.emplace_back("Dos", false, nullptr, std::nullopt);
    // Makes Dos a second human: setup marks the line whose index matches the viewer's, so viewer 0
    // sees TÚ marked and viewer 1 sees Dos.
    racers.back().humanIndex = 1;
    racers.emplace_back("TÚ", true, nullptr, std::nullopt);
    return racers;
}

TEST(RaceHUDFeed, SetupMarksEachHumansOwnLine) {
    RaceEvent event;
    event.kind = RaceEvent::Kind::circuit;
    event.eventId = "2.1.3";
    const auto racers = field();
    const RaceHUDSetup player = RaceHUDFeed::setup(event, 3, racers, 0);
    EXPECT_EQ(player.kind, RaceKind::circuit);
    EXPECT_EQ(player.laps, 3);
    EXPECT_EQ(player.eventName, "2.1.3");
    EXPECT_EQ(player.eventNameHash, 0u);
    EXPECT_TRUE(player.eventID.empty());
    EXPECT_TRUE(player.showMinimap);
    EXPECT_FALSE(player.timeLimit);
    EXPECT_EQ(player.checkpointCount, 0);
    const std::vector<RaceHUDRacer> lines = {{"Ana", false, false, 0, 0, 0}, {"Dos", false, false, 0, 0, 0},
                                             {"TÚ", true, false, 0, 0, 0}};
    EXPECT_EQ(player.racers, lines);
    const RaceHUDSetup second = RaceHUDFeed::setup(event, 3, racers, 1);
    EXPECT_TRUE(second.racers[1].isPlayer);
    EXPECT_FALSE(second.racers[2].isPlayer);
}

TEST(RaceHUDFeed, SetupPerKind) {
    RaceEvent event;
    // The two lists differ in size, so the checkpoint count tells which one was read: 4 for a
    // tollbooth race, 2 for a speedtrap race.
    event.checkpoints.resize(4);
    event.speedtraps.resize(2);

    event.kind = RaceEvent::Kind::tollbooth;
    EXPECT_EQ(RaceHUDFeed::setup(event, 1, {}, 0).checkpointCount, 4);
    // No limit in the data: the humans are given 90 s, the HUD's limit is held at 1 s at least.
    const struct {
        float data;
        double hud, humans;
    } limits[] = {{0, 1, 90}, {-5, 1, 90}, {0.5f, 1, 0.5}, {1, 1, 1}, {45, 45, 45}};
    for (const auto& l : limits) {
        event.timeLimit = l.data;
        EXPECT_EQ(RaceHUDFeed::setup(event, 1, {}, 0).timeLimit, l.hud) << l.data;
        EXPECT_EQ(RaceHUDFeed::timeLimit(event), l.humans) << l.data;
    }

    event.kind = RaceEvent::Kind::speedtrap;
    EXPECT_EQ(RaceHUDFeed::setup(event, 0, {}, 0).checkpointCount, 2);
    EXPECT_EQ(RaceHUDFeed::setup(event, 0, {}, 0).laps, 1);
    // The event still carries the 45 s left by the loop above, so it is the kind, not a missing
    // value, that removes the limit.
    EXPECT_FALSE(RaceHUDFeed::setup(event, 1, {}, 0).timeLimit);

    event.kind = RaceEvent::Kind::challenge;
    EXPECT_EQ(RaceHUDFeed::setup(event, 1, {}, 0).kind, RaceKind::pursuit);
    EXPECT_FALSE(RaceHUDFeed::setup(event, 1, {}, 0).showMinimap);
    // A challenge has a minimap once it has a finish to show; giving the event a marker is enough,
    // even a default one.
    event.finish = RaceMarker{};
    EXPECT_TRUE(RaceHUDFeed::setup(event, 1, {}, 0).showMinimap);
}

TEST(RaceHUDFeed, CountdownEndsWithTheStartSignal) {
    test::RecordingRaceHUD one, two;
    const std::vector<RaceHUD*> huds = {&one, &two};
    std::vector<std::string> log;
    RaceHUDFeed::Countdown countdown;
    int startFrame = -1;
    double phaseTime = 0;
    for (int frame = 1; frame <= 200 && startFrame < 0; ++frame) {
        phaseTime += 1.0 / 64;  // exact in binary, so 3 s is reached on frame 192
        if (countdown.step(phaseTime, huds, [&](const std::string& line) { log.push_back(line); }))
            startFrame = frame;
    }
    EXPECT_EQ(startFrame, 192);
    // By frame 192 each HUD has had the numbers once, not once per frame, and then 0 twice, while
    // the log gets a single start line.
    EXPECT_EQ(one.countdown, (std::vector<int>{3, 2, 1, 0, 0}));
    EXPECT_EQ(two.countdown, one.countdown);
    EXPECT_EQ(log, (std::vector<std::string>{"  cuenta atrás 3", "  cuenta atrás 2", "  cuenta atrás 1", "  ¡YA!"}));

    // A frame long enough to cover the whole countdown still shows the start.
    test::RecordingRaceHUD late;
    RaceHUDFeed::Countdown once;
    EXPECT_TRUE(once.step(7.5, {&late}, [](const std::string&) {}));
    EXPECT_EQ(late.countdown, (std::vector<int>{0, 0}));
    RaceHUDFeed::Countdown broken;
    // NaN compares false with any number, so a broken clock must not give the start signal.
    EXPECT_FALSE(broken.step(std::nan(""), {&late}, [](const std::string&) {}));
}

TEST(RaceHUDFeed, StartWithoutCountdownOnlyClears) {
    test::RecordingRaceHUD hud;
    RaceHUDFeed::Countdown::clear({&hud});
    EXPECT_EQ(hud.calls, (std::vector<std::string>{"countdown -1"}));
}

}  // namespace race_hud_feed_test
}  // namespace sorvanne

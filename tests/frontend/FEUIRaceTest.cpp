// The controller as the single-screen RaceHUD and the HUD test scenarios, on the sample front end
// without a GPU.
#include "frontend/FEAssets.h"
#include "frontend/FEHud.h"
#include "frontend/FERuntime.h"
#include "frontend/FEUI.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace sorvanne::test {
namespace feuirace {

namespace fs = std::filesystem;
const fs::path kSampleCity = fs::path(SORVANNE_SAMPLE_DIR) / "map-data" / "SLUS-24680";

struct Controller {
    Controller() {
        FEUI::Host host;
        host.keys = &keys;
        host.driving = [this] { return driving; };
        // Starting to drive flips the flag that `driving` reports, so the controller sees the
        // effect of its own request as it would in the game.
        host.startDriving = [this] { driving = true; };
        host.hudInput = [this] { return input; };
        // The scenarios place their blips and checkpoint relative to this position, so the
        // coordinates expected in the scenario test depend on it.
        host.playerCar = [] { return std::optional(std::pair(glm::vec3(100, 200, 10), 0.0f)); };
        ui = FEUI::make(std::move(host), FEAssets::make(kSampleCity, nullptr, nullptr), nullptr);
    }
    // Only for use between beginRace and endRace; outside a race there is no state to refer to.
    const FEHud::RaceState& race() const { return *ui->hud->race(); }
    // Takes milliseconds, while update expects seconds.
    void frame(int ms = 16) { ui->update(float(ms) / 1000); }

    KeySet keys;
    bool driving = false;
    HudInput input;
    std::shared_ptr<FEUI> ui;
};

RaceHUDSetup setup(RaceKind kind, int racers = 0) {
    RaceHUDSetup s;
    s.kind = kind;
    s.laps = 3;
    // The racers are called R0, R1 and so on, and only the first is given true in its second
    // field.
    for (int i = 0; i < racers; ++i) s.racers.push_back({"R" + std::to_string(i), i == 0, false, 0, i + 1, 0});
    return s;
}

TEST(FEUIRaceHUD, TheOperationsWriteTheHudsRaceState) {
    Controller c;
    ASSERT_TRUE(c.ui->hud);
    // Before a race this call has nowhere to write and must not create a state by itself.
    c.ui->showCountdown(3);
    EXPECT_FALSE(c.ui->hud->race()) << "no race state before beginRace";
    c.ui->beginRace(setup(RaceKind::circuit, 3));
    EXPECT_EQ(c.race().racerCount, 3);
    EXPECT_EQ(c.race().lap, 1);
    // −1 means that no countdown is showing; 0 is a value of its own, used by the "go" scenario
    // below.
    EXPECT_EQ(c.race().countdown, -1);
    c.ui->showCountdown(2);
    c.ui->setPosition(2, 3);
    // The second argument is the time of the current lap, the value read back as `lapTime`.
    c.ui->setTimer(12.5, 3.25, std::nullopt);
    c.ui->setProgress(46);
    // The last argument ends up in `checkpointCount`, the same field the tollbooth scenario fills.
    c.ui->setSpeedtrap(92, 2, 5);
    c.ui->setDrag(2, 0.3f);
    c.ui->setNextCheckpoint(glm::vec3(1, 2, 3));
    EXPECT_EQ(c.race().countdown, 2);
    EXPECT_EQ(c.race().position, 2);
    EXPECT_EQ(c.race().lapTime, 3.25);
    EXPECT_EQ(c.race().percentComplete, 46);
    EXPECT_EQ(c.race().checkpointCount, 5);
    EXPECT_EQ(c.race().shiftQuality, 2);
    EXPECT_EQ(c.race().nextCheckpoint, glm::vec3(1, 2, 3));

    // An empty list must not set the count to 0; only a list with racers replaces it.
    c.ui->setRacers({});
    EXPECT_EQ(c.race().racerCount, 3) << "an empty list keeps the count";
    c.ui->setRacers(setup(RaceKind::circuit, 5).racers);
    EXPECT_EQ(c.race().racerCount, 5);

    c.ui->endRace();
    EXPECT_FALSE(c.ui->hud->race());
    // Messages live in a queue of the HUD and not in the race state, so they outlast endRace.
    c.ui->showMessage({RaceHUDMessage::Checkpoint{}});
    EXPECT_EQ(c.ui->hud->pendingMessages.size(), 1u) << "a message queues without a race";
}

TEST(FEUIRaceHUD, TheNextCheckpointOutsideARaceIsKeptForTheMinimapAndARaceKeepsItsOwn) {
    Controller c;
    ASSERT_TRUE(c.ui->hud);
    // One call serves two targets: with no race running the point goes to `roamCheckpoint`, during
    // a race to the race state.
    c.ui->setNextCheckpoint(glm::vec3(392, 450, 0));
    EXPECT_EQ(c.ui->hud->roamCheckpoint, glm::vec3(392, 450, 0)) << "a target the story sets in free roam";
    c.ui->beginRace(setup(RaceKind::sprint));
    c.ui->setNextCheckpoint(glm::vec3(1, 2, 3));
    EXPECT_EQ(c.race().nextCheckpoint, glm::vec3(1, 2, 3));
    EXPECT_EQ(c.ui->hud->roamCheckpoint, glm::vec3(392, 450, 0)) << "a race's gates do not replace it";
    c.ui->endRace();
    // The race is over, so the call reaches the free-roam point again, and an empty value removes
    // it.
    c.ui->setNextCheckpoint(std::nullopt);
    EXPECT_FALSE(c.ui->hud->roamCheckpoint) << "cleared when the story is done with it";
}

TEST(FEUIRaceHUD, TheFinalLapIsAnnouncedOnceWhenTheLapReachesIt) {
    const struct {
        std::vector<std::pair<int, int>> laps;  // setLap calls in order
        // Reaching the last lap queues one message, and repeating 3 of 3 adds none. Going straight
        // to 3 of 3 announces it as well, but a race of a single lap, 1 of 1, has no final lap to
        // announce.
        size_t announced;
    } cases[] = {{{{2, 3}, {3, 3}}, 1}, {{{2, 3}, {3, 3}, {3, 3}}, 1}, {{{1, 1}}, 0}, {{{3, 3}}, 1}, {{{2, 2}}, 1}};
    for (const auto& k : cases) {
        Controller c;
        c.ui->beginRace(setup(RaceKind::circuit));
        for (const auto& [lap, of] : k.laps) c.ui->setLap(lap, of);
        EXPECT_EQ(c.ui->hud->pendingMessages.size(), k.announced) << k.laps.size();
        // The count alone would accept any message, so the type of each one is checked too.
        for (const auto& m : c.ui->hud->pendingMessages)
            EXPECT_TRUE(std::holds_alternative<RaceHUDMessage::FinalLap>(m.value));
    }
}

TEST(FEUIRaceHUD, ADragRaceShowsTheDragHudWithACopyOfTheRace) {
    Controller c;
    c.ui->startGame();
    c.ui->beginRace(setup(RaceKind::drag, 2));
    // The frame lets the controller choose which HUD is visible for this kind of race before the
    // checks look at it.
    c.frame();
    ASSERT_TRUE(c.ui->dragHud);
    EXPECT_EQ(c.ui->dragHud->race()->racerCount, 2);
    EXPECT_TRUE(c.ui->dragHud->pkg->visible);
    EXPECT_FALSE(c.ui->hud->pkg->visible);
    // The two HUDs exclude each other: just one package may be drawn, or the gauges would appear
    // twice.
    const auto drawn = c.ui->packagesToDraw();
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0]->name, "HUD_Drag");

    // The drag HUD still exists from the race before. It must take over the new state even though
    // this race does not show it.
    c.ui->beginRace(setup(RaceKind::sprint));
    EXPECT_EQ(c.ui->dragHud->race()->setup.kind, RaceKind::sprint) << "both HUDs take the new race";
    c.ui->endRace();
    EXPECT_FALSE(c.ui->dragHud->race());
    // With no race left, the next frame brings the normal HUD back.
    c.frame();
    EXPECT_TRUE(c.ui->hud->pkg->visible);
    EXPECT_FALSE(c.ui->dragHud->pkg->visible);
}

TEST(FEUIRaceHUD, TheHudIsShownOnlyInPlayWhileDriving) {
    Controller c;
    // Driving is false and the game has not started, so nothing may be drawn; startGame then
    // changes both.
    c.frame();
    EXPECT_TRUE(c.ui->packagesToDraw().empty()) << "splash state";
    c.ui->startGame();
    c.frame();
    ASSERT_EQ(c.ui->packagesToDraw().size(), 1u);
    EXPECT_EQ(c.ui->packagesToDraw()[0]->name, "HUD_SingleRace");
    // This switch hides the HUD although the game is running and the car is being driven.
    c.ui->hudVisible = false;
    c.frame();
    EXPECT_TRUE(c.ui->packagesToDraw().empty()) << "the split screen hides it";
}

TEST(FEUIScenarios, RaceScenariosSetUpTheirRaceState) {
    const struct {
        const char* name;
        RaceKind kind;
        // A countdown of −1 is none and 0 is "go". Checkpoints are counted only for the speedtrap
        // (5) and tollbooth (6) scenarios.
        int laps, countdown, checkpoints;
        const char* eventID;
        size_t messages;
    } cases[] = {
        {"Race-knockout-countdown", RaceKind::knockout, 3, 3, 0, "1.1.1", 0},
        {"RACE-sprint-countdown-go", RaceKind::sprint, 1, 0, 0, "1.2.1", 0},
        {"race-speedtrap", RaceKind::speedtrap, 1, -1, 5, "1.4.1", 0},
        {"race-wrongway-final", RaceKind::circuit, 3, -1, 0, "1.1.1", 2},
        {"race-tollbooth", RaceKind::tollbooth, 1, -1, 6, "1.5.1", 1},
        {"race-drag", RaceKind::drag, 1, -1, 0, "1.1.1", 0},
    };
    for (const auto& k : cases) {
        Controller c;
        // The names are matched without regard to case, as the first two show, but `hudScenario`
        // keeps the spelling it was given.
        ASSERT_TRUE(c.ui->showForTest(k.name)) << k.name;
        EXPECT_EQ(c.ui->state, FEUI::State::game);
        EXPECT_EQ(c.ui->hudScenario, k.name);
        const FEHud::RaceState& r = c.race();
        EXPECT_EQ(r.setup.kind, k.kind) << k.name;
        EXPECT_EQ(r.laps, k.laps) << k.name;
        // Every scenario is set to lap 2, even those with a single lap, so this number does not
        // follow from `laps`.
        EXPECT_EQ(r.lap, 2) << k.name;
        EXPECT_EQ(r.position, 2);
        EXPECT_EQ(r.racerCount, 4);
        EXPECT_EQ(r.countdown, k.countdown) << k.name;
        EXPECT_EQ(r.checkpointCount, k.checkpoints) << k.name;
        EXPECT_EQ(r.setup.eventID, k.eventID) << k.name;
        EXPECT_EQ(r.racers[1].name, "Jugador");
        EXPECT_TRUE(r.racers[1].isPlayer);
        EXPECT_EQ(r.racers[3].gap, -75);
        EXPECT_EQ(r.lapTime, 41.2);
        ASSERT_EQ(r.blips.size(), 2u);
        // The car stands at (100, 200, 10): the first blip is 64 further along x and the
        // checkpoint 180.
        EXPECT_EQ(r.blips[0], glm::vec3(164, 200, 10));
        EXPECT_EQ(r.nextCheckpoint, glm::vec3(280, 200, 10));
        // Only the drag scenario sets a shift quality; the others leave it at 0.
        EXPECT_EQ(r.shiftQuality, k.kind == RaceKind::drag ? 2 : 0);
        EXPECT_EQ(c.ui->hud->pendingMessages.size(), k.messages) << k.name;
    }
}

TEST(FEUIScenarios, TheScenarioInputRaisesTheGauges) {
    Controller c;
    ASSERT_TRUE(c.ui->showForTest("HUD"));
    HudInput live;
    live.speed = 50;
    live.gear = 2;
    // The live speed of 50 passes through, while the engine speed, gear and nos are raised to
    // fixed values: gear 2 becomes 5.
    const HudInput in = c.ui->scenarioInput(live, "race-circuit");
    EXPECT_EQ(in.speed, 50);
    EXPECT_EQ(in.rpm, 6100);
    EXPECT_EQ(in.gear, 5);
    EXPECT_EQ(in.nos, 0.7f);
    // Each call counts as a frame of the scenario, and no update has run here, so the count is
    // exactly 1.
    EXPECT_EQ(c.ui->scenarioFrames, 1);
}

}  // namespace feuirace
}  // namespace sorvanne::test

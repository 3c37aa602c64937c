// The results table, the modal closing and the pursuit outcome screens, on the sample front end
// without a GPU.
#include "frontend/FEAssets.h"
#include "frontend/FEHud.h"
#include "frontend/FERuntime.h"
#include "frontend/FEUI.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace sorvanne::test {
namespace feuiscreens {

namespace fs = std::filesystem;
const fs::path kSampleCity = fs::path(SORVANNE_SAMPLE_DIR) / "map-data" / "SLUS-24680";
// The key code press() inserts to accept a screen; the tests that go back use 53 instead.
constexpr uint16_t kReturn = 36;

// Host.keys points at this object's key set and both callbacks that matter capture this, so a
// Controller has to stay where it was built for as long as its ui is in use. Changes to keys or
// input take effect when the next frame reads them.
struct Controller {
    // Without a language the assets choose their own, and the expectations in this file show that
    // to be Spanish for the sample. A test on another language has to name it here.
    explicit Controller(std::optional<std::string> language = std::nullopt) {
        FEUI::Host host;
        host.keys = &keys;
        host.driving = [] { return true; };
        host.hudInput = [this] { return input; };
        ui = FEUI::make(std::move(host), FEAssets::make(kSampleCity, nullptr, nullptr, language), nullptr);
        ui->startHUDOnly();
    }
    // update takes seconds, so the default 16 ms goes in as 0.016.
    void frame(int ms = 16) { ui->update(float(ms) / 1000); }
    // The key goes up after the frame, and no frame runs with it up. Two calls in a row therefore
    // show the controller the key held over two consecutive updates; a test that needs two
    // separate presses must run a frame between them.
    void press() {
        keys.insert(kReturn);
        frame();
        keys.erase(kReturn);
    }
    // Needs at least one open screen, since back() on an empty vector is undefined; check screens
    // first where opening may have failed.
    FEPackageRT& top() const { return *ui->screens.back()->pkg; }
    std::string text(const std::string& name) const {
        const FEObj* o = top().find(feHash(name));
        return o && o->text ? *o->text : "<none>";
    }
    uint32_t scriptOf(const std::string& name) const {
        const FEObj* o = top().find(feHash(name));
        return o && o->script ? o->script->id : 0;
    }

    // Declared ahead of ui, so it is destroyed after the controller that holds its address.
    KeySet keys;
    HudInput input;
    std::shared_ptr<FEUI> ui;
};

// The braces fill RaceResultRow by position, so a member added or moved in that struct changes
// what lands where. A time left out stays nullopt, which the results table treats differently from
// a time of zero.
RaceResultRow row(int position, std::string name, std::optional<double> time = std::nullopt) {
    return {position, std::move(name), false, time, std::nullopt, std::nullopt};
}

TEST(FEUIResults, RowsAreListedByPositionElevenAtMostWithTheirTimes) {
    Controller c;
    RaceResults results;
    results.kind = RaceKind::circuit;
    // Given in the order 3, 1, 2, 4, so the expected listing can only come from sorting by
    // position. Venro has no time, for the check on the third column.
    results.rows = {row(3, "Hask", 211.02), row(1, "Jugador", 203.41), row(2, "Dravik", 205.88), row(4, "Venro")};
    c.ui->showResults(results, nullptr);
    ASSERT_EQ(c.top().name, "PostRace_Results");
    EXPECT_EQ(c.ui->state, FEUI::State::modal);
    const std::vector<std::pair<std::string, std::string>> shown = {
        {"1", "Jugador"}, {"2", "Dravik"}, {"3", "Hask"}, {"4", "Venro"}};
    for (size_t k = 0; k < shown.size(); ++k) {
        const std::string n = std::to_string(k + 1);
        EXPECT_EQ(c.text("COLUMN1_DATA" + n), shown[k].first);
        EXPECT_EQ(c.text("COLUMN2_DATA" + n), shown[k].second);
        EXPECT_EQ(c.scriptOf("LINE" + n + "_GROUP"), FEMsg::initScript) << "a filled line";
    }
    // 203.41 s is 3 × 60 + 23.41. The leading space belongs to the format: the minutes are padded
    // to two places.
    EXPECT_EQ(c.text("COLUMN3_DATA1"), " 3:23.41");
    EXPECT_EQ(c.text("COLUMN3_DATA4"), c.ui->assets->string(0x5D82DBA2).value()) << "no time: knocked out";
    EXPECT_EQ(c.scriptOf("LINE5_GROUP"), FEHud::kHide) << "lines without a row stay empty";

    results.rows.clear();
    // Twelve rows from last to first, one more than the table has lines. After sorting, R11 takes
    // the last line and R12 is left out.
    for (int i = 12; i >= 1; --i) results.rows.push_back(row(i, "R" + std::to_string(i), 100 + i));
    c.ui->showResults(results, nullptr);
    EXPECT_EQ(c.ui->screens.size(), 1u) << "the previous table was dismissed";
    EXPECT_EQ(c.text("COLUMN2_DATA11"), "R11");
    // The package has no object for a twelfth name, so the limit of eleven comes from the screen's
    // layout as well as from the row count.
    EXPECT_EQ(c.top().find(feHash("COLUMN2_DATA12")), nullptr);
}

TEST(FEUIResults, SpeedTrapTotalsInTheLanguagesUnit) {
    const struct {
        const char* language;
        const char* shown;
    } cases[] = {{"english", "206 MPH"}, {"spanish", "331 KM/H"}};
    for (const auto& t : cases) {
        Controller c(t.language);
        RaceResults results;
        results.kind = RaceKind::speedtrap;
        RaceResultRow r = row(1, "A", 10.0);
        r.speedTrapMps = 92.0f;
        results.rows = {r};
        c.ui->showResults(results, nullptr);
        EXPECT_EQ(c.text("COLUMN3_DATA1"), t.shown) << t.language;
    }
}

TEST(FEUIResults, AcceptContinuesOnceWhenTheTableHasLeft) {
    Controller c;
    int continued = 0;
    c.ui->showResults({RaceKind::sprint, "", 0, true, {row(1, "A", 60)}, 0, 0}, [&] { ++continued; });
    c.frame();
    // Both presses fall within 32 ms, well inside the table's leave. The second one finds a screen
    // already leaving and must neither hurry the continuation nor run it again.
    c.press();
    c.press();
    EXPECT_EQ(continued, 0) << "not before the leave is over";
    // 20 frames of 16 ms are 320 ms, enough for the leave to end and for the continuation to run.
    for (int i = 0; i < 20; ++i) c.frame();
    EXPECT_EQ(continued, 1);
    EXPECT_EQ(c.ui->state, FEUI::State::game);
    EXPECT_TRUE(c.ui->screens.empty());
}

TEST(FEUIModal, CloseModalKeepsTheStateWithAnotherScreenAndDismissOnlyActsInModal) {
    Controller c;
    // Set by hand because push is called directly here, without a method such as showResults that
    // enters modal itself.
    c.ui->state = FEUI::State::modal;
    const auto under = c.ui->push("PostRace_Results");
    const auto over = c.ui->push("PostRace_Results");
    bool closed = false;
    // Only the upper screen closes. The state may return to game only when no screen is left, so
    // with one still underneath it has to stay modal.
    c.ui->closeModal(over, [&] { closed = true; });
    for (int i = 0; i < 20; ++i) c.frame();
    EXPECT_TRUE(closed);
    EXPECT_EQ(c.ui->screens, std::vector{under});
    EXPECT_EQ(c.ui->state, FEUI::State::modal);

    // In menu and pause the screens belong to those states, so dismissScreens must leave both the
    // screen and the state as they are.
    for (const FEUI::State other : {FEUI::State::menu, FEUI::State::pause}) {
        c.ui->state = other;
        c.ui->dismissScreens();
        EXPECT_EQ(c.ui->screens.size(), 1u);
        EXPECT_EQ(c.ui->state, other);
    }
    c.ui->state = FEUI::State::modal;
    bool ran = false;
    // Dismissing drops the pending accept handler without calling it; a handler left behind could
    // fire on a later modal screen.
    c.ui->modalAccept = [&] { ran = true; };
    c.ui->dismissScreens();
    EXPECT_TRUE(c.ui->screens.empty());
    EXPECT_EQ(c.ui->state, FEUI::State::game);
    EXPECT_FALSE(c.ui->modalAccept);
    EXPECT_FALSE(ran);
}

TEST(FEUIPursuitOutcome, BustedShowsTheOverlayASecondLaterForThreeSeconds) {
    Controller c;
    c.input.inPursuit = true;
    // 83.4 s becomes 1:23.40 in the overlay's text. The infractions stay at 0 although the text
    // says 1, because the count shown has a floor of one.
    c.input.pursuitSeconds = 83.4f;
    c.input.infractions = 0;
    c.frame();
    c.frame();
    c.input.inPursuit = false;
    // The time is back to zero in the very frame that reports the bust, so the overlay can only
    // get 83.4 from what was kept during the pursuit.
    c.input.pursuitSeconds = 0;
    // The signal is the count rising from 0 to 1 between two frames, not its value.
    c.input.bustedCount = 1;
    c.frame();
    ASSERT_TRUE(c.ui->pendingBust);
    int frames = 0;
    // The limit of 200 frames ends the loop if the overlay never opens. 58 frames make 986 ms and
    // 59 make 1003 ms, so the 59th is the first to reach a full second.
    while (c.ui->overlays.empty() && frames < 200) {
        c.frame(17);
        ++frames;
    }
    EXPECT_EQ(frames, 59) << "1000 ms at 17 ms a frame";
    ASSERT_EQ(c.ui->overlays.size(), 1u);
    const FEPackageRT& overlay = *c.ui->overlays[0].first->pkg;
    EXPECT_TRUE(overlay.stretch);
    EXPECT_EQ(*overlay.find(0xF1ED545A)->text, "DETENIDO TRAS  1:23.40 - 1 INFRACCIONES")
        << "the last pursuit frame's time and at least one infraction";
    c.frame(17);
    EXPECT_FALSE(c.ui->hud->pkg->visible) << "the HUD hides under the overlay";
    EXPECT_EQ(c.ui->state, FEUI::State::game);
    // This loop runs 176 frames, 2992 ms. With the frame above that makes 177 × 17 = 3009 ms, just
    // past the three seconds.
    for (int ms = 17; ms < 3000; ms += 17) c.frame(17);
    EXPECT_TRUE(c.ui->overlays.empty());
}

TEST(FEUIPursuitOutcome, EvadedOpensAtOnceOnlyInPlayAndNotOnTheFirstFrame) {
    {
        Controller c;
        // The count is already 1 when the controller first looks, as it would be after an earlier
        // evasion. That value becomes the baseline and must not open a screen.
        c.input.evadedCount = 1;
        c.frame();
        EXPECT_TRUE(c.ui->screens.empty()) << "the first frame only records";
    }
    {
        Controller c;
        // The first frame takes the baseline while paused. Both counts then rise, and the
        // controller must use up the rises without opening or queueing anything.
        c.ui->state = FEUI::State::pause;
        c.frame();
        c.input.evadedCount = 1;
        c.input.bustedCount = 1;
        c.frame();
        EXPECT_TRUE(c.ui->screens.empty());
        EXPECT_FALSE(c.ui->pendingBust) << "an outcome in a menu is not shown later";
    }
    const struct {
        int bounty;
        bool bountyLine;
    } cases[] = {{21250, true}, {0, false}};
    for (const auto& t : cases) {
        Controller c;
        c.input.inPursuit = true;
        // 147.3 s is 2 × 60 + 27.3, shown as 2:27.30.
        c.input.pursuitSeconds = 147.3f;
        c.input.costToState = t.bounty;
        c.frame();
        c.frame();
        c.input.inPursuit = false;
        c.input.evadedCount = 1;
        c.frame();
        ASSERT_EQ(c.ui->screens.size(), 1u);
        EXPECT_EQ(c.top().name, "PostRace_MilestoneRewards");
        EXPECT_EQ(c.ui->state, FEUI::State::modal);
        const FEObj* duration = c.top().find(0xE526D0D2);
        EXPECT_EQ(*duration->text, "DURACIÓN DE LA PERSECUCIÓN  2:27.30");
        EXPECT_EQ(*c.top().find(0x324F7792)->text, "RECOMPENSA TOTAL: " + FEHud::money(t.bounty));
        const FEObj* image = c.top().find(0x14564FB9);
        EXPECT_EQ(image->handle, feHash("MILESTONE_PURSUIT_DURATION"));
        // A cleared hidden flag means the line is drawn. With a bounty of 0 it has to be hidden,
        // although its text is still filled in.
        EXPECT_EQ((c.top().find(0xE1045A4F)->flags & FEFlag::hidden) == 0, t.bountyLine);
        for (int i = 0; i < 20; ++i) c.frame();
        EXPECT_EQ(image->script->id, feHash("POS0")) << "the intro, then its rest";
    }
}

// A script that calls the police off mid-race counts as an evasion; no modal screen may freeze
// the race for it.
TEST(FEUIPursuitOutcome, AnEvasionDuringARaceLeavesTheRaceRunning) {
    Controller c;
    RaceHUDSetup setup;
    setup.kind = RaceKind::sprint;
    // Everything after this repeats the evasion of the previous test; the running race is what
    // must keep the screen from opening.
    c.ui->beginRace(setup);
    c.input.inPursuit = true;
    c.input.pursuitSeconds = 3.08f;
    c.input.costToState = 250;
    c.frame();
    c.frame();
    c.input.inPursuit = false;
    c.input.evadedCount = 1;
    c.frame();
    EXPECT_TRUE(c.ui->screens.empty());
    EXPECT_EQ(c.ui->state, FEUI::State::game) << "the frame hooks keep their time";
    EXPECT_TRUE(c.ui->hud->pkg->visible) << "the HUD stays up";

    // Out of the race the next evasion has its screen again.
    c.ui->endRace();
    c.input.inPursuit = true;
    c.frame();
    c.input.inPursuit = false;
    // The rise to 1 was used up during the race, so a fresh evasion needs a rise to 2.
    c.input.evadedCount = 2;
    c.frame();
    ASSERT_EQ(c.ui->screens.size(), 1u);
    EXPECT_EQ(c.top().name, "PostRace_MilestoneRewards");
}

// Rivals of ranks 13, 14 and 15: defeated, challengeable and locked.
std::vector<ZuredurovRival> threeRivals() {
    std::vector<ZuredurovRival> rivals(3);
    for (int i = 0; i < 3; ++i) {
        rivals[size_t(i)].rank = 13 + i;
        rivals[size_t(i)].name = "R" + std::to_string(13 + i);
        rivals[size_t(i)].racesRequired = 3;
        rivals[size_t(i)].milestonesRequired = 2;
        rivals[size_t(i)].bountyRequired = 10000;
    }
    // The flags are set directly and are not worked out from the progress numbers: the second
    // rival is unlocked with no progress at all.
    rivals[0].defeated = rivals[0].unlocked = true;
    rivals[1].unlocked = true;
    // The locked rival meets two requirements of three: races 3 of 3, milestones 1 of 2, bounty
    // 12750 of 10000. One page thus shows both ticked and unticked lines.
    rivals[2].racesWon = 3;
    rivals[2].milestonesDone = 1;
    rivals[2].bounty = 12750;
    return rivals;
}

TEST(FEUIZuredurov, APageShowsTheRivalsRequirementsWithTheirTicks) {
    Controller c;
    c.ui->zuredurovCash = 1500;
    c.ui->showZuredurov(threeRivals(), 15, nullptr);
    ASSERT_EQ(c.top().name, "InGameReputationOverview");
    EXPECT_EQ(c.ui->state, FEUI::State::modal);
    auto text = [&](uint32_t hash) {
        const FEObj* o = c.top().find(hash);
        return o && o->text ? *o->text : "<none>";
    };
    // The object must exist and have a current script, as neither pointer is checked here.
    auto script = [&](uint32_t hash) { return c.top().find(hash)->script->id; };
    EXPECT_EQ(text(0x242657CE), "RIVAL N.º 15");
    EXPECT_EQ(text(0x7AC3D0C9), "CORREDOR 15") << "the table's nickname before the rival's name";
    EXPECT_EQ(text(0x79CF0442), "GÁNAME EN LA AVENIDA");
    EXPECT_EQ(text(0x15D80973) + "/" + text(0xDE7AD199), "3/3");
    EXPECT_EQ(script(0x4C3B1536), 0xE6361F46u) << "races met";
    EXPECT_EQ(text(0xD802FBA8) + "/" + text(0x7242962E), "1/2");
    EXPECT_EQ(script(0x4C3B1537), FEHud::kHide) << "milestones not met";
    EXPECT_EQ(text(0x322B18F9) + "/" + text(0x055C6E5F), "12,750/10,000");
    EXPECT_EQ(script(0x4C3B1538), 0xE6361F46u);
    EXPECT_EQ(text(0xB514E2D8), "RECOMPENSA 12,750");
    EXPECT_EQ(text(0xF91A59F6), "DINERO 1,500");
    EXPECT_EQ(c.top().find(0xC1F62308)->handle, feHash("RIVAL_15_IG"));
    EXPECT_EQ(c.top().find(0xF5A2A087)->handle, feHash("RIVAL_15_IG_GRAF"));
    auto shown = [&](uint32_t hash) { return !(c.top().find(hash)->flags & FEFlag::hidden); };
    EXPECT_FALSE(shown(0x55F6AA1A)) << "locked: not challengeable";
    EXPECT_FALSE(shown(0x7FE4020F));

    // Up to the challengeable rival, then the defeated one, then no further.
    const uint16_t up = 126;
    // Unlike press(), this also runs a frame with the key up, so each tap counts as a new press.
    auto tap = [&](uint16_t key) {
        c.keys.insert(key);
        c.frame();
        c.keys.erase(key);
        c.frame();
    };
    tap(up);
    EXPECT_EQ(text(0x242657CE), "RIVAL N.º 14");
    EXPECT_EQ(text(0x7AC3D0C9), "R14") << "no nickname in the table: the name";
    EXPECT_EQ(text(0x79CF0442), "");
    EXPECT_EQ(script(0xC1F62308), 0x9E5E6B5Fu) << "the image slides up";
    EXPECT_TRUE(shown(0x55F6AA1A));
    tap(up);
    EXPECT_EQ(text(0x242657CE), "RIVAL N.º 13");
    EXPECT_TRUE(shown(0x7FE4020F) && shown(0x34D4433B)) << "defeated";
    EXPECT_EQ(c.top().find(0x7FE4020F)->handle, 0x087BB8D4u) << "the Spanish stamp";
    EXPECT_FALSE(shown(0x55F6AA1A));
    tap(up);
    EXPECT_EQ(text(0x242657CE), "RIVAL N.º 13") << "the list does not wrap";
}

TEST(FEUIZuredurov, AcceptGivesTheRankOfAChallengeableRivalOnlyAndBackGivesNone) {
    const struct {
        int selected;
        bool back;
        std::optional<int> choice;
    } cases[] = {{14, false, 14}, {13, false, std::nullopt}, {15, false, std::nullopt}, {14, true, std::nullopt},
                 {99, false, std::nullopt}};  // an unknown rank opens the first page: defeated
    for (const auto& t : cases) {
        Controller c;
        int calls = 0;
        // Starts at -1, a value the screen does not give back, so an expected nullopt can only
        // have come from the callback.
        std::optional<int> got = -1;
        c.ui->showZuredurov(threeRivals(), t.selected, [&](std::optional<int> rank) {
            ++calls;
            got = rank;
        });
        c.frame();
        const uint16_t key = t.back ? 53 : kReturn;
        c.keys.insert(key);
        c.frame();
        c.keys.erase(key);
        // The answer comes once the screen has left. 320 ms cover that, and the count of calls
        // shows it is given a single time.
        for (int i = 0; i < 20; ++i) c.frame();
        EXPECT_EQ(calls, 1) << t.selected;
        EXPECT_EQ(got, t.choice) << t.selected;
        EXPECT_EQ(c.ui->state, FEUI::State::game);
    }
    Controller c;
    std::optional<int> got = -1;
    // No frame runs after this call, so with an empty list the callback has to run inside
    // showZuredurov itself, before any screen is pushed.
    c.ui->showZuredurov({}, 15, [&](std::optional<int> rank) { got = rank; });
    EXPECT_EQ(got, std::nullopt) << "no rivals: none at once";
    EXPECT_TRUE(c.ui->screens.empty());
}

}  // namespace feuiscreens
}  // namespace sorvanne::test

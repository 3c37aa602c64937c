// The menu controller's states, screens and carousel, driven by scripted key sets on small
// packages written for each case and on the sample front end.
#include "core/Config.h"
#include "frontend/FEAssets.h"
#include "frontend/FERenderer.h"
#include "frontend/FERuntime.h"
#include "frontend/FEUI.h"
#include "frontend/IconScroller.h"

#include "support/TempFolder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <set>

namespace sorvanne::test {
namespace feui {

using Json = nlohmann::json;
namespace fs = std::filesystem;
using Packages = std::map<std::string, Json>;

// Being an fs::path, it selects the Frontend constructor that reads an existing folder instead of
// writing packages of its own.
const fs::path kSampleCity = fs::path(SORVANNE_SAMPLE_DIR) / "map-data" / "SLUS-24680";

// kEscape has two roles: it goes back in menus and modal screens, and it opens the pause during
// play.
constexpr uint16_t kReturn = 36, kEscape = 53, kUp = 126, kDown = 125, kLeft = 123, kRight = 124;

// An object at (x, y) of size w × h whose current script is its first.
Json object(uint32_t guid, const std::string& name, int type = 1, float x = 0, float y = 0, float w = 48,
            float h = 48, Json scripts = Json::array()) {
    // An empty list means the default, a single script of length 0 that has nothing to play and so
    // does not hold up a leave.
    if (scripts.empty()) scripts.push_back({{"id", FEMsg::initScript}, {"length", 0}, {"flags", 0},
                                            {"tracks", Json::array()}, {"events", Json::array()}});
    // In the 17 numbers of data, 0 to 3 are the colour, 7 and 8 the position, and 14 and 15 the
    // size. The carousel tests read indices 7 and 14 directly, so this order has to hold.
    return {{"guid", guid}, {"nameHash", feHash(name)}, {"type", type}, {"flags", 0}, {"resIndex", -1},
            {"data", {255, 255, 255, 255, 0, 0, 0, x, y, 1, 0, 0, 0, 1, w, h, 1}},
            {"scripts", scripts}, {"responses", Json::array()}};
}

// The length is in milliseconds. Flags 1 makes the script loop and 0 plays it once, a difference
// that decides whether a leaving screen waits for it.
Json script(uint32_t id, int length, int flags) {
    return {{"id", id}, {"length", length}, {"flags", flags}, {"tracks", Json::array()}, {"events", Json::array()}};
}

// A carousel package with `count` option objects.
Json carousel(int count) {
    // Guids and names both count from 1, option_1 upwards. A carousel needs two of these objects
    // ahead of its entries and two behind them, so three entries take seven.
    Json objects = Json::array();
    for (int i = 1; i <= count; ++i) objects.push_back(object(uint32_t(i), "option_" + std::to_string(i)));
    return objects;
}

// A front-end folder holding the packages given (name → objects) and a controller over it,
// without a GPU; the keys are the test's to press.
class Frontend {
public:
    // The package files and the index that lists them must be on disk before make() loads the
    // assets from that folder. The language only goes into the index; make() passes none on.
    explicit Frontend(const Packages& packages, const std::string& language = "spanish") {
        Json list = Json::array();
        for (const auto& [name, objects] : packages) {
            list.push_back({{"name", name}, {"file", "packages/" + name + ".json"}});
            const Json package{{"name", name}, {"resources", Json::array()}, {"objects", objects},
                               {"responses", Json::array()}, {"targets", Json::array()}, {"buttons", 0}};
            folder.write("frontend/packages/" + name + ".json", package.dump());
        }
        folder.write("frontend/index.json", Json{{"format", 1}, {"languages", {language}}, {"packages", list},
                                                 {"fonts", Json::array()}, {"textures", Json::object()}}
                                                .dump());
        make(folder.path());
    }
    explicit Frontend(const fs::path& root) { make(root); }

    // One frame of `ms` with these keys held (the controller sees them go down once).
    void frame(std::initializer_list<uint16_t> held, int ms = 16) {
        // The set is replaced, not added to, so a key missing from this frame counts as released.
        // Pressing the same key twice takes a frame without it in between, while changing to
        // another key does not.
        keys = KeySet(held.begin(), held.end());
        ui->update(float(ms) / 1000.0f);
    }
    // Frames of 16 ms with nothing held until `done`, at most `limit` of them; the frames run.
    int until(const std::function<bool()>& done, int limit = 200) {
        // The condition is tested before each frame, so one that already holds costs no frame.
        // Reaching the limit raises no failure, which is why callers check the state or the top
        // screen afterwards.
        int n = 0;
        while (!done() && n < limit) {
            frame({});
            ++n;
        }
        return n;
    }
    // An empty name stands for no open screen, so tests can compare it without checking first.
    std::string top() const { return ui->screens.empty() ? "" : ui->screens.back()->pkg->name; }

    // Declared before ui and so destroyed after it.
    TempFolder folder;
    KeySet keys;
    int drives = 0, restarts = 0, stops = 0;
    // Answers the host's driving question; the start and stop hooks below flip it, and a test may
    // also set it directly.
    bool driving = false;
    std::shared_ptr<FEUI> ui;
    // The career hooks' calls in order, the career's car and the car keys with a stored tune.
    std::vector<std::string> calls;
    std::string careerKey = "M3GTRCAREERSTART";
    std::set<std::string> tuned;
    bool saved = false;  // a career is in the save file

private:
    // Both constructors end here, when every member is already initialised. The hooks capture
    // this, so the Frontend must not move afterwards.
    void make(const fs::path& root) {
        FEUI::Host host;
        host.keys = &keys;
        host.driving = [this] { return driving; };
        // Logged in the same list as the career hooks, so a test can check that play starts before
        // the career does.
        host.startDriving = [this] {
            ++drives;
            driving = true;
            calls.push_back("drive");
        };
        host.career.start = [this] { calls.push_back("start"); };
        host.career.newGame = [this](bool skip) { calls.push_back(skip ? "newGame skip" : "newGame"); };
        host.career.saved = [this] { return saved; };
        host.career.currentCar = [this] { return careerKey; };
        host.career.tuned = [this](const std::string& key) { return tuned.count(key) > 0; };
        host.career.replaceCar = [this](const std::string& key) { calls.push_back("replace " + key); };
        host.stopDriving = [this] {
            ++stops;
            driving = false;
        };
        host.restart = [this] { ++restarts; };
        auto assets = FEAssets::make(root, nullptr, nullptr);
        // Stops the test at construction with the folder's path, instead of failing later on a
        // null controller.
        if (!assets) throw std::runtime_error("no front end at " + root.string());
        ui = FEUI::make(std::move(host), std::move(assets), nullptr);
    }
};

TEST(FEUISplash, TakesAcceptFrom601MillisecondsAndShowsTheMainMenuWhenItHasLeft) {
    Frontend fe(kSampleCity);
    fe.ui->showSplash();
    ASSERT_EQ(fe.top(), "TQ_LS_Splash");
    fe.frame({}, 600);
    // Keys are handled before the frame's time is added, so this press is judged at 600 ms and the
    // screen is 601 ms old afterwards.
    fe.frame({kReturn}, 1);
    EXPECT_FALSE(fe.ui->screens.back()->leaving) << "a press at 600 ms";
    // A frame of no length lets the key go up without ageing the screen; otherwise the next Return
    // would be the same press, still held.
    fe.frame({}, 0);
    fe.frame({kReturn}, 1);
    ASSERT_TRUE(fe.ui->screens.back()->leaving) << "a press at 601 ms";
    // Keeps the splash alive after the controller has dropped it, so its final leave age can still
    // be read.
    const auto splash = fe.ui->screens.back();
    fe.until([&] { return fe.ui->state != FEUI::State::splash; });
    EXPECT_GE(splash->leaveAge, FEScreen::kLeaveMin);
    EXPECT_EQ(fe.ui->state, FEUI::State::menu);
    EXPECT_EQ(fe.top(), "MainMenu");
}

// A leave ends once its age exceeds 250 ms and no play-once script is still running, or once it
// exceeds 1500 ms whatever is running. The 2000 ms script would outlast that limit, so it ends at
// 1501.
TEST(FEUIScreens, LeaveEndsAt251OrWhenItsPlayOnceScriptsEndAtMost1501) {
    const struct {
        const char* what;
        Json script;
        int64_t endsAt;
    } cases[] = {
        {"looping scripts do not hold it", script(FEMsg::initScript, 100, 1), 251},
        {"a play-once script of 2000 ms holds it to the limit", script(FEMsg::initScript, 2000, 0), 1501},
        {"a finished play-once script does not hold it", script(FEMsg::initScript, 10, 0), 251},
    };
    for (const auto& c : cases) {
        Frontend fe(Packages{{"P", Json::array({object(1, "O", 1, 0, 0, 48, 48, Json::array({c.script}))})}});
        fe.ui->state = FEUI::State::menu;
        const auto screen = fe.ui->push("P");
        int exits = 0;
        screen->leave([&] { ++exits; });
        // A second leave on a screen already leaving must be ignored. If its closure ran, exits
        // would jump by 100 and the final check would fail.
        screen->leave([&] { exits += 100; });
        int64_t endedAt = 0;
        // Steps of 1 ms make the end exact to the millisecond, and the bound of 2000 lies beyond
        // the longest case.
        for (int i = 0; i < 2000 && exits == 0; ++i) {
            fe.frame({}, 1);
            endedAt = screen->leaveAge;
        }
        EXPECT_EQ(endedAt, c.endsAt) << c.what;
        fe.frame({}, 100);
        EXPECT_EQ(exits, 1) << c.what << ": the first closure, once";
    }
}

TEST(FEUIScreens, APushByAcceptStepsThatFrameAndAPushByOnExitTheNext) {
    Frontend fe(Packages{{"P", Json::array({object(1, "O")})}});
    fe.ui->state = FEUI::State::menu;
    const auto first = fe.ui->push("P");
    std::shared_ptr<FEScreen> byAccept, byExit;
    // Return runs the first entry of actions.
    first->actions = {[&] { byAccept = fe.ui->push("P"); }};
    fe.frame({kReturn}, 16);
    ASSERT_NE(byAccept, nullptr);
    // Accept is handled before the screens are stepped, so the new screen already receives this
    // frame's 16 ms.
    EXPECT_EQ(byAccept->pkg->age, 16);

    byAccept->leave([&] { byExit = fe.ui->push("P"); });
    // A single frame of 251 ms completes the leave. The exit closure runs after the screens were
    // stepped, so the screen it pushes is still at age 0 and takes its first step in the next
    // frame.
    fe.frame({}, 251);
    ASSERT_NE(byExit, nullptr);
    EXPECT_EQ(byExit->pkg->age, 0);
    fe.frame({}, 16);
    EXPECT_EQ(byExit->pkg->age, 16);
}

TEST(FEUIModal, AcceptBeatsBackAndUpBeatsDown) {
    Frontend fe(Packages{{"P", Json::array({object(1, "O")})}});
    fe.ui->state = FEUI::State::modal;
    fe.ui->push("P");
    std::vector<std::string> calls;
    fe.ui->modalAccept = [&] { calls.push_back("accept"); };
    fe.ui->modalBack = [&] { calls.push_back("back"); };
    fe.ui->modalUpDown = [&](int d) { calls.push_back(std::to_string(d)); };
    // Each group of keys held together may produce one call only. The empty frames between groups
    // release the keys, so the next group counts as newly pressed.
    fe.frame({kReturn, kEscape});
    fe.frame({});
    fe.frame({kUp, kDown});
    fe.frame({});
    // Up is reported as -1 and down as 1. Left and right are held as well and must add nothing to
    // the list.
    fe.frame({kDown, kLeft, kRight});
    fe.frame({});
    fe.frame({kEscape});
    EXPECT_EQ(calls, (std::vector<std::string>{"accept", "-1", "1", "back"}));
    EXPECT_EQ(fe.ui->state, FEUI::State::modal) << "start does nothing in modal";
}

TEST(FEUIEscape, PausesInGameResumesInPauseAndGoesBackToTheSplashFromTheMainMenu) {
    Frontend fe(kSampleCity);
    fe.ui->startGame();
    EXPECT_EQ(fe.drives, 1);
    fe.frame({kEscape});
    EXPECT_EQ(fe.ui->state, FEUI::State::pause);
    EXPECT_EQ(fe.top(), "Pause_Main");
    fe.frame({});
    fe.frame({kEscape});
    // Play resumes only when the pause screen has finished leaving, so the state is waited for
    // rather than read in the next frame.
    fe.until([&] { return fe.ui->state != FEUI::State::pause; });
    EXPECT_EQ(fe.ui->state, FEUI::State::game);
    EXPECT_TRUE(fe.ui->screens.empty());

    fe.driving = true;
    fe.ui->showMainMenu();
    EXPECT_EQ(fe.stops, 1) << "the menus fly the free camera";
    fe.frame({kEscape});
    fe.until([&] { return fe.ui->state != FEUI::State::menu; });
    EXPECT_EQ(fe.ui->state, FEUI::State::splash);
    EXPECT_EQ(fe.top(), "TQ_LS_Splash");
}

TEST(FEUIPause, RestartAndQuitEntriesAndTheTitleLabel) {
    Frontend fe(kSampleCity);
    fe.ui->startGame();
    fe.ui->showPause();
    const auto pause = fe.ui->screens.back();
    EXPECT_EQ(pause->pkg->find(0x863404B5)->label, 0x6C839FBE);
    // One step right selects the second entry, restart. Return can follow in the next frame
    // without a pause because it is a different key.
    fe.frame({kRight});
    fe.frame({kReturn});
    fe.until([&] { return fe.ui->state != FEUI::State::pause; });
    EXPECT_EQ(fe.restarts, 1);
    EXPECT_EQ(fe.ui->state, FEUI::State::game);

    fe.ui->showPause();
    // Three steps right reach the fourth entry, quit. The empty frame after each step makes the
    // next one a new press; holding the key would not move on.
    for (int i = 0; i < 3; ++i) {
        fe.frame({kRight});
        fe.frame({});
    }
    fe.frame({kReturn});
    fe.until([&] { return fe.ui->state != FEUI::State::pause; });
    EXPECT_EQ(fe.ui->state, FEUI::State::menu);
    EXPECT_EQ(fe.top(), "MainMenu");

    fe.ui->showPause();
    EXPECT_EQ(fe.ui->state, FEUI::State::menu) << "only from play";
}

TEST(FEUIFaults, NoPauseWithoutItsScreenAndNoCarouselWithoutThreeOptionObjects) {
    // Neither package is Pause_Main or the dialog, so this front end also stands for one whose
    // screens are absent.
    Frontend fe(Packages{{"Short", carousel(2)}, {"Dialogless", carousel(3)}});
    fe.ui->startGame();
    fe.ui->showPause();
    EXPECT_EQ(fe.ui->state, FEUI::State::game) << "no Pause_Main: play goes on";
    fe.frame({kEscape});
    EXPECT_EQ(fe.ui->state, FEUI::State::game);

    int runs = 0;
    // With two option objects there is no place for an entry after the two leading ones. The menu
    // still opens, but without a carousel.
    const auto shortMenu = fe.ui->iconMenu("Short", std::nullopt, {{1, 2, [&] { ++runs; }}}, 0);
    ASSERT_NE(shortMenu, nullptr);
    EXPECT_EQ(shortMenu->scroller, nullptr);
    // Three objects hold the two leading markers and one entry, at index 2. The asked selection of
    // 5 is beyond the list and is brought back to that entry.
    const auto three = fe.ui->iconMenu("Dialogless", std::nullopt, {{1, 2, [&] { ++runs; }}}, 5);
    ASSERT_NE(three->scroller, nullptr);
    EXPECT_EQ(three->scroller->current, 2);
    EXPECT_EQ(three->scroller->options.size(), 3u) << "no room for the trailing markers";

    int continued = 0;
    // No frame runs before the check, so the continuation has to be called inside messageDialog; a
    // caller waiting on it would otherwise never go on.
    fe.ui->messageDialog(1, "x", [&] { ++continued; });
    EXPECT_EQ(continued, 1) << "no dialog package: the continuation runs at once";
}

TEST(FEUIMenus, CareerMenuStartsPlayAndGoesBackToTheMainMenu) {
    Frontend fe(kSampleCity);
    fe.ui->showMainMenu();
    fe.frame({kReturn});
    // The submenu replaces the main menu only after that has left, so the top screen is waited for
    // by name.
    fe.until([&] { return fe.top() != "MainMenu"; });
    EXPECT_EQ(fe.top(), "MainMenu_Sub");
    EXPECT_EQ(fe.ui->screens.back()->titleObjects[0]->label, 0xE072DB21u) << "the first entry's name";
    fe.frame({kEscape});
    fe.until([&] { return fe.top() != "MainMenu_Sub"; });
    EXPECT_EQ(fe.top(), "MainMenu");

    fe.ui->showCareerMenu();
    // The second entry starts play; the first leads into the career that the next test follows.
    fe.frame({kRight});
    fe.frame({kReturn});
    fe.until([&] { return fe.ui->state != FEUI::State::menu; });
    EXPECT_EQ(fe.ui->state, FEUI::State::game);
    EXPECT_EQ(fe.drives, 1);
    EXPECT_TRUE(fe.ui->screens.empty());
}

TEST(FEUIMenus, CareerEntriesStartTheCareerAfterPlayThenPutItsCarUnderThePlayer) {
    // The preset is global to the program, so it is kept here and put back at the end for the
    // tests that run later.
    const std::optional<std::string> configured = Config::playerPreset;
    // The car is replaced when the career's car differs from the configured preset, or when it has
    // a stored tune. With both keys equal and no tune the right car is already there, so the log
    // ends after start or newGame.
    const struct {
        int entry;
        std::string preset, careerKey;
        bool tuned;
        std::vector<std::string> calls;
    } cases[] = {
        {0, "M3GTRCAREERSTART", "M3GTRCAREERSTART", false, {"drive", "start"}},
        {0, "M3GTRCAREERSTART", "M3GTRCAREERSTART", true, {"drive", "start", "replace M3GTRCAREERSTART"}},
        {0, "M3GTRCAREERSTART", "RX8", false, {"drive", "start", "replace RX8"}},
        {1, "M3GTRCAREERSTART", "M3GTRCAREERSTART", false, {"drive", "newGame"}},
        {1, "GTI", "M3GTRCAREERSTART", false, {"drive", "newGame", "replace M3GTRCAREERSTART"}},
    };
    for (const auto& c : cases) {
        // Set before the controller exists, so nothing can have read the previous case's preset.
        Config::playerPreset = c.preset;
        Frontend fe(kSampleCity);
        fe.careerKey = c.careerKey;
        if (c.tuned) fe.tuned.insert(c.careerKey);
        fe.ui->showCareerMenu();
        if (c.entry == 1) fe.frame({kRight});
        fe.frame({kReturn});
        EXPECT_TRUE(fe.calls.empty()) << "nothing before the menu has left";
        fe.until([&] { return fe.ui->state != FEUI::State::menu; });
        EXPECT_EQ(fe.ui->state, FEUI::State::game);
        EXPECT_EQ(fe.calls, c.calls) << c.entry << " " << c.preset << " " << c.careerKey << " " << c.tuned;
    }
    Config::playerPreset = configured;
}

// Over a saved career the new game asks first: back keeps the saved one, accept starts anew.
TEST(FEUIMenus, ANewGameOverASavedCareerAsksBeforeReplacingIt) {
    for (const std::string language : {"spanish", "english"}) {
        Frontend fe(kSampleCity);
        // The controller is built in the default language and its assets are swapped afterwards,
        // so the texts must be looked up when the dialog opens, not when the controller is made.
        if (language == "english") fe.ui->assets = FEAssets::make(kSampleCity, nullptr, nullptr, "english");
        fe.saved = true;
        fe.ui->showCareerMenu();
        fe.frame({kRight});
        // An ASSERT inside a lambda only returns from the lambda; the test itself goes on after
        // it. The lambda leaves Return released, so the next accept is a new press.
        const auto ask = [&] {
            fe.frame({kReturn});
            fe.frame({});
            ASSERT_EQ(fe.top(), "Dialog") << language << ": asked at once, over the menu";
            const FEPackageRT& dialog = *fe.ui->screens.back()->pkg;
            EXPECT_EQ(dialog.find(0x42ADB44C)->label, 0x17E18F87u) << "titled by the entry";
            EXPECT_EQ(dialog.find(0x1E2640FA)->text,
                      language == "spanish" ? "Ya hay una carrera guardada.^La partida nueva la sustituye y se pierde."
                                              "^Intro: empezar de nuevo · Esc: volver"
                                            : "A career is saved.^A new game replaces it and it is lost."
                                              "^Return: start anew · Esc: go back");
        };
        ask();
        fe.frame({kEscape});
        fe.until([&] { return fe.top() != "Dialog"; });
        EXPECT_EQ(fe.top(), "MainMenu_Sub");
        EXPECT_EQ(fe.ui->state, FEUI::State::menu);
        // A further 1600 ms, longer than a screen's longest leave, so that a career started late
        // would also be caught.
        for (int i = 0; i < 100; ++i) fe.frame({});
        EXPECT_TRUE(fe.calls.empty()) << "back keeps the saved career";

        // Play runs on the assets the front end was made with.
        if (language == "english") continue;
        // Asking again needs no step to the right: the menu stayed under the dialog with its
        // second entry still selected.
        ask();
        fe.frame({kReturn});
        fe.until([&] { return fe.ui->state != FEUI::State::menu; });
        EXPECT_EQ(fe.ui->state, FEUI::State::game);
        EXPECT_EQ(fe.calls, (std::vector<std::string>{"drive", "newGame"}));
    }
}

TEST(FEUIMenus, ComingSoonDialogSpeaksTheFrontEndsLanguageAndClosesOnAccept) {
    for (const std::string language : {"spanish", "english"}) {
        Frontend fe(kSampleCity);
        if (language == "english") fe.ui->assets = FEAssets::make(kSampleCity, nullptr, nullptr, "english");
        // Opening the dialog by name also puts the main menu beneath it, which is what remains
        // when the dialog closes.
        ASSERT_TRUE(fe.ui->showForTest("Dialog"));
        const auto dialog = fe.ui->screens.back();
        EXPECT_EQ(dialog->pkg->find(0x1E2640FA)->text, language == "spanish" ? "Próximamente." : "Coming soon.");
        EXPECT_EQ(dialog->pkg->find(0x42ADB44C)->label, 0x54020A7Au);
        EXPECT_EQ(dialog->pkg->find(0xF9363F30)->label, 0x2B65A216u);
        // The dialog has only one answer to give, so its second button is hidden.
        EXPECT_TRUE(dialog->pkg->find(feHash("Button2"))->flags & FEFlag::hidden);
        EXPECT_EQ(fe.ui->state, FEUI::State::menu) << "a dialog keeps the state";
        fe.frame({kReturn});
        fe.until([&] { return fe.top() != "Dialog"; });
        EXPECT_EQ(fe.top(), "MainMenu") << language;
        EXPECT_EQ(fe.ui->screens.size(), 1u);
    }
}

// The keys are the top screen's: a dialog over a menu names them once, in its own line, and the
// menu's key line is back once the dialog has gone.
TEST(FEUIMenus, OnlyTheTopScreenShowsItsKeyLine) {
    Frontend fe(kSampleCity);
    // The dump puts texts in quotes, so including them matches the whole line and not a longer
    // text that contains it.
    const std::string menuKeys = "\"FLECHAS: ELEGIR   INTRO: ACEPTAR   ESC: VOLVER\"";
    // Counts every occurrence in the dump, moving on one character after each match.
    auto named = [&](const std::string& keys) {
        const std::string dump = fe.ui->dumpText();
        int count = 0;
        for (size_t at = dump.find(keys); at != std::string::npos; at = dump.find(keys, at + 1)) ++count;
        return count;
    };
    // The number after @ is how many steps to take: two from the first entry, at index 2, reach
    // index 4.
    ASSERT_TRUE(fe.ui->showForTest("MainMenu@2"));
    fe.frame({});
    EXPECT_EQ(named(menuKeys), 1) << fe.ui->dumpText();

    // The quick race is not there yet in this front end: its entry opens a dialog over the menu.
    fe.frame({kReturn});
    fe.frame({});
    ASSERT_EQ(fe.top(), "Dialog");
    ASSERT_EQ(fe.ui->screens.size(), 2u) << "the menu stays under the dialog";
    // The menu's line also contains these words. Counting them without quotes shows that it is
    // gone, and the next check, with quotes, shows that the one left is the dialog's own.
    EXPECT_EQ(named("INTRO: ACEPTAR"), 1) << fe.ui->dumpText();
    EXPECT_EQ(named("\"INTRO: ACEPTAR\""), 1) << "the dialog's own line";

    fe.frame({kReturn});
    fe.until([&] { return fe.top() != "Dialog"; });
    fe.frame({});
    EXPECT_EQ(fe.top(), "MainMenu");
    EXPECT_EQ(named(menuKeys), 1) << fe.ui->dumpText();
}

TEST(FEUIShowForTest, OpensScreensAndStepsTheirCarousel) {
    // Entries start at index 2, after the leading markers, and end at 6 in the main menu. Steps of
    // -1 and 99 therefore stop at 2 and 6, and a count that is no number takes no step.
    // HUD_SingleRace opens without pushing a screen, hence the empty top name.
    const struct {
        const char* screen;
        bool opens;
        const char* top;
        int current;  // -1: no carousel
    } cases[] = {
        {"MainMenu@2", true, "MainMenu", 4},   {"main@-1", true, "MainMenu", 2}, {"MainMenu@x", true, "MainMenu", 2},
        {"MainMenu@99", true, "MainMenu", 6}, {"Career", true, "MainMenu_Sub", 2}, {"Pause", true, "Pause_Main", 2},
        {"Splash", true, "TQ_LS_Splash", -1}, {"Dialog", true, "Dialog", -1},   {"HUD_SingleRace", true, "", -1},
        {"NoSuchPackage", false, "", -1},
    };
    for (const auto& c : cases) {
        Frontend fe(kSampleCity);
        EXPECT_EQ(fe.ui->showForTest(c.screen), c.opens) << c.screen;
        EXPECT_EQ(fe.top(), c.top) << c.screen;
        if (c.current < 0) continue;
        const auto& top = *fe.ui->screens.back();
        ASSERT_NE(top.scroller, nullptr) << c.screen;
        EXPECT_EQ(top.scroller->current, c.current) << c.screen;
        // The slide is already complete at 1, with no frame run, so a picture taken at once shows
        // the carousel settled.
        EXPECT_EQ(top.scroller->t, 1) << c.screen << ": at rest";
        EXPECT_EQ(top.titleObjects[0]->label, top.scroller->options[size_t(c.current)].name) << c.screen;
    }
}

TEST(FEUIDump, ShowsEveryDrawnPackageWithBoxesTextsAndParents) {
    Frontend fe(kSampleCity);
    ASSERT_TRUE(fe.ui->showForTest("Splash"));
    // The logo's box and alpha below are read after exactly 1000 ms of its script, so another step
    // length would change the expected line.
    fe.frame({}, 1000);
    const std::string dump = fe.ui->dumpText();
    // rfind from position 0 only matches at the start, so the splash has to be the first package
    // in the dump.
    EXPECT_EQ(dump.rfind("== TQ_LS_Splash\n", 0), 0u) << dump;
    EXPECT_NE(dump.find("t1  19ae1394 TQ_LOGO                      [ 270, 215 →  370, 265] a254 z2 scr 001744b3  < "
                        "25c2f576\n"),
              std::string::npos)
        << dump;
    EXPECT_NE(dump.find("\"PULSA INTRO\""), std::string::npos) << "the prompt's label";

    // An object of type 2 without a text record; the dump must not read the absent text.
    Json text = object(2, "T", 2);
    Frontend bare(Packages{{"P", Json::array({object(1, "G", 5), text})}});
    bare.ui->push("P");
    EXPECT_NE(bare.ui->dumpText().find("t2  " + feHexKey(feHash("T")) + " \"\""), std::string::npos)
        << "a text without a record dumps empty quotes: " << bare.ui->dumpText();
}

// The carousel on its own: three real options A, B, C between the end markers.
class IconScrollerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Seven objects: indices 0 and 1 lead, 2 to 4 hold the three entries, and 5 and 6 trail.
        // finish() is left to each test, because the selection is given there.
        const Json package{{"name", "C"},        {"resources", Json::array()}, {"objects", carousel(7)},
                           {"responses", Json::array()}, {"targets", Json::array()}, {"buttons", 0}};
        def = std::make_shared<FEJPackage>(FEJPackage::decode(package.dump(), "C.json"));
        pkg = std::make_unique<FEPackageRT>(def);
        scroller = std::make_unique<IconScroller>(*pkg);
        for (uint32_t name : {0xA, 0xB, 0xC}) scroller->add(name, name, false);
    }
    // The order matters: the scroller goes first on destruction, then the package whose objects
    // its options point at.
    std::shared_ptr<const FEJPackage> def;
    std::unique_ptr<FEPackageRT> pkg;
    std::unique_ptr<IconScroller> scroller;
};

TEST_F(IconScrollerTest, StopsAtItsEndsAndSkipsGreyedEntries) {
    scroller->finish(0);
    EXPECT_EQ(scroller->current, 2);
    EXPECT_FALSE(scroller->scroll(-1));
    EXPECT_TRUE(scroller->scroll(+1));
    EXPECT_TRUE(scroller->scroll(+1));
    // The list ends at index 4, so this step is refused; scroll() returns whether the selection
    // moved.
    EXPECT_FALSE(scroller->scroll(+1));
    EXPECT_EQ(scroller->current, 4);

    // Put back by hand, so the greyed entries can be tried from the first one again.
    scroller->current = 2;
    scroller->greyOut(3);
    EXPECT_TRUE(scroller->scroll(+1));
    EXPECT_EQ(scroller->current, 4) << "B greyed: straight to C";
    scroller->current = 2;
    scroller->greyOut(4);
    // With 3 and 4 both greyed there is nothing left to move to, so the selection must stay and
    // not come to rest on a greyed entry.
    EXPECT_FALSE(scroller->scroll(+1));
    EXPECT_EQ(scroller->current, 2);
    // An index beyond the list has to be ignored.
    scroller->greyOut(99);
}

TEST_F(IconScrollerTest, FinishClampsTheSelection) {
    // The selection counts from 0 and is limited to 0 to 2, then the two leading markers are
    // added: 7 becomes 2 + 2 = 4, -2 becomes 0 + 2 = 2, and 1 becomes 3.
    const std::pair<int, int> cases[] = {{7, 4}, {-2, 2}, {1, 3}};
    for (const auto& [select, current] : cases) {
        // Each case starts from a scroller on which finish() has not been called yet.
        SetUp();
        scroller->finish(select);
        EXPECT_EQ(scroller->current, current) << select;
        // The offset cancels the chosen option's own position, so it stands at the centre from the
        // start, without a slide.
        EXPECT_EQ(scroller->val, -scroller->options[size_t(current)].xPos);
    }
}

TEST_F(IconScrollerTest, SlidesInAFifthOfASecondAndFadesInNineFrames) {
    scroller->finish(0);
    const float from = scroller->val;
    ASSERT_TRUE(scroller->scroll(+1));
    const float to = scroller->to;
    scroller->update(0.1f);
    // Half of the 0.2 s gives 0.5, and smoothstep maps that to 3 × 0.25 − 2 × 0.125 = 0.5, the
    // midpoint.
    EXPECT_NEAR(scroller->val, (from + to) / 2, 1e-4) << "smoothstep at half way";
    scroller->update(0.1f);
    // Compared exactly: the slide must land on its target and not close to it, or small errors
    // would add up over many steps.
    EXPECT_EQ(scroller->val, to);
    EXPECT_EQ(scroller->fade, 1) << "0.15 s of updates since it was built";

    scroller->fadingOut = true;
    // The fade takes 0.15 s either way, so 0.075 s brings it from 1 to one half.
    scroller->update(0.075f);
    EXPECT_NEAR(scroller->fade, 0.5f, 1e-4);
    scroller->update(0.075f);
    EXPECT_EQ(scroller->fade, 0);
}

TEST_F(IconScrollerTest, IconsShrinkFadeAndPullInTowardsTheEdges) {
    scroller->finish(0);
    // Switched off so the alpha read below comes from the position alone, not multiplied by an
    // unfinished fade.
    scroller->fadingIn = false;
    // A step of no time only places the icons.
    scroller->update(0);
    const IconScroller::Option& a = scroller->options[2];
    EXPECT_EQ(a.obj->data[14], 48);
    EXPECT_EQ(a.obj->data[7], 0);
    EXPECT_EQ(a.obj->color(), glm::vec4(255, 255, 255, 255)) << "the idle colour at the centre";

    // C, 87.5 units to the right of the centre.
    const IconScroller::Option& c = scroller->options[4];
    // An icon is drawn at its own position plus val, so this puts C at exactly 87.5.
    scroller->val = 87.5f - c.xPos;
    scroller->position(4);
    EXPECT_EQ(c.obj->data[14], 24) << "half size";
    // 87.5 − 6 = 81.5: as the icon shrinks it also moves inwards, which keeps the gaps between
    // icons even. Its alpha is halved too, 127.5 cut to 127.
    EXPECT_EQ(c.obj->data[7], 87.5f - 0.125f * 48) << "an eighth of its width closer";
    EXPECT_EQ(c.obj->color(), glm::vec4(255, 255, 255, 127));
    EXPECT_FALSE(c.obj->flags & FEFlag::hidden);
    scroller->greyOut(4);
    // At the same spot the alpha is now 150 instead of 127, so being greyed sets it in place of
    // the distance.
    EXPECT_EQ(c.obj->color().a, 0x96) << "greyed";

    scroller->val = 300 - c.xPos;
    scroller->position(4);
    EXPECT_TRUE(c.obj->flags & FEFlag::hidden) << "beyond the band";
}

TEST(FEUICarousel, AcceptRunsTheSelectedEntryUnlessGreyedAndLeftRightTogetherScrollBoth) {
    Frontend fe(Packages{{"M", carousel(7)}});
    fe.ui->state = FEUI::State::menu;
    std::vector<int> runs;
    const auto menu = fe.ui->iconMenu("M", std::nullopt,
                                      {{1, 0xA, [&] { runs.push_back(0); }},
                                       {2, 0xB, [&] { runs.push_back(1); }},
                                       {3, 0xC, [&] { runs.push_back(2); }}},
                                      1);
    ASSERT_NE(menu->scroller, nullptr);
    EXPECT_EQ(menu->scroller->current, 3);
    // Left moves from index 3 to 2, then right moves back to 3. Were either key to shut out the
    // other, the selection would end on a neighbour.
    fe.frame({kLeft, kRight});
    EXPECT_EQ(menu->scroller->current, 3) << "left, then right, in one frame";
    fe.frame({kReturn});
    // Greyed only after it has run once, so the same entry is tried in both conditions; the second
    // Return must add nothing to runs.
    menu->scroller->greyOut(3);
    fe.frame({});
    fe.frame({kReturn});
    EXPECT_EQ(runs, std::vector<int>{1});
}

}  // namespace feui
}  // namespace sorvanne::test

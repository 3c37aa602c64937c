// The quick-race flow on the sample front end without a GPU or an engine: its menus, the race it
// picks, the start's line and settings, and whose buttons reach a screen.
#include "quickrace/QuickRaceFlow.h"

#include "core/PlugList.h"
#include "frontend/FEAssets.h"
#include "frontend/FERenderer.h"
#include "frontend/FERuntime.h"
#include "frontend/FEUI.h"
#include "frontend/IconScroller.h"
#include "input/HIDPads.h"
#include "input/MenuInput.h"
#include "input/PlayerDevices.h"
#include "quickrace/QRScreen.h"
#include "race/RaceData.h"
#include "race/RaceSystem.h"
#include "vehicle/Car.h"

#include "RaceEventJson.h"
#include "support/SampleRun.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace sorvanne {
namespace quickrace_flow_test {

using Json = nlohmann::json;
namespace fs = std::filesystem;

// A front end whose menu package holds ten carousel places, enough for six kinds and the book-ends.
void writeFrontEnd(const test::TempFolder& folder) {
    Json objects = Json::array();
    // The places are told apart by the hash of option_1 to option_10. Each has an initial script
    // of length 0 with no tracks or events, so nothing is animated on these menus.
    for (int i = 1; i <= 10; ++i)
        objects.push_back({{"guid", i}, {"nameHash", feHash("option_" + std::to_string(i))}, {"type", 1}, {"flags", 0},
                           {"resIndex", -1}, {"data", {255, 255, 255, 255, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 48, 48, 1}},
                           {"scripts", Json::array({{{"id", FEMsg::initScript}, {"length", 0}, {"flags", 0},
                                                     {"tracks", Json::array()}, {"events", Json::array()}}})},
                           {"responses", Json::array()}});
    const Json package{{"name", "MainMenu_Sub"}, {"resources", Json::array()}, {"objects", objects},
                       {"responses", Json::array()}, {"targets", Json::array()}, {"buttons", 0}};
    // This path must agree with the index written below, which names the package's file relative
    // to the frontend folder.
    folder.write("fe/frontend/packages/MainMenu_Sub.json", package.dump());
    // Spanish is the single language listed, and no string table is written. Texts on this front
    // end therefore come from the fallbacks in the code.
    folder.write("fe/frontend/index.json",
                 Json{{"format", 1}, {"languages", {"spanish"}},
                      {"packages", Json::array({{{"name", "MainMenu_Sub"}, {"file", "packages/MainMenu_Sub.json"}}})},
                      {"fonts", Json::array()}, {"textures", Json::object()}}
                     .dump());
}

// A flow on the sample front end, with the engine's side played by the fixture; settings.json
// goes to a temporary user folder.
class QuickRaceFlowTest : public ::testing::Test {
protected:
    QuickRaceFlowTest() {
        // Set before the flow is made, so settings read or written by the flow go to the temporary
        // folder and not to those of whoever runs the tests.
        env.set("XDG_DATA_HOME", (folder / "data").string());
        writeFrontEnd(folder);
        // The UI gets an empty host and no renderer, so its menus can be stepped and inspected but
        // nothing is drawn. Tests that need real packages replace this object and then attach the
        // flow to the new one.
        ui = FEUI::make(FEUI::Host{}, FEAssets::make(folder / "fe", nullptr, nullptr), nullptr);
        flow = std::make_unique<QuickRaceFlow>();
    }

    QuickRaceFlow::Host host() {
        QuickRaceFlow::Host h;
        // The address serves to tell engines apart. Each call returns a new Host with the same
        // address, so opening twice counts as the same engine.
        h.engine = this;
        h.frameHooks = &hooks;
        h.keys = &keys;
        // Looked up at each call, so a test may set races after the host is made. Until then the
        // flow gets null, as with a game that has no race data.
        h.races = [this] { return races.get(); };
        h.mode = [this] { return mode; };
        h.setMode = [this](QuickRaceMode m) { mode = m; };
        h.toggleMode = [this] { mode = mode == QuickRaceMode::drive ? QuickRaceMode::fly : QuickRaceMode::drive; };
        // Tasks are collected and not run by any test here, so what the flow posts for later has
        // no effect on the checks.
        h.post = [this](std::function<void()> task) { posted.push_back(std::move(task)); };
        return h;
    }
    std::string top() const { return ui->screens.empty() ? "" : ui->screens.back()->pkg->name; }
    // Reads the file anew on each call. If the flow has written no settings, the parse throws and
    // the test fails.
    Json stored() const {
        std::ifstream in(folder / "data/Sorvanne/settings.json");
        return Json::parse(in);
    }

    // Members are destroyed in reverse order, so the temporary folder, declared first, outlives
    // the UI and the flow that read from it.
    test::TempFolder folder;
    test::ScopedEnv env;
    std::shared_ptr<FEUI> ui;
    std::unique_ptr<QuickRaceFlow> flow;
    PlugList<std::function<void(float)>> hooks;
    KeySet keys;
    std::unique_ptr<RaceSystem> races;
    QuickRaceMode mode = QuickRaceMode::fly;
    std::vector<std::function<void()>> posted;
};

TEST_F(QuickRaceFlowTest, OpeningTwiceInstallsOneFrameHookAndShowsTheMainMenuOnItsOnePlayerOption) {
    // All of this is left over from an imagined earlier race: three players, a chosen car, a
    // target count, a restricted pad and the drive mode. Opening has to reset each of them.
    flow->players = 3;
    flow->chosen = {"BL4"};
    flow->targetPlayers = 2;
    MenuOwners::allowed = std::set<PadIdentity>{7};
    mode = QuickRaceMode::drive;
    flow->open(ui, host());
    flow->open(ui, host());
    EXPECT_EQ(hooks.size(), 1u);
    EXPECT_TRUE(flow->hooked());
    EXPECT_EQ(flow->players, 1);
    EXPECT_TRUE(flow->chosen.empty());
    EXPECT_FALSE(flow->targetPlayers);
    EXPECT_FALSE(MenuOwners::allowed);
    EXPECT_EQ(mode, QuickRaceMode::fly) << "the menus fly the camera";
    EXPECT_EQ(ui->state, FEUI::State::menu);
    ASSERT_EQ(top(), "MainMenu_Sub");
    EXPECT_EQ(ui->screens.size(), 1u);
    // The carousel's index counts the two book-end places in front, so an index of 3 is option 1,
    // the second of the three actions.
    EXPECT_EQ(ui->screens.back()->actions.size(), 3u);
    ASSERT_TRUE(ui->screens.back()->scroller);
    EXPECT_EQ(ui->screens.back()->scroller->current - 2, 1) << "book-ends come first";

    // Another engine gets its own hook; the first engine's hook and car go.
    flow->savedCar = std::make_shared<Car>();
    PlugList<std::function<void(float)>> otherHooks;
    QuickRaceFlow::Host other = host();
    // Any address other than the fixture's stands for another engine. Its hook list is separate
    // too, which shows the hook moving: one in the new list and none in the old.
    other.engine = &otherHooks;
    other.frameHooks = &otherHooks;
    flow->open(ui, other);
    EXPECT_EQ(otherHooks.size(), 1u);
    EXPECT_EQ(hooks.size(), 0u);
    EXPECT_FALSE(flow->savedCar);
}

TEST_F(QuickRaceFlowTest, ARaceModeMenuOffersSixKindsToOnePlayerAndFiveToMore) {
    struct Case {
        int players;
        std::string mode;
        size_t kinds;
        int selected;
    };
    // One player is offered circuit, sprint, drag, knockout, speedtrap and tollbooth, numbered
    // from 0, so knockout is 3 and tollbooth 5. Without knockout, speedtrap moves up to 3 for two
    // players. A mode that is not offered, whether left out or unknown, selects the first entry.
    for (const Case& c : {Case{1, "circuit", 6, 0}, Case{1, "knockout", 6, 3}, Case{1, "tollbooth", 6, 5},
                          Case{2, "knockout", 5, 0}, Case{2, "speedtrap", 5, 3}, Case{1, "warp", 6, 0},
                          Case{2, "challenge", 5, 0}}) {
        flow->attach(ui, host());
        flow->players = c.players;
        flow->settings.mode = c.mode;
        flow->showModeSelect();
        ASSERT_EQ(top(), "MainMenu_Sub");
        EXPECT_EQ(ui->screens.back()->actions.size(), c.kinds) << c.players << " " << c.mode;
        EXPECT_EQ(ui->screens.back()->scroller->current - 2, c.selected) << c.players << " " << c.mode;
        EXPECT_EQ(QuickRaceFlow::offeredKinds(c.players).size(), c.kinds);
    }
    EXPECT_EQ(QuickRaceFlow::offeredKinds(2), (std::vector<std::string>{"circuit", "sprint", "drag", "speedtrap", "tollbooth"}));
    // Choosing a kind keeps it as the mode.
    flow->players = 1;
    flow->showModeSelect();
    // The action is called directly, without moving the carousel. Entry 1 is sprint in the
    // one-player list, so the menu's actions must stay in the order of offeredKinds().
    ui->screens.back()->actions[1]();
    EXPECT_EQ(flow->settings.mode, "sprint");
}

Json event(const std::string& id, const std::string& kind, const std::string& eventId, bool open = true) {
    Json e = test::raceEventJson(id, kind, eventId);
    // Set after the shared builder has run, so it overrides whatever the event had. With false the
    // event exists but quick race may not use it.
    e["availableQuickRace"] = open;
    return e;
}

std::shared_ptr<const RaceDatabase> database(const Json& events, const std::vector<std::string>& bin15) {
    // A single bin, 15, lists the given events. An event can be in the database without being in
    // the bin, as in the test of stored events, which passes an empty list.
    return std::make_shared<RaceDatabase>(test::raceDatabaseOf(events, Json::array({test::raceBinJson(15, bin15)})));
}

TEST(QuickRaceFlowEvent, TheStoredEventOfTheModeRunsTheOtherWayRoundOnlyWhenItHasATwin) {
    // A twin shares the event's id with _R added, as C and C_R do. S has none, so asking for the
    // reverse direction still gives S itself.
    const auto db = database(Json::array({event("C", "circuit", "4.1.1"), event("C_R", "circuit", "4.1.1.R"),
                                          event("S", "sprint", "4.2.1"), event("K", "knockout", "4.3.1")}),
                             {});
    struct Case {
        std::string mode;
        std::map<std::string, std::string> stored;
        bool reverse;
        std::optional<std::string> raced;
    };
    // An unknown mode such as warp uses the event stored for circuit. A known mode does not:
    // knockout with just a circuit stored gives no event, and neither does a stored id that the
    // database lacks.
    for (const Case& c : {Case{"circuit", {{"circuit", "C"}}, false, "C"}, Case{"circuit", {{"circuit", "C"}}, true, "C_R"},
                          Case{"sprint", {{"sprint", "S"}}, true, "S"}, Case{"warp", {{"circuit", "C"}}, false, "C"},
                          Case{"knockout", {{"circuit", "C"}}, false, std::nullopt},
                          Case{"sprint", {{"sprint", "GONE"}}, false, std::nullopt}}) {
        QRSettings settings;
        settings.mode = c.mode;
        settings.eventByMode = c.stored;
        settings.reverse = c.reverse;
        // The result points into the database, so the database must outlive it. Null means that
        // there is nothing to race.
        const RaceEvent* raced = QuickRaceFlow::storedEvent(settings, *db);
        EXPECT_EQ(raced ? std::optional(raced->id) : std::nullopt, c.raced) << c.mode << " reverse " << c.reverse;
    }
}

TEST_F(QuickRaceFlowTest, QuickPlayWithNoStoredCarRacesTheDefaultCarAndKeepsIt) {
    // One circuit, open to quick race and listed in bin 15, is enough for quick play to have a
    // track. It has to be in place before quickPlay(), which asks the host for the races.
    races = std::make_unique<RaceSystem>(RaceSystem::Host{}, database(Json::array({event("C", "circuit", "4.1.1")}), {"C"}));
    flow->attach(ui, host());
    // Two players are left over from before; quick play is for one and must set the count back.
    flow->players = 2;
    flow->quickPlay();
    EXPECT_EQ(flow->players, 1);
    EXPECT_EQ(flow->chosen, std::vector<std::string>{"M3GTRCAREERSTART"});
    // The default car is also written to the settings file, so it is the stored car from then on.
    EXPECT_EQ(stored()["quickRace"]["cars"], Json::array({"M3GTRCAREERSTART"}));
    // No engine builds cars here, so nobody races and the menu comes back.
    EXPECT_EQ(top(), "MainMenu_Sub");

    flow->settings.cars = {"RX8", "BL4"};
    flow->quickPlay();
    // Two cars are stored from a race of two. Quick play has one player and so takes the first.
    EXPECT_EQ(flow->chosen, std::vector<std::string>{"RX8"});
}

TEST_F(QuickRaceFlowTest, QuickPlayWithoutAnUnlockedTrackGoesBackToTheMainMenu) {
    // The same circuit as above, but closed to quick race, so there is no track to pick.
    races = std::make_unique<RaceSystem>(RaceSystem::Host{}, database(Json::array({event("C", "circuit", "4.1.1", false)}), {"C"}));
    flow->attach(ui, host());
    flow->quickPlay();
    EXPECT_TRUE(flow->chosen.empty());
    EXPECT_EQ(top(), "MainMenu_Sub");
    // Nothing was chosen, so nothing may be saved: the settings file must not even be created with
    // defaults.
    EXPECT_FALSE(fs::exists(folder / "data/Sorvanne/settings.json"));
}

TEST(QuickRaceFlowStart, TheLineNamesEventKindPlayersDisplaysAndTheChosenCars) {
    RaceEvent e;
    e.eventId = "4.1.1";
    e.kind = RaceEvent::Kind::circuit;
    // The line shows the event id 4.1.1, not the database id, and lists as many cars as there are
    // players. Below, one player with the same two cars gives BL4 alone.
    EXPECT_EQ(QuickRaceFlow::startLine(e, 2, 1, {"BL4", "RX8"}),
              "Carrera rápida: 4.1.1 (circuit) · 2 jugador(es) · 1 pantalla(s) · coches BL4, RX8");
    e.kind = RaceEvent::Kind::sprint;
    EXPECT_EQ(QuickRaceFlow::startLine(e, 1, 1, {"BL4", "RX8"}),
              "Carrera rápida: 4.1.1 (sprint) · 1 jugador(es) · 1 pantalla(s) · coches BL4");
}

TEST(QuickRaceFlowStart, ASplitRaceTakesTheSplitOpponentsAndFillsMissingCarsWithTheDefault) {
    QRSettings settings;
    settings.opponents = 3;
    settings.splitOpponents = 1;
    // With more than one player the split-screen count replaces the normal one, so two players
    // race 1 opponent and one player races 3. The settings come back as a copy: the player's own
    // stay at 3, or a split race would change the next single one.
    EXPECT_EQ(QuickRaceFlow::raceSettings(settings, 2).opponents, 1);
    EXPECT_EQ(QuickRaceFlow::raceSettings(settings, 1).opponents, 3);
    EXPECT_EQ(settings.opponents, 3);
    // Two cars for three players: the cars given keep their places and the third player gets the
    // default.
    EXPECT_EQ(QuickRaceFlow::raceCars({"BL4", "RX8"}, 3), (std::vector<std::string>{"BL4", "RX8", "M3GTRCAREERSTART"}));
    // Players are numbered from 0 inside and from 1 on screen, so index 1 is JUGADOR 2. With
    // several players the given name is ignored and the flag picks Spanish or English. A single
    // player keeps the name as it stands.
    EXPECT_EQ(QuickRaceFlow::playerName(1, 2, "TÚ", true), "JUGADOR 2");
    EXPECT_EQ(QuickRaceFlow::playerName(0, 3, "TÚ", false), "PLAYER 1");
    EXPECT_EQ(QuickRaceFlow::playerName(0, 1, "ANA", false), "ANA");
}

TEST_F(QuickRaceFlowTest, AfterARaceTheMenuComesBackUnlessTheTestKeepsTheRace) {
    for (const bool test : {false, true}) {
        flow->attach(ui, host());
        flow->testMode = test;
        // No screens and the game state are what a race leaves behind, with the menus still
        // reserved for one pad. That reservation must go in both rounds, or the other devices
        // could not use the next menu.
        ui->screens.clear();
        ui->state = FEUI::State::game;
        MenuOwners::allowed = std::set<PadIdentity>{1};
        flow->afterRace();
        EXPECT_FALSE(MenuOwners::allowed);
        // In test mode no menu may open, so the stack stays empty and top() gives an empty name.
        EXPECT_EQ(top(), test ? "" : "MainMenu_Sub") << test;
    }
}

// A screen that counts the buttons it is handed.
class CountingScreen : public QRScreen {
public:
    CountingScreen(QuickRaceFlow& flow, std::shared_ptr<FEScreen> fe, bool split) : QRScreen(flow, std::move(fe)), split(split) {}
    // Decides which handle() the flow calls: one set of buttons for the whole screen, or a list
    // with the buttons of each device.
    bool perDevice() const override { return split; }
    void handle(const MenuButtons& buttons) override { merged.push_back(buttons); }
    void handle(const std::vector<DeviceButtons>& devices) override {
        // One size is added per call, so the list tells both how often the screen was called and
        // how many devices it got each time.
        lists.push_back(devices.size());
        for (const auto& [device, pressed] : devices) perDevice_.push_back(pressed);
    }
    void update(float) override { ++updates; }

    bool split;
    std::vector<MenuButtons> merged;
    std::vector<size_t> lists;
    std::vector<MenuButtons> perDevice_;
    int updates = 0;
};

std::shared_ptr<PlayerDevice> pad(const std::string& name) {
    // The pad has no device behind it. Tests hand its buttons straight to route(), so no hardware
    // is read.
    return std::make_shared<PlayerDevice>(
        std::make_shared<HIDPads::Pad>(nullptr, HIDPads::Kind::generic, 0, 0, name));
}

TEST_F(QuickRaceFlowTest, OnAScreenOfOneOwnerOnlyTheOwnersPressCounts) {
    flow->attach(ui, host());
    const auto first = pad("uno"), second = pad("dos");
    MenuButtons accept;
    accept.accept = true;
    MenuButtons up;
    up.up = true;

    auto screen = QRScreen::make<CountingScreen>(*flow, "MainMenu_Sub", false);
    ASSERT_TRUE(screen);
    flow->present(screen);
    flow->joined = {first, second};
    // Both pads accept but the first of the joined owns the screen, so one press arrives. In the
    // next frame the owner is idle and the other pad's press is dropped, without even an empty set
    // being handed over. The screen is still updated in both frames.
    flow->route(0.016f, {{first, accept}, {second, accept}});
    flow->route(0.016f, {{first, MenuButtons{}}, {second, up}});
    ASSERT_EQ(screen->merged.size(), 1u) << "the second pad alone reaches nobody";
    EXPECT_EQ(screen->merged[0], accept);
    EXPECT_EQ(screen->updates, 2);

    // With nobody joined there is no owner to prefer, so the second pad's press now gets through.
    flow->joined.clear();
    flow->route(0.016f, {{first, MenuButtons{}}, {second, up}});
    ASSERT_EQ(screen->merged.size(), 2u) << "without an owner every device drives it";
    EXPECT_EQ(screen->merged[1], up);

    // The UI keeps a leaving screen on its stack while it goes. Routing to it must stop at once,
    // or one more press could trigger its action a second time.
    ui->screens.back()->leaving = true;
    flow->route(0.016f, {{second, up}});
    EXPECT_EQ(screen->updates, 3) << "a leaving screen is not stepped";

    auto split = QRScreen::make<CountingScreen>(*flow, "MainMenu_Sub", true);
    flow->present(split);
    flow->route(0.016f, {{first, MenuButtons{}}, {second, up}});
    // A screen that works per device gets the idle pad as well, so a single call arrives with two
    // entries and the merged form is not used.
    EXPECT_EQ(split->lists, std::vector<size_t>{2});
    EXPECT_TRUE(split->merged.empty());
}

// Escape reaches a screen as back alone, so it never starts a race; a pad's START alone still starts.
TEST_F(QuickRaceFlowTest, EscapeGoesBackOnEveryScreenWhileAPadsStartStillStarts) {
    flow->attach(ui, host());
    const auto keyboard = PlayerDeviceList::shared().keyboard;
    const auto gamePad = pad("uno");
    MenuKeyboard keys;
    // The real menu keyboard turns the key into buttons, so the test follows its mapping instead
    // of assuming that Escape sets both flags.
    const MenuButtons escape = keys.poll(KeySet{53});
    ASSERT_TRUE(escape.back && escape.start) << "Escape is both back and start";
    MenuButtons back;
    back.back = true;
    MenuButtons start;
    start.start = true;
    const struct {
        const char* what;
        MenuButtons pressed;
        MenuButtons handed;
    } cases[] = {
        {"Escape", escape, back},
        {"a pad's START", start, start},
        {"a pad's back", back, back},
    };
    for (const bool split : {false, true}) {
        auto screen = QRScreen::make<CountingScreen>(*flow, "MainMenu_Sub", split);
        ASSERT_TRUE(screen);
        flow->present(screen);
        // The merged round sends the presses as the keyboard and the split round as a pad. Back
        // together with start becomes back alone in both, so it is the pair of buttons that counts
        // and not the device.
        for (const auto& c : cases) flow->route(0.016f, {{split ? gamePad : keyboard, c.pressed}});
        const std::vector<MenuButtons>& got = split ? screen->perDevice_ : screen->merged;
        // Exactly one delivery per case; otherwise the comparison by index below would pair the
        // wrong ones.
        ASSERT_EQ(got.size(), std::size(cases)) << split;
        for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], cases[i].handed) << cases[i].what << " " << split;
    }
}

TEST_F(QuickRaceFlowTest, AScreenIsBuiltOnlyWithAFrontEndAndItsPackageAndThenIsTheOnlyScreen) {
    // The fixture's UI already exists, but the flow knows it just after attach(). Before that a
    // screen can't be built.
    EXPECT_FALSE(QRScreen::make<CountingScreen>(*flow, "MainMenu_Sub", false)) << "no front end";
    flow->attach(ui, host());
    flow->showMainMenu();
    EXPECT_FALSE(QRScreen::make<CountingScreen>(*flow, "NoSuchPackage", false));
    // make() returns null on failure, so presenting its result without a check must be harmless
    // and leave the flow with no screen.
    flow->present(nullptr);
    EXPECT_FALSE(flow->screen);

    flow->showModeSelect();
    // Two screens are stacked on purpose. Making the new one has to remove both, so that no older
    // menu is left below it to receive input.
    ui->push("MainMenu_Sub");
    auto screen = QRScreen::make<CountingScreen>(*flow, "MainMenu_Sub", false);
    ASSERT_TRUE(screen);
    EXPECT_EQ(ui->screens.size(), 1u);
    // Set to game after the screen is made, so the menu state checked below can come from
    // present() alone.
    ui->state = FEUI::State::game;
    flow->present(screen);
    EXPECT_EQ(flow->screen, screen);
    EXPECT_EQ(ui->state, FEUI::State::menu);
    EXPECT_EQ(ui->screens, std::vector<std::shared_ptr<FEScreen>>{screen->fe});
    EXPECT_EQ(&screen->pkg(), screen->fe->pkg.get());
    EXPECT_EQ(flow->where(), "menu · MainMenu_Sub · CountingScreen");
    flow->showMainMenu();
    // The plain menus are not QRScreens, so the last part is a dash. Showing one also drops the
    // screen presented before.
    EXPECT_EQ(flow->where(), "menu · MainMenu_Sub · -");
    EXPECT_EQ(screen->es(), ui->assets->language() == "spanish");
    // No string has this hash, so the fallback text passed in is returned.
    EXPECT_EQ(screen->str(0xFFFFFFFF, "nada"), "nada");
}

TEST(QuickRaceFlowEntry, TheMainMenusQuickRaceRunsTheFrontEndsHookOnceTheMenuHasLeft) {
    const fs::path sample = fs::path(SORVANNE_SAMPLE_DIR) / "map-data" / "SLUS-24680";
    KeySet keys;
    int opened = 0;
    FEUI::Host host;
    host.keys = &keys;
    host.quickRace = [&opened] { ++opened; };
    const auto ui = FEUI::make(std::move(host), FEAssets::make(sample, nullptr, nullptr), nullptr);
    ui->showMainMenu();
    ASSERT_EQ(ui->screens.back()->pkg->name, "MainMenu");
    // The key is down for one frame and up for the next. Without the frame in between, two presses
    // of the same key would look like one that is held.
    const auto press = [&](uint16_t key) {
        keys = {key};
        ui->update(0.016f);
        keys.clear();
        ui->update(0.016f);
    };
    // Two steps and then accept reach the third entry of the main menu, which is the quick race.
    press(124);
    press(124);
    press(36);
    EXPECT_EQ(opened, 0) << "the menu leaves first";
    // The menu needs some frames to leave before the hook runs. The limit of 200 frames, 3.2
    // seconds of menu time, keeps a broken exit from looping for ever.
    for (int i = 0; i < 200 && !opened; ++i) ui->update(0.016f);
    EXPECT_EQ(opened, 1);
}

// Back on either quick-race menu is the back of every "MainMenu_Sub" carousel: the game's main
// menu, on its first entry; the quick-race menu always opens on its one-player option.
TEST_F(QuickRaceFlowTest, EscapeOnEitherQuickRaceMenuGoesToTheGamesMainMenu) {
    constexpr uint16_t kReturn = 36, kEscape = 53;
    constexpr uint32_t kOnePlayer = 0x25BBD4C3, kCareer = 0x5815A2B5, kQuickRace = 0x54020A7A;
    FEUI::Host frontHost;
    frontHost.keys = &keys;
    // The hook opens the flow on the fixture's own UI, so the quick-race menu replaces the main
    // menu within one front end, as in the game.
    frontHost.quickRace = [this] { flow->open(ui, host()); };
    ui = FEUI::make(std::move(frontHost), FEAssets::make(test::kMapData, nullptr, nullptr), nullptr);
    const auto chosen = [this] {
        const IconScroller& carousel = *ui->screens.back()->scroller;
        // The index counts the book-ends as well and is used as it is, because the options include
        // them. Subtracting 2 is needed just to compare with a menu's own entries.
        return carousel.options[size_t(carousel.current)].name;
    };
    // A key pressed for one frame, then frames until the menus rest with a new top screen.
    const auto press = [this](uint16_t key) {
        const FEScreen* before = ui->screens.empty() ? nullptr : ui->screens.back().get();
        keys = {key};
        ui->update(0.016f);
        keys.clear();
        // Updates go on until another screen is on top, as a menu leaves over several frames. A
        // key that changes nothing uses up the 200 frames and fails the check below with its code.
        for (int i = 0; i < 200 && (ui->screens.empty() || ui->screens.back().get() == before); ++i) ui->update(0.016f);
        ASSERT_FALSE(ui->screens.empty());
        ASSERT_NE(ui->screens.back().get(), before) << "key " << key;
    };
    // The order of the cases matters: the third ends with two players, and the fourth checks that
    // the menu still opens on its one-player option.
    const struct {
        const char* what;
        int steps;  // from the one-player option; none: Escape on the quick-race menu itself
        bool modeMenu;
    } cases[] = {
        {"on the quick-race menu", 1, false},
        {"on the one-player race-mode menu", 0, true},
        {"on the two-player race-mode menu", 1, true},
        {"again on the quick-race menu, after two players", 0, false},
    };
    flow->attach(ui, host());
    // Two players are set before the menu is shown, so its first option can't come from the player
    // count that is left over.
    flow->players = 2;
    flow->showMainMenu();
    EXPECT_EQ(chosen(), kOnePlayer) << "after a two-player race too";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ui->showMainMenu();
        // Each round starts on the game's main menu, two steps away from the quick-race entry.
        for (int i = 0; i < 2; ++i) ui->screens.back()->scroller->scroll(1);
        ASSERT_EQ(chosen(), kQuickRace);
        press(kReturn);
        ASSERT_EQ(flow->where(), "menu · MainMenu_Sub · -");
        EXPECT_EQ(chosen(), kOnePlayer);
        for (int i = 0; i < c.steps; ++i) ui->screens.back()->scroller->scroll(1);
        if (c.modeMenu) {
            press(kReturn);
            // The number of entries proves which menu is open: six for one player and five for
            // two. Both menus share one package name, so the name alone would not tell.
            ASSERT_EQ(ui->screens.back()->actions.size(), QuickRaceFlow::offeredKinds(flow->players).size())
                << "the race-mode menu";
        }
        press(kEscape);
        EXPECT_EQ(top(), "MainMenu");
        EXPECT_EQ(chosen(), kCareer);
        EXPECT_EQ(ui->state, FEUI::State::menu);
    }
}

TEST_F(QuickRaceFlowTest, AChosenKindLeadsToTrackSelectThenOptionsAndAMissingStoredEventBackToTrackSelect) {
    // The small front end of the fixture has one package. Track select, its options and the join
    // screen need those of the sample.
    ui = FEUI::make(FEUI::Host{}, FEAssets::make(test::kMapData, nullptr, nullptr), nullptr);
    races = std::make_unique<RaceSystem>(RaceSystem::Host{},
                                         std::make_shared<RaceDatabase>(fs::path(test::kMapData) / "races.json"));
    flow->attach(ui, host());
    flow->settings = QRSettings{};
    // The stored mode is sprint and entry 0 is circuit, so the mode found afterwards comes from
    // the choice and not from the settings.
    flow->settings.mode = "sprint";
    flow->showModeSelect();
    ASSERT_FALSE(ui->screens.back()->actions.empty());
    ui->screens.back()->actions[0]();
    // The choice takes effect once the menu has left, so frames are run until the new screen is on
    // top, at most 200 of them.
    for (int i = 0; i < 200 && top() != "Track_Select"; ++i) ui->update(0.016f);
    EXPECT_EQ(flow->settings.mode, "circuit");
    EXPECT_EQ(flow->where(), "menu · Track_Select · QRTrackSelect");

    flow->afterTrackSelect();
    EXPECT_EQ(flow->where(), "menu · Track_Options · QRTrackOptions");
    // Split-screen sprints skip the options.
    flow->players = 2;
    flow->settings.mode = "sprint";
    flow->afterTrackSelect();
    EXPECT_EQ(flow->where(), "menu · PressStart · QRJoinScreen");

    // Without a stored event there is nothing to start, and the flow asks for a track again
    // instead of racing some default.
    flow->settings.eventByMode.clear();
    flow->startRace();
    EXPECT_EQ(flow->where(), "menu · Track_Select · QRTrackSelect");
}

TEST_F(QuickRaceFlowTest, ASplitStartOpensTheJoinScreenOfItsEventForTwoToFourPlayers) {
    ui = FEUI::make(FEUI::Host{}, FEAssets::make(test::kMapData, nullptr, nullptr), nullptr);
    races = std::make_unique<RaceSystem>(RaceSystem::Host{},
                                         std::make_shared<RaceDatabase>(fs::path(test::kMapData) / "races.json"));
    // The number asked for is held between 2 and 4: 1 becomes 2, 3 stays and 7 becomes 4.
    for (const auto& [asked, players] : {std::pair(1, 2), std::pair(3, 3), std::pair(7, 4)}) {
        mode = QuickRaceMode::drive;
        flow->settings = QRSettings{};
        // A wrong mode and a leftover car are set first. The event 15.1.1 is a circuit, so the
        // mode has to follow it, and the event is stored under its database id, not under the
        // number asked for.
        flow->settings.mode = "sprint";
        flow->chosen = {"BL4"};
        flow->launchSplit("15.1.1", asked, ui, host());
        EXPECT_EQ(flow->players, players) << asked;
        EXPECT_EQ(flow->targetPlayers, players) << asked;
        EXPECT_EQ(flow->settings.mode, "circuit");
        EXPECT_EQ(flow->settings.eventByMode["circuit"], "CIRCUITO_RAPIDO");
        EXPECT_TRUE(flow->chosen.empty());
        EXPECT_EQ(mode, QuickRaceMode::fly);
        EXPECT_EQ(flow->where(), "menu · PressStart · QRJoinScreen");
    }
    // An unknown event must also undo the split set up by the rounds before: one player and no
    // target count.
    flow->launchSplit("NOPE", 2, ui, host());
    EXPECT_EQ(flow->players, 1);
    EXPECT_FALSE(flow->targetPlayers);
    EXPECT_EQ(flow->where(), "menu · MainMenu_Sub · -") << "an unknown event opens the main menu";
}

}  // namespace quickrace_flow_test
}  // namespace sorvanne

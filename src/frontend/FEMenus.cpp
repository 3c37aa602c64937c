// The menus and dialogs of the single-screen front end, built on the controller's screens.
#include "core/Config.h"
#include "frontend/FEAssets.h"
#include "frontend/FERuntime.h"
#include "frontend/FEUI.h"
#include "frontend/IconScroller.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace sorvanne {
namespace {

// The dialog package's objects and messages.
constexpr uint32_t kDialogTitles[] = {0x42ADB44C, 0xA2FAD351};
// Apart from kShowScript and kDialogOpened, these name objects that dialog() looks up: kDialogHint
// is the object, while kDialogHintText is the label put on it.
constexpr uint32_t kDialogBody = 0x1E2640FA, kDialogOpened = 0x792BC959, kDialogHint = 0xF9363F30,
                   kDialogHintText = 0x2B65A216, kShowScript = 0x001CA7C0;
constexpr uint32_t kDialogHidden[] = {0xFB8B67D1, 0xFDE09072};
// Serves both as the name of the career menu's second entry and as the title of the dialog that
// confirms it.
constexpr uint32_t kNewGameName = 0x17E18F87;

// The main menu's third entry, which the dialog test opens over it.
constexpr uint32_t kQuickRaceName = 0x54020A7A;

// The cast to unsigned char matters: std::tolower is undefined for negative values, which a plain
// char can hold for non-ASCII bytes.
std::string lowerName(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

// Several objects may carry the same hash, so this goes through findAll, where pkg.find gives a
// single object.
void hideEvery(FEPackageRT& pkg, uint32_t hash) {
    for (FEObj* obj : pkg.findAll(hash)) pkg.setVisible(obj, false);
}

// A whole decimal number with an optional sign; none for anything else or out of range.
std::optional<long long> stepCount(const std::string& text) {
    // One leading sign is skipped for the digit check. An empty text or a lone sign then has
    // nothing left and gives none.
    size_t start = text.size() > 0 && (text[0] == '+' || text[0] == '-') ? 1 : 0;
    if (start == text.size()) return std::nullopt;
    // Checked before from_chars because that would take the minus in "+-3" once the plus is
    // skipped, and would stop quietly at the "x" of "3x".
    if (!std::all_of(text.begin() + std::ptrdiff_t(start), text.end(), [](unsigned char c) { return std::isdigit(c); }))
        return std::nullopt;
    long long value = 0;
    // std::from_chars reads a leading minus but not a plus, so only the plus is stepped over. "-3"
    // gives -3 and "+3" gives 3. The text is known to be non-empty here.
    const char* first = text.data() + (text[0] == '+' ? 1 : 0);
    const auto [end, error] = std::from_chars(first, text.data() + text.size(), value);
    // A number too large for long long comes back as an error code, not as a clamped value.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

// Pushes the package and fits a carousel to it. Null means the package did not open. A returned
// screen may still lack a scroller, its actions and the requested title when the option objects
// are too few, so callers that depend on the carousel must test for it.
std::shared_ptr<FEScreen> FEUI::iconMenu(const std::string& package, std::optional<uint32_t> title,
                                         std::vector<MenuOption> options, int select) {
    const auto screen = push(package);
    if (!screen) return nullptr;
    FEPackageRT& pkg = *screen->pkg;
    // Two end markers on each side and a selection need three option objects at least; with
    // fewer the screen goes without a carousel rather than index past its entries.
    for (int i = 1; i <= 3; ++i)
        if (!pkg.find(feHash("option_" + std::to_string(i)))) return screen;
    auto scroller = std::make_unique<IconScroller>(pkg);
    // An action is kept only when the scroller accepts its entry. A refused option drops out of
    // both, so the order of actions goes on matching the order of entries.
    for (MenuOption& option : options)
        if (scroller->add(option.tex, option.name, false)) screen->actions.push_back(std::move(option.action));
    scroller->finish(select);
    screen->scroller = std::move(scroller);
    // Both title hashes are optional; only the objects the package really has are kept.
    for (const uint32_t hash : {kTitleA, kTitleB})
        if (FEObj* obj = pkg.find(hash)) screen->titleObjects.push_back(obj);
    // With no title given the package's own header stays, as for the pause menu, which labels a
    // different object itself.
    if (title) setLabelDeep(pkg.find(feHash("TITLE_GROUP")), *title);
    screen->refreshHeader();
    return screen;
}

// Opens the splash over a freshly entered stage, or goes straight to the main menu when the
// package cannot be pushed.
void FEUI::showSplash() {
    // Set before the push because the fallback to showMainMenu reads it as the previous state, and
    // so does not enter an already active stage a second time.
    state = State::splash;
    screens.clear();
    if (host.stage.enter) host.stage.enter(true);
    const auto screen = push("TQ_LS_Splash");
    if (!screen) {
        showMainMenu();
        return;
    }
    FEPackageRT& pkg = *screen->pkg;
    for (const uint32_t hash : {0x534CC377u, 0x13CF446Du, 0x8C0BD743u, 0x4B98C4B9u}) hideEvery(pkg, hash);
    // The prompt itself is shown, but only its direct children of group or text type are
    // relabelled; the other types among them are left as they are.
    if (FEObj* prompt = pkg.find(0xC4DF3FF2)) {
        pkg.setVisible(prompt, true);
        for (FEObj* child : prompt->children)
            if (child->def->type == FEObjType::group || child->def->type == FEObjType::text)
                setLabelDeep(child, 0x9B580A55);
    }
    for (const uint32_t hash : {0x9CDB8E9Au, 0x50DA3FD4u, 0x9E24C2D8u, 0xBDE7FA72u, 0x9C8FC0EEu, 0xE893027Fu,
                                0x78DA965Bu, 0xC6CC55A4u})
        pkg.setVisible(pkg.find(hash), false);
}

void FEUI::showMainMenu() {
    // Taken before the state is overwritten, since the stage decision below needs to know whether
    // the splash was showing.
    const State previous = state;
    state = State::menu;
    screens.clear();
    // Host hooks are optional, so each is tested before it is called. Driving ends before the
    // stage is entered for the menu.
    if (host.driving && host.driving() && host.stopDriving) host.stopDriving();
    if (host.stage.enter && host.stage.active && host.stage.aim) {
        // The splash's entry glide goes on into the menu.
        const bool shown = host.stage.active();
        // Three cases: an active stage after the splash is left alone, an active stage after
        // another state gets enter(false), and an inactive stage gets enter(true).
        if (!(shown && previous == State::splash)) host.stage.enter(!shown);
        host.stage.aim("mainmenu");
    }
    // The actions live in screens that this object owns, so a strong pointer inside them would
    // form a cycle and keep both alive. Each action locks the weak one when it runs and does
    // nothing if the UI is gone.
    std::weak_ptr<FEUI> weak = weak_from_this();
    auto soon = [weak](uint32_t title) {
        return [weak, title] {
            if (const auto ui = weak.lock()) ui->comingSoon(title);
        };
    };
    // Quick race (the third entry) opens the quick-race menus once the main menu has left.
    std::function<void()> quickRace = soon(kQuickRaceName);
    // Without the host's hook the entry keeps the coming-soon dialog assigned above.
    if (host.quickRace)
        quickRace = [weak] {
            if (const auto ui = weak.lock())
                ui->leaveTop([](FEUI& u) {
                    // Tested again because this runs later than the check that chose the action.
                    if (u.host.quickRace) u.host.quickRace();
                });
        };
    // Each entry is a texture hash, a name hash and an action. For the coming-soon entries the
    // name is passed on as the dialog's title too.
    const auto screen = iconMenu("MainMenu", 0xB24AAE58,
                                 {{0x03704F3D, 0x5815A2B5,
                                   [weak] {
                                       if (const auto ui = weak.lock()) ui->leaveTop([](FEUI& u) { u.showCareerMenu(); });
                                   }},
                                  {0x9A962438, 0xCC8CB746, soon(0xCC8CB746)},
                                  {0x4E6FBB02, kQuickRaceName, quickRace},
                                  {0xB0C46023, 0x1AFD5BE6, soon(0x1AFD5BE6)},
                                  {0x3058FE37, 0x19A8C0AF, soon(0x19A8C0AF)}},
                                 0);
    if (!screen) return;
    FEPackageRT& pkg = *screen->pkg;
    for (const uint32_t hash : {0xDABEC5F4u, 0xE2FEB6E2u, feHash("GAME STATS GROUP"), feHash("NAME_GROUP"), 0xD6463100u})
        hideEvery(pkg, hash);
}

// Replaces the main menu with the career entries. Both end up in play(), the second possibly after
// a confirmation.
void FEUI::showCareerMenu() {
    state = State::menu;
    screens.clear();
    if (host.stage.enter && host.stage.active && host.stage.aim) {
        // Coming from the main menu the stage is normally active already, so only its aim changes.
        if (!host.stage.active()) host.stage.enter(false);
        host.stage.aim("career_manager");
    }
    std::weak_ptr<FEUI> weak = weak_from_this();
    // Wraps a career start so that it runs once the menu has left. The order counts: the game
    // state is set up, the career begins, and only then does careerCar() ask which car that career
    // has.
    auto play = [weak](std::function<void(FEUI&)> begin) {
        return [weak, begin] {
            if (const auto ui = weak.lock())
                ui->leaveTop([begin](FEUI& u) {
                    u.startGame();
                    begin(u);
                    u.careerCar();
                });
        };
    };
    iconMenu("MainMenu_Sub", 0x5815A2B5,
             {{0xC1C089CE, 0xE072DB21, play([](FEUI& u) {
                   if (u.host.career.start) u.host.career.start();
               })},
              {0xE7353BE7, kNewGameName, [weak, fresh = play([](FEUI& u) {
                                             if (u.host.career.newGame) u.host.career.newGame(false);
                                         })] {
                   const auto ui = weak.lock();
                   // Asks first only when the host reports a saved career. Otherwise the game
                   // starts at once; if the UI is gone, fresh() finds that out by its own lock and
                   // does nothing.
                   if (ui && ui->host.career.saved && ui->host.career.saved())
                       ui->confirmNewCareer(fresh);
                   else
                       fresh();
               }}},
             0);
}

// Brings the player's car in line with the career's, and does nothing unless the host offers both
// reading and replacing it.
void FEUI::careerCar() {
    const Host::Career& career = host.career;
    if (!career.currentCar || !career.replaceCar) return;
    const std::string key = career.currentCar();
    // The replacement is skipped when the preset already matches and the car is not tuned. A
    // matching preset with tuning still goes through, because the name alone does not show the
    // difference. A missing tuned hook counts as not tuned.
    if (Config::playerPreset == key && !(career.tuned && career.tuned(key))) return;
    career.replaceCar(key);
}

// Acts only during play, so a second request while paused, or one from a menu, is ignored.
void FEUI::showPause() {
    if (state != State::game) return;
    std::weak_ptr<FEUI> weak = weak_from_this();
    // Turns a step on the UI into a menu action that first lets the top screen leave. It takes the
    // UI as an argument, so the step itself need not capture it.
    auto leaveThen = [weak](std::function<void(FEUI&)> then) {
        return [weak, then] {
            if (const auto ui = weak.lock()) ui->leaveTop(then);
        };
    };
    // Clears every screen, not just the pause menu, and puts the state back so that showPause()
    // can be used again.
    auto resume = [](FEUI& ui) {
        ui.screens.clear();
        ui.state = State::game;
    };
    const auto screen = iconMenu("Pause_Main", std::nullopt,
                                 {{0x12BB5EA2, 0x01BD185C, leaveThen(resume)},
                                  {0xB295A6B6, 0xF893AFA1, leaveThen([resume](FEUI& ui) {
                                       // The host restarts while the state is still pause; play
                                       // resumes only afterwards.
                                       if (ui.host.restart) ui.host.restart();
                                       resume(ui);
                                   })},
                                  {0x520DE4E3, 0x2B5A03A8,
                                   [weak] {
                                       if (const auto ui = weak.lock()) ui->comingSoon(0x2B5A03A8);
                                   }},
                                  {0x4C9E34E6, 0x690E9B7C,
                                   [weak] {
                                       // Nothing may go on racing behind the menus.
                                       const auto ui = weak.lock();
                                       if (!ui) return;
                                       if (ui->host.leaveRace) ui->host.leaveRace();
                                       ui->leaveTop([](FEUI& u) { u.showMainMenu(); });
                                   }}},
                                 0);
    // Without its screen a pause would have no way back to play.
    if (!screen) return;
    state = State::pause;
    // A pause screen without a carousel still resumes on back.
    if (!screen->scroller) screen->onBack = leaveThen(resume);
    // This stands in for the title that iconMenu() was told to leave alone.
    setLabelDeep(screen->pkg->find(0x863404B5), 0x6C839FBE);
}

// Opens a dialog reduced to its first button, with the given title. It sets no actions: the caller
// must give the returned screen its own, and must handle null when the package does not open.
std::shared_ptr<FEScreen> FEUI::dialog(uint32_t title, const std::optional<std::string>& body) {
    const auto screen = push("Dialog");
    if (!screen) return nullptr;
    FEPackageRT& pkg = *screen->pkg;
    for (const uint32_t hash : kDialogTitles)
        for (FEObj* obj : pkg.findAll(hash)) {
            // The title is a label hash, so any literal text is cleared along with it. The body
            // below works the other way and sets literal text; without a body the package's own
            // stays.
            obj->label = title;
            obj->text.reset();
        }
    if (FEObj* text = pkg.find(kDialogBody); text && body) text->text = *body;
    pkg.post(kDialogOpened, FEMsg::toPackage);
    pkg.setVisible(pkg.find(feHash("Button2")), false);
    pkg.setVisible(pkg.find(feHash("Button3")), false);
    for (const uint32_t hash : kDialogHidden) pkg.setVisible(pkg.find(hash), false);
    if (FEObj* hint = pkg.find(kDialogHint)) {
        hint->label = kDialogHintText;
        hint->text.reset();
    }
    // With the other two buttons hidden, this one has to be shown and made current.
    if (FEObj* button = pkg.find(feHash("Button1"))) {
        pkg.setScript(button, kShowScript, true);
        pkg.setCurrentButton(button, true);
    }
    return screen;
}

// Starts the dialog's exit and finishes in the callback. Nothing is removed until then, and `then`
// does not run if the UI has gone by that time.
void FEUI::closeDialog(const std::shared_ptr<FEScreen>& screen, std::function<void()> then) {
    std::weak_ptr<FEUI> weakUI = weak_from_this();
    std::weak_ptr<FEScreen> weakScreen = screen;
    screen->leave([weakUI, weakScreen, then = std::move(then)] {
        const auto ui = weakUI.lock();
        if (!ui) return;
        // Removed by identity rather than from the top, so a screen pushed meanwhile is not taken
        // instead. This comes before `then`, which therefore finds the dialog gone and may open
        // other screens.
        if (const auto closing = weakScreen.lock()) std::erase(ui->screens, closing);
        if (then) then();
    });
}

void FEUI::messageDialog(uint32_t title, const std::string& text, std::function<void()> then) {
    const auto screen = dialog(title, text);
    if (!screen) {
        // A dialog that cannot open must not block what follows it, so the continuation runs at
        // once.
        if (then) then();
        return;
    }
    std::weak_ptr<FEUI> weakUI = weak_from_this();
    std::weak_ptr<FEScreen> weakScreen = screen;
    // `then` is moved only here, after the failure path that still needed it. The closure is
    // copied into both the action and onBack, so button and back do the same.
    auto close = [weakUI, weakScreen, then = std::move(then)] {
        const auto ui = weakUI.lock();
        const auto closing = weakScreen.lock();
        if (ui && closing) ui->closeDialog(closing, then);
    };
    screen->actions = {close};
    screen->onBack = close;
}

void FEUI::confirmNewCareer(std::function<void()> start) {
    const bool spanish = assets->language() == "spanish";
    const auto screen =
        dialog(kNewGameName, spanish ? "Ya hay una carrera guardada.^La partida nueva la sustituye y se pierde."
                                       "^Intro: empezar de nuevo · Esc: volver"
                                     : "A career is saved.^A new game replaces it and it is lost."
                                       "^Return: start anew · Esc: go back");
    // Without the dialog there is no asking: the choice stands as made.
    if (!screen) {
        start();
        return;
    }
    std::weak_ptr<FEUI> weakUI = weak_from_this();
    std::weak_ptr<FEScreen> weakScreen = screen;
    // Shared by both answers, which differ only in what follows the closing.
    auto close = [weakUI, weakScreen](std::function<void()> then) {
        const auto ui = weakUI.lock();
        const auto closing = weakScreen.lock();
        if (ui && closing) ui->closeDialog(closing, std::move(then));
    };
    screen->actions = {[close, start] { close(start); }};
    // An empty continuation just closes the dialog: start is never called and the menu beneath
    // remains.
    screen->onBack = [close] { close(nullptr); };
}

void FEUI::comingSoon(uint32_t title) {
    // With a dialog already on top nothing is opened, so repeated presses do not stack dialogs.
    if (!screens.empty() && lowerName(screens.back()->pkg->name).starts_with("dialog")) return;
    const auto screen = dialog(title, assets->language() == "spanish" ? "Próximamente." : "Coming soon.");
    if (!screen) return;
    std::weak_ptr<FEUI> weakUI = weak_from_this();
    std::weak_ptr<FEScreen> weakScreen = screen;
    screen->actions = {[weakUI, weakScreen] {
        const auto ui = weakUI.lock();
        const auto closing = weakScreen.lock();
        if (ui && closing) ui->closeDialog(closing, nullptr);
    }};
}

// Opens a screen by name, optionally followed by "@" and a number of carousel steps, as in
// "pause@2". True means the expected screen is on top or, for the HUD and race requests, that a
// HUD exists.
bool FEUI::showForTest(const std::string& request) {
    std::vector<std::string> parts;
    // Splits at the first "@" only: "pause@2@3" gives "pause" and "2@3", which stepCount() then
    // refuses. Empty parts are dropped, so "@2" yields "2" as the name.
    for (size_t start = 0; start <= request.size() && parts.size() < 2;) {
        size_t end = request.find('@', start);
        if (end == std::string::npos || parts.size() == 1) end = request.size();
        if (end > start) parts.push_back(request.substr(start, end - start));
        start = end + 1;
    }
    const std::string name = parts.empty() ? std::string() : parts[0];
    const std::string lower = lowerName(name);
    std::string expected = name;
    if (lower == "splash" || lower == "tq_ls_splash") {
        showSplash();
        expected = "TQ_LS_Splash";
    } else if (lower == "mainmenu" || lower == "main") {
        showMainMenu();
        expected = "MainMenu";
    } else if (lower == "career" || lower == "mainmenu_sub") {
        showCareerMenu();
        expected = "MainMenu_Sub";
    } else if (lower == "pause" || lower == "pause_main") {
        startGame();
        showPause();
        expected = "Pause_Main";
    } else if (lower == "hud" || lower == "hud_singlerace") {
        startGame();
        // Judged by the HUD itself, since these requests expect no menu screen on top.
        return hud != nullptr;
    } else if (lower.starts_with("race-") || lower.starts_with("hud-")) {
        startGame();
        // The scenario gets the name as typed; the lower-case form is only for choosing the
        // branch.
        startScenario(name);
        return hud != nullptr;
    } else if (lower == "results") {
        startGame();
        startScenario(name);
        expected = "PostRace_Results";
    } else if (lower == "zuredurov") {
        startGame();
        startScenario(name);
        expected = "InGameReputationOverview";
    } else if (lower == "carwon") {
        startGame();
        startScenario(name);
        expected = "Showcase";
    } else if (lower == "dialog") {
        showMainMenu();
        comingSoon(kQuickRaceName);
        expected = "Dialog";
    } else {
        // Any other name is taken as a package name and pushed bare, without iconMenu() and its
        // carousel.
        state = State::menu;
        screens.clear();
        push(name);
    }
    if (parts.size() == 2 && !screens.empty() && screens.back()->scroller) {
        if (const auto steps = stepCount(parts[1])) {
            const auto& top = screens.back();
            // No strip has more steps than entries.
            const long long n = std::min<long long>(*steps, (long long)top->scroller->options.size());
            // "@50" on a scroller with 5 options makes 5 steps. A negative count makes none,
            // though the snap and header refresh still run.
            for (long long i = 0; i < n; ++i) top->scroller->scroll(+1);
            top->scroller->snap();
            top->refreshHeader();
        }
    }
    // Compares what is really on top, ignoring case, so a fallback shows up: a splash that gave
    // way to the main menu returns false, as does an empty screen list.
    return !screens.empty() && lowerName(screens.back()->pkg->name) == lowerName(expected);
}

}  // namespace sorvanne

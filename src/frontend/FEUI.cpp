/*
 * Runs the front end frame by frame: a stack of screens, the HUDs and timed overlays, and the list
 * of packages to draw. `update` gathers the buttons, acts on them according to `state`, then steps
 * screens, HUDs and overlays. Only the top screen takes input, but all of them keep advancing.
 * Closing takes time: `leave` stores a callback that `stepScreens` runs once the closing animation
 * has finished or its time limit has passed. Callbacks may replace the stack or drop their own
 * screen, so they are copied or moved out before they run.
 */
#include "frontend/FEUI.h"

#include "core/Error.h"
#include "core/FileWrite.h"
#include "frontend/FEAssets.h"
#include "frontend/FERenderer.h"
#include "frontend/FERuntime.h"
#include "frontend/IconScroller.h"

#include <algorithm>
#include <cmath>

namespace sorvanne {
namespace {

// The groups holding the line under a screen that names its keys and what they do.
const uint32_t kKeyLineGroups[] = {feHash("MENU_HINT_GROUP"), feHash("RIVALS_HINT_GROUP"),
                                   feHash("TRACK_SELECT_HINT_GROUP"), feHash("TRACK_OPTIONS_HINT_GROUP"),
                                   feHash("CAR_SELECT_HINT_GROUP")};

}  // namespace

FEScreen::FEScreen(std::unique_ptr<FEPackageRT> package) : pkg(std::move(package)) {}

FEScreen::~FEScreen() = default;

void FEScreen::leave(std::function<void()> then) {
    // The first call wins: a later one neither restarts the closing time nor replaces the
    // callback.
    if (leaving) return;
    leaving = true;
    leaveAge = 0;
    onExit = std::move(then);
    if (scroller) scroller->fadingOut = true;
    pkg->post(kLeaveA, FEMsg::toPackage);
    pkg->post(kLeaveB, FEMsg::toPackage);
}

void FEScreen::refreshHeader() {
    if (!scroller) return;
    const int current = scroller->current;
    if (customHeader) {
        // The handler gets the option's index without the leading markers, the same numbering as
        // `actions`.
        customHeader(current - IconScroller::kLeadingMarkers);
    } else if (current >= 0 && current < int(scroller->options.size())) {
        for (FEObj* title : titleObjects) {
            title->label = scroller->options[size_t(current)].name;
            title->text.reset();
        }
    }
    if (current == IconScroller::kLeadingMarkers) pkg->post(kFirstOption, FEMsg::toPackage);
    // The last real option is third from the end: with 8 entries it is index 5, and two entries
    // follow it.
    if (int(scroller->options.size()) == current + 3) pkg->post(kLastOption, FEMsg::toPackage);
}

bool FEScreen::animating() const {
    for (const auto& obj : pkg->all) {
        const FEJScript* s = obj->script;
        // Looping and turning scripts never finish, so they do not count. A held script stops
        // counting because `step` parks it at its length plus one.
        if (s && s->length > 0 && (s->flags & 3) == 0 && obj->time <= s->length) return true;
    }
    return false;
}

std::shared_ptr<FEUI> FEUI::make(Host host, std::unique_ptr<FEAssets> assets, std::unique_ptr<FERenderer> renderer) {
    // A shared pointer must own the UI, because `leaveTop` relies on `weak_from_this`.
    return std::shared_ptr<FEUI>(new FEUI(std::move(host), std::move(assets), std::move(renderer)));
}

FEUI::FEUI(Host host_, std::unique_ptr<FEAssets> assets_, std::unique_ptr<FERenderer> renderer_)
    : host(std::move(host_)), assets(std::move(assets_)), renderer(std::move(renderer_)) {
    // `assets` is the member here and must not be null; the parameter was emptied by the move
    // above.
    hud = FEHud::make(*assets, FEHud::Kind::standard);
}

FEUI::~FEUI() = default;

void FEUI::update(float dt) {
    // Scripts run on whole milliseconds, so a frame of 1/60 s counts as 17.
    const int64_t ms = std::lround(double(dt) * 1000);
    MenuButtons buttons = keyboard.poll(host.keys ? *host.keys : KeySet{});
    if (host.pads) buttons.merge(host.pads());
    // Input comes before stepping, so a screen pushed by a button is already advanced in the same
    // frame.
    input(buttons);
    stepScreens(dt, ms);
    // Runs after the screens have stepped, so a screen pushed or dropped by an exit callback
    // changes the key lines in this frame.
    coverKeyLines();
    stepHUDs(ms);
    stepOverlays(ms);
    if (state == State::splash || state == State::menu) {
        orbit += dt * 0.05f;
        if (host.menuCamera) host.menuCamera(orbit);
    }
}

void FEUI::input(const MenuButtons& b) {
    // Actions may replace the stack: the top screen is held for the whole step.
    const std::shared_ptr<FEScreen> top = screens.empty() ? nullptr : screens.back();
    switch (state) {
        case State::splash:
            // Early presses are ignored until the package has run for `kSplashWait`. Repeated ones
            // are harmless because `leave` acts once.
            if (top && top->pkg->age >= kSplashWait && (b.accept || b.start)) leaveTop([](FEUI& ui) { ui.showMainMenu(); });
            break;
        case State::game:
            if (b.start) showPause();
            break;
        case State::modal: {
            if (!top || top->leaving) break;
            // Copies: closing the screen clears the handlers while they run.
            if (b.accept) {
                // Accept comes before back, and back before up and down, so one frame runs at most
                // one handler.
                if (const auto run = modalAccept) run();
            } else if (b.back) {
                if (const auto run = modalBack) run();
            } else if (b.up || b.down) {
                if (const auto run = modalUpDown) run(b.up ? -1 : +1);
            }
            break;
        }
        case State::menu:
        case State::pause:
        case State::garage:
            // A closing screen takes no more input, so its actions cannot run again while it fades
            // out.
            if (top && !top->leaving) menuInput(b, top);
            break;
    }
}

// The screen's own direction handlers run first, and a scroller then also reacts to left and
// right. Accept runs the action of the scroller's current option or, without a scroller, the first
// action.
void FEUI::menuInput(const MenuButtons& b, const std::shared_ptr<FEScreen>& top) {
    if (top->onLeftRight) {
        if (b.left) top->onLeftRight(-1);
        else if (b.right) top->onLeftRight(+1);
    }
    if (top->onUpDown) {
        if (b.up) top->onUpDown(-1);
        else if (b.down) top->onUpDown(+1);
    }
    if (IconScroller* scroller = top->scroller.get()) {
        if (b.left && scroller->scroll(-1)) top->refreshHeader();
        if (b.right && scroller->scroll(+1)) top->refreshHeader();
        const int current = scroller->current;
        if (b.accept && current >= 0 && current < int(scroller->options.size()) &&
            !scroller->options[size_t(current)].grey) {
            // The message goes to the chosen option's object even when no action exists for it.
            top->pkg->post(kOptionChosen, scroller->options[size_t(current)].obj->def->guid);
            // `options` also holds the leading markers but `actions` does not, so the first real
            // option maps to action 0.
            const int action = current - IconScroller::kLeadingMarkers;
            if (action >= 0 && action < int(top->actions.size())) {
                // The action may drop the screen that holds it.
                const auto run = top->actions[size_t(action)];
                run();
            }
        }
    } else if (b.accept && !top->actions.empty()) {
        const auto run = top->actions[0];
        run();
    }
    // `state` is read after any action has run, so Start does not also go back if that action has
    // already left the pause state.
    if (b.back || (b.start && state == State::pause)) back(top);
}

// The screen's own handler takes precedence. Without one, a screen with no scroller treats back
// like accept, and a screen with a scroller goes by state and package name.
void FEUI::back(const std::shared_ptr<FEScreen>& top) {
    if (top->onBack) {
        const auto run = top->onBack;
        run();
        return;
    }
    if (!top->scroller) {
        if (!top->actions.empty()) {
            const auto run = top->actions[0];
            run();
        }
        return;
    }
    // The longer prefix is tested first below, since a "MainMenu_Sub" name also starts with
    // "MainMenu" and would otherwise go to the splash screen.
    const std::string& name = top->pkg->name;
    if (state == State::pause) {
        leaveTop([](FEUI& ui) {
            // Drops every screen, not just the top one, so anything stacked over the pause menu
            // goes too.
            ui.screens.clear();
            ui.state = State::game;
        });
    } else if (name.starts_with("MainMenu_Sub")) {
        leaveTop([](FEUI& ui) { ui.showMainMenu(); });
    } else if (name.starts_with("MainMenu")) {
        leaveTop([](FEUI& ui) { ui.showSplash(); });
    }
}

void FEUI::stepScreens(float dt, int64_t ms) {
    // A copy: a screen an onExit pushes is first stepped next frame, one it drops still is now.
    const std::vector<std::shared_ptr<FEScreen>> walk = screens;
    for (const auto& screen : walk) {
        if (screen->scroller) screen->scroller->update(dt);
        screen->pkg->advance(ms);
        if (screen->tick) {
            const auto run = screen->tick;
            run();
        }
        if (!screen->leaving) continue;
        screen->leaveAge += ms;
        // The screen stays for at least `kLeaveMin` even if nothing moves, which gives the leave
        // messages time to start their scripts. `kLeaveMax` ends the wait if an animation keeps
        // going.
        if (screen->leaveAge < FEScreen::kLeaveMin) continue;
        if (screen->animating() && screen->leaveAge < FEScreen::kLeaveMax) continue;
        // Taking the callback out first makes it run once even if the screen stays on the stack,
        // and keeps it alive if it drops the screen.
        if (auto exit = std::exchange(screen->onExit, nullptr)) exit();
    }
}

void FEUI::coverKeyLines() {
    for (size_t i = 0; i < screens.size(); ++i) {
        FEScreen& screen = *screens[i];
        const bool covered = i + 1 < screens.size();
        // Visibility is set only when the covered state changes, so a group hidden by other means
        // is not shown again every frame.
        if (covered == screen.keyLineCovered) continue;
        screen.keyLineCovered = covered;
        for (const uint32_t group : kKeyLineGroups) screen.pkg->setVisible(screen.pkg->find(group), !covered);
    }
}

void FEUI::stepHUDs(int64_t ms) {
    // An aspect of 16:9 gives about 426.7. Anything narrower than 4:3 is treated as 4:3 and gives
    // 320.
    const float halfWidth = std::max(host.aspect ? host.aspect() : 1.7777778f, 1.3333334f) * 240;
    for (FEHud* h : {hud.get(), dragHud.get()})
        if (h) h->setWidescreen(halfWidth);
    if (pendingBust) {
        pendingBust->ms -= ms;
        if (pendingBust->ms <= 0) {
            // Copied out because the reset destroys the value it comes from.
            const float seconds = pendingBust->seconds;
            pendingBust.reset();
            showBustedOverlay(seconds);
        }
    }
    // The HUD shows only in the game state, while driving or test driving, and with no overlay up.
    const bool visible = state == State::game && hudVisible && overlays.empty() &&
                         ((host.driving && host.driving()) || (host.testDriving && host.testDriving()));
    HudInput input = host.hudInput ? host.hudInput() : HudInput{};
    if (hudScenario) input = scenarioInput(input, *hudScenario);
    // Runs even while the HUD is hidden or absent, and after a scenario has had its chance to
    // change the input.
    pursuitOutcome(input);
    if (!hud) return;
    const bool drag = hud->race() && hud->race()->setup.kind == RaceKind::drag;
    if (drag) {
        // The drag HUD is made when a drag race first needs it and then kept. If making it fails,
        // the next frame tries again.
        if (!dragHud) dragHud = FEHud::make(*assets, FEHud::Kind::drag);
        if (dragHud) dragHud->setRace(hud->race());
    }
    // Both HUDs are updated every frame, with at most one told to be visible, so the unused one
    // learns that it must hide.
    hud->update(ms, input, visible && !drag);
    if (dragHud) dragHud->update(ms, input, visible && drag);
}

void FEUI::stepOverlays(int64_t ms) {
    // Walking backwards keeps the indices still to be visited valid when an entry is erased.
    for (size_t i = overlays.size(); i-- > 0;) {
        overlays[i].second -= ms;
        overlays[i].first->pkg->advance(ms);
        if (overlays[i].second < 1) overlays.erase(overlays.begin() + std::ptrdiff_t(i));
    }
}

void FEUI::leaveTop(std::function<void(FEUI&)> then) {
    if (screens.empty()) return;
    // The callback is stored in a screen that the UI owns, so a strong pointer would form a cycle
    // and keep both alive.
    std::weak_ptr<FEUI> weak = weak_from_this();
    screens.back()->leave([weak, then = std::move(then)] {
        if (const auto ui = weak.lock()) then(*ui);
    });
}

std::shared_ptr<FEScreen> FEUI::push(const std::string& name) {
    auto pkg = FEPackageRT::make(name, *assets);
    // Callers get null when the package cannot be made, and the stack is left as it was.
    if (!pkg) return nullptr;
    auto screen = std::make_shared<FEScreen>(std::move(pkg));
    FEPackageRT& p = *screen->pkg;
    // Game messages are ignored until the caller installs its own handler on the returned screen.
    p.onGameMessage = [](uint32_t, FEObj*) {};
    screens.push_back(screen);
    for (const auto& obj : p.all) {
        if (!obj->findScript(kIntroScript) || !obj->script) continue;
        // Only objects still on their initial script get the intro. One that chains onwards is
        // left alone, as switching would cut off its sequence.
        if (obj->script->id != FEMsg::initScript || obj->script->chainTo) continue;
        p.setScript(obj.get(), kIntroScript, true);
    }
    return screen;
}

namespace {

// Every text object under `obj` (itself included); other objects pass on to their children.
template <class F>
void eachText(FEObj* obj, F&& f) {
    if (!obj) return;
    // Children are pushed in reverse, so popping visits them in their listed order, each subtree
    // before the next sibling.
    std::vector<FEObj*> stack{obj};
    while (!stack.empty()) {
        FEObj* o = stack.back();
        stack.pop_back();
        if (o->def->type == FEObjType::text)
            f(*o);
        else
            stack.insert(stack.end(), o->children.rbegin(), o->children.rend());
    }
}

}  // namespace

void FEUI::setLabelDeep(FEObj* obj, uint32_t hash) {
    eachText(obj, [hash](FEObj& o) {
        o.label = hash;
        // Literal text is cleared so that only the label remains; `printDeep` sets the text and
        // leaves the label in place.
        o.text.reset();
    });
}

void FEUI::printDeep(FEObj* obj, const std::string& text) {
    eachText(obj, [&text](FEObj& o) { o.text = text; });
}

void FEUI::startHUDOnly() {
    // Clears the stack at once, without `leave`, so pending exit callbacks are dropped unrun.
    screens.clear();
    state = State::game;
}

void FEUI::startGame() {
    startHUDOnly();
    // The stage is left before driving starts, and both hooks are optional.
    if (host.stage.leave) host.stage.leave();
    if (host.startDriving) host.startDriving();
}

// The order is HUDs, overlays, then screens from bottom to top, and `dumpText` follows it too.
// Only HUDs are filtered by visibility here.
std::vector<FEPackageRT*> FEUI::packagesToDraw() const {
    std::vector<FEPackageRT*> list;
    list.reserve(overlays.size() + screens.size() + 2);
    for (const FEHud* h : {hud.get(), dragHud.get()})
        if (h && h->pkg->visible) list.push_back(h->pkg.get());
    for (const auto& overlay : overlays) list.push_back(overlay.first->pkg.get());
    for (const auto& screen : screens) list.push_back(screen->pkg.get());
    return list;
}

std::string FEUI::dumpText() const {
    std::string text;
    for (const FEPackageRT* pkg : packagesToDraw()) text += FERenderer::dumpText(*pkg);
    return text;
}

void FEUI::encodeScreen(platform::gpu::CommandBuffer& cb, const std::shared_ptr<platform::gpu::Texture>& target) {
    if (host.dumpPath) {
        // Replaced whole, so a reader never sees half a frame; a frame that cannot be written is
        // told once and the next one tries again.
        writeOutput(*host.dumpPath, dumpText(), true);
    }
    // Checked after the dump, so text output works without a renderer.
    if (!renderer) return;
    renderer->encode(cb, target, {FEBatch{packagesToDraw(), std::nullopt, std::nullopt}});
}

}  // namespace sorvanne

#pragma once

// The front-end controller of one engine: the screen stack and timed overlays, the menu buttons
// read once a frame, the six-state machine (splash, menu, game, pause, modal, garage), and the
// drawing of every running package after the world. Frame thread only.

#include "frontend/FEHud.h"
#include "frontend/HudInput.h"
#include "input/KeySet.h"
#include "input/MenuInput.h"
#include "race/RaceHUD.h"
#include "render/Renderer.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <glm/vec3.hpp>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace sorvanne {

class FEAssets;
class FEObj;
class FEPackageRT;
class FERenderer;
class IconScroller;

// One running package on the controller's stack or in its overlay list.
class FEScreen {
public:
    explicit FEScreen(std::unique_ptr<FEPackageRT> pkg);
    ~FEScreen();

    // Starts the leaving animation; `then` runs once it is over. A second call does nothing.
    void leave(std::function<void()> then);
    // The current carousel option's name in the title objects, and the first/last messages.
    void refreshHeader();
    // Some object still plays a script once and has not reached its end.
    bool animating() const;

    // Messages posted to a package when its screen starts to leave.
    static constexpr uint32_t kLeaveA = 0x587C018B, kLeaveB = 0x97BDB465;
    static constexpr uint32_t kFirstOption = 0xD7118934, kLastOption = 0xB9B17747;
    // A leaving screen lives at least this long, and waits for its animations at most this long.
    static constexpr int64_t kLeaveMin = 251, kLeaveMax = 1501;

    std::unique_ptr<FEPackageRT> pkg;
    std::unique_ptr<IconScroller> scroller;
    std::vector<std::function<void()>> actions;  // a carousel's: one per real option, in order
    bool leaving = false;
    int64_t leaveAge = 0;  // ms
    std::function<void()> onExit;
    std::vector<FEObj*> titleObjects;
    std::function<void()> tick;
    std::function<void()> onBack;
    std::function<void(int)> onLeftRight;
    std::function<void(int)> onUpDown;
    std::function<void(int)> customHeader;
    // Another screen lies over this one, and its key line is hidden for it.
    bool keyLineCovered = false;
};

// Also the single-screen game's RaceHUD: the race's calls become the race state of its HUD.
class FEUI : public RenderOverlay, public RaceHUD, public std::enable_shared_from_this<FEUI> {
public:
    enum class State { splash, menu, game, pause, modal, garage };

    // What the controller uses of its engine; the engine's front-end hook-up fills it in.
    struct Host {
        const KeySet* keys = nullptr;          // held down this frame
        std::function<MenuButtons()> pads;     // the pads' menu buttons of this frame
        std::function<bool()> driving;         // the engine drives the player's car
        std::function<void()> startDriving;    // loads the player's car and drives it
        std::function<void()> stopDriving;     // back to the free camera
        std::function<void()> restart;         // the player's car back on the road
        std::function<void()> leaveRace;       // a running race and any split screen end, abandoned
        std::function<void(float)> menuCamera;  // the free camera's orbit at an angle
        std::function<HudInput()> hudInput;     // this frame's HUD values; none: standing still
        std::function<bool()> testDriving;      // a traffic or helicopter test drives its own car
        std::function<float()> aspect;          // the view's width over its height
        std::function<std::optional<std::pair<glm::vec3, float>>()> playerCar;  // position and yaw
        // The quick-race menus, entered from the main menu; unset: the option says they are not there yet.
        std::function<void()> quickRace;
        // The career and the car it drives; each unset without one.
        struct Career {
            std::function<void()> start;                     // the saved career, or a fresh one
            std::function<void(bool skipPrologue)> newGame;  // a new career
            std::function<bool()> saved;                     // a career is saved, a new one replaces it
            std::function<std::string()> currentCar;         // the key of the career's car
            std::function<bool(const std::string&)> tuned;   // a car key has a stored tune
            // Rebuilds the player's car for a key, with its stored tune.
            std::function<void(const std::string&)> replaceCar;
        } career;
        // Where every frame's package dump goes; none without one.
        std::optional<std::filesystem::path> dumpPath;
        // The 3-D stage behind the menus, the garage service's; each unset without one.
        struct Stage {
            std::function<bool()> active;
            // Shows the main stage with its own car, its camera animated or at its final pose.
            std::function<void(bool animate)> enter;
            // The stage camera glides to a screen's pose.
            std::function<void(const std::string& screen)> aim;
            // Play starts: the stage stops drawing.
            std::function<void()> leave;
        } stage;
    };

    // Fixed ids the menus use.
    static constexpr uint32_t kIntroScript = 0x5079C8F8;
    static constexpr uint32_t kOptionChosen = 0x0C407210;
    static constexpr uint32_t kTitleA = 0x5E7B09C9, kTitleB = 0x0DFB7A2E;
    // The splash takes no press before its package has run this long.
    static constexpr int64_t kSplashWait = 601;
    // The busted overlay follows the arrest after this long and stays this long.
    static constexpr int64_t kBustDelay = 1000, kBustShown = 3000;

    // A menu option: its icon texture, its name's string key and what accept does.
    struct MenuOption {
        uint32_t tex = 0;
        uint32_t name = 0;
        std::function<void()> action;
    };

    // `renderer` may be null (nothing is drawn: tests and benchmarks without a GPU).
    static std::shared_ptr<FEUI> make(Host host, std::unique_ptr<FEAssets> assets,
                                      std::unique_ptr<FERenderer> renderer);
    ~FEUI() override;
    FEUI(const FEUI&) = delete;
    FEUI& operator=(const FEUI&) = delete;

    // The whole per-frame step, before the engine's own update; dt in seconds.
    void update(float dt);

    // Pushes a package as a new top screen with its objects in their intro script; none, with
    // nothing changed, when the package is missing. The state stays.
    std::shared_ptr<FEScreen> push(const std::string& name);
    // Every text object in the subtree of `obj` (itself included) shows the string `hash`.
    static void setLabelDeep(FEObj* obj, uint32_t hash);
    // Every text object in the subtree of `obj` shows `text`.
    static void printDeep(FEObj* obj, const std::string& text);

    // The menus close, play starts, and the player drives.
    void startGame();
    // As startGame, leaving the car and the engine mode alone.
    void startHUDOnly();

    // The career's current car under the player: kept when it is the configured preset without a
    // stored tune, else rebuilt with its tune.
    void careerCar();

    // Menus and dialogs (FEMenus.cpp).
    void showSplash();
    void showMainMenu();
    void showCareerMenu();
    // Only in `game`; a missing pause package leaves play running.
    void showPause();
    // A carousel menu; none when the package is missing. With fewer option objects than a
    // carousel needs, the screen is shown without one.
    std::shared_ptr<FEScreen> iconMenu(const std::string& package, std::optional<uint32_t> title,
                                       std::vector<MenuOption> options, int select);
    // A one-button dialog over the current screens; with no dialog package `then` runs at once.
    void messageDialog(uint32_t title, const std::string& text, std::function<void()> then);
    // Opens a named screen, optionally followed by "@" and carousel steps; false when the screen
    // asked for did not open.
    bool showForTest(const std::string& request);

    // Sets a HUD test scenario by name; the "race-…" ones give the HUD a scripted race.
    void startScenario(const std::string& name);
    // The live HUD input with the scenario's values.
    HudInput scenarioInput(const HudInput& input, const std::string& scenario);

    // RaceHUD, on the standard HUD; nothing without one.
    void beginRace(const RaceHUDSetup& setup) override;
    void endRace() override;
    void showCountdown(int value) override;
    void setPosition(int position, int of) override;
    void setLap(int lap, int of) override;
    void setTimer(double raceTime, std::optional<double> lapTime, std::optional<double> bestLap) override;
    void setProgress(float percent) override;
    void setRacers(const std::vector<RaceHUDRacer>& racers) override;
    void setNextCheckpoint(std::optional<glm::vec3> position) override;
    void setRoute(const std::vector<glm::vec3>& points) override;
    void setRacerBlips(const std::vector<glm::vec3>& positions) override;
    void setSpeedtrap(float totalMps, int passed, int of) override;
    void setDrag(int shiftQuality, float engineTemp) override;
    void showMessage(const RaceHUDMessage& message) override;

    // Race and pursuit screens (FEUIScreens.cpp).
    // `screen` leaves; then it goes from the stack, the state is `game` once the stack is empty,
    // and `then` runs. The modal handlers are cleared at once, so a second press does nothing.
    void closeModal(const std::shared_ptr<FEScreen>& screen, std::function<void()> then);
    // In `modal` only: the screens go without running their continuations and play resumes.
    void dismissScreens();
    // The results table; `onContinue` runs once it is left, at once when there is no package.
    void showResults(const RaceResults& results, std::function<void()> onContinue);
    // The escape screen over the current ones: the pursuit's length and its cost to the state.
    void showEvaded(float seconds, int bounty);
    // The arrest overlay, drawn for 3 s above the hidden HUD without taking input.
    void showBustedOverlay(float seconds);
    // Each frame's HUD input: a rise of the busted or evaded counter in `game` brings up its screen.
    void pursuitOutcome(const HudInput& input);
    // The rival list opened at rank `selected`, one page per rival; `onChoice` gets the rank of a
    // challengeable rival accepted, else none, once the list has left (at once without a list).
    void showZuredurov(const std::vector<ZuredurovRival>& rivals, int selected,
                       std::function<void(std::optional<int>)> onChoice);
    // The showcase of the car won from a beaten rival (FEUICarWon.cpp): the car's name, the rival's
    // picture 1 … 15 (rank clamped) and the maker's logo, hidden when the front end has none.
    // `onContinue` runs once it is left, at once when there is no package. The rival's name is
    // not shown.
    void showCarWon(const std::string& carName, const std::string& rivalName, int rivalRank,
                    std::function<void()> onContinue);
    // The maker of a car named "Make Model …": its first word.
    static std::string carMaker(const std::string& carName);

    // The packages drawn this frame, in drawing order.
    std::vector<FEPackageRT*> packagesToDraw() const;
    // Every package of the draw list as one text (the dump's).
    std::string dumpText() const;

    // The menus are drawn after the scene: they add no draw calls to its pass.
    void encodeScreen(platform::gpu::CommandBuffer& cb, const std::shared_ptr<platform::gpu::Texture>& target) override;

    // Run while the state is `modal`.
    std::function<void()> modalAccept, modalBack;
    std::function<void(int)> modalUpDown;

    Host host;
    std::unique_ptr<FEAssets> assets;
    std::unique_ptr<FERenderer> renderer;
    State state = State::splash;
    std::vector<std::shared_ptr<FEScreen>> screens;  // bottom first
    std::vector<std::pair<std::shared_ptr<FEScreen>, int64_t>> overlays;  // with their ms left
    MenuKeyboard keyboard;
    float orbit = 0;
    std::unique_ptr<FEHud> hud;      // the standard HUD; none when its package is missing
    std::unique_ptr<FEHud> dragHud;  // made on the first frame of a drag race
    std::optional<std::string> hudScenario;
    int scenarioFrames = 0;
    bool hudVisible = true;  // the split screen hides the single-player HUD while it runs
    // The busted and evaded counters of the previous frame; none before the first.
    struct Outcome {
        int busted = 0, evaded = 0;
    };
    std::optional<Outcome> lastOutcome;
    // The last running pursuit's length and cost, shown once it is over.
    struct Pursuit {
        float seconds = 0;
        int bounty = 0;
    };
    Pursuit lastPursuit;
    // A busted overlay waiting out its delay.
    struct PendingBust {
        int64_t ms = 0;
        float seconds = 0;
    };
    std::optional<PendingBust> pendingBust;
    int lastInfractions = 0;  // the police's infraction count on the last frame, for the busted overlay
    int zuredurovCash = 0;    // the cash the rival list shows, set by its caller

private:
    FEUI(Host host, std::unique_ptr<FEAssets> assets, std::unique_ptr<FERenderer> renderer);

    void input(const MenuButtons& b);
    void menuInput(const MenuButtons& b, const std::shared_ptr<FEScreen>& top);
    void back(const std::shared_ptr<FEScreen>& top);
    void stepScreens(float dt, int64_t ms);
    // Only the top screen shows its key line: the keys are the top screen's, so a dialog over a
    // menu names them once, in its own words.
    void coverKeyLines();
    void stepOverlays(int64_t ms);
    // The HUDs' frame: widescreen, visibility, input and the drag HUD's copy of the race.
    void stepHUDs(int64_t ms);
    // The standard HUD's race state changed by `change`; nothing without a HUD or a race.
    template <class F>
    void editRace(F&& change);
    // The top screen leaves, then `then` runs on this controller, if both are still there.
    void leaveTop(std::function<void(FEUI&)> then);
    // The notice that a feature is not there yet; none over another dialog.
    void comingSoon(uint32_t title);
    // Asks before a new career replaces the saved one: accept runs `start`, back keeps the menu.
    void confirmNewCareer(std::function<void()> start);
    // The dialog package's common set-up; none when it is missing.
    std::shared_ptr<FEScreen> dialog(uint32_t title, const std::optional<std::string>& body);
    // `screen` leaves, then goes from the stack and `then` runs.
    void closeDialog(const std::shared_ptr<FEScreen>& screen, std::function<void()> then);
    // One rival's page of the rival list.
    void zuredurovPage(FEPackageRT& pkg, const ZuredurovRival& rival);
};

}  // namespace sorvanne

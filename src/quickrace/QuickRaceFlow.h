#pragma once

// The quick-race front end on top of the menu controller: its main and race-mode menus, the
// quick-race screens, the player's choices in memory and in settings.json, the players' cars and
// the start of a one-player or split-screen race, and the menus back after it. One flow for the
// process, bound to the engine of the front end it last opened on. Main thread only.

#include "core/PlugList.h"
#include "input/KeySet.h"
#include "quickrace/QRCarPreview.h"
#include "quickrace/QRScreen.h"
#include "quickrace/QRSettings.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sorvanne {

class Car;
class FEUI;
class PlayerDevice;
class RaceDatabase;
class RaceSystem;
struct MPEntry;
struct MultiplayerHost;
struct RaceEvent;

// The engine's camera mode as the flow keeps it.
enum class QuickRaceMode { fly, drive };

// What the flow uses of the engine under its front end; the engine's hook-up fills it in.
struct QuickRaceHost {
    const void* engine = nullptr;  // identity of the engine served
    PlugList<std::function<void(float)>>* frameHooks = nullptr;
    const KeySet* keys = nullptr;  // held down this frame
    // The engine's race system, bound with the career to the engine; none without races.
    std::function<RaceSystem*()> races;
    std::function<QuickRaceMode()> mode;
    std::function<void(QuickRaceMode)> setMode;
    std::function<void()> toggleMode;
    std::shared_ptr<Car>* car = nullptr;  // the engine's player car
    std::function<MultiplayerHost()> multiplayer;
    // Displays for a split race of that many players.
    std::function<int(int players)> displaysFor;
    // Runs a task at the next turn of the main loop, never inside the caller.
    std::function<void(std::function<void()>)> post;
    // What the car select screen's preview uses of the engine.
    CarPreviewHost preview;
};

class QuickRaceFlow {
public:
    using Mode = QuickRaceMode;
    using Host = QuickRaceHost;

    // What starts the quick race of a player who chose no car.
    static constexpr const char* kDefaultCar = "M3GTRCAREERSTART";
    // The kinds quick play draws from, in order.
    static constexpr const char* kQuickPlayKinds[] = {"circuit", "sprint", "speedtrap", "knockout", "drag"};

    // The flow of the process, created on first use.
    static QuickRaceFlow& shared();

    QuickRaceFlow();
    ~QuickRaceFlow();
    QuickRaceFlow(const QuickRaceFlow&) = delete;
    QuickRaceFlow& operator=(const QuickRaceFlow&) = delete;

    // Binds the flow to a front end and its engine; the frame hook goes in once per engine.
    void attach(const std::shared_ptr<FEUI>& ui, Host host);
    // Enters from the game's main menu: one player, nobody joined, every pad on the menus.
    void open(const std::shared_ptr<FEUI>& ui, Host host);
    // Enters at the join screen for `eventID` with 2 … 4 players; the main menu when the event is
    // unknown or there are no races.
    void launchSplit(const std::string& eventID, int players, const std::shared_ptr<FEUI>& ui, Host host);
    // The quick-race menu on its one-player option; back, as on every "MainMenu_Sub" carousel, goes
    // to the game's main menu.
    void showMainMenu();
    // The race-mode menu; back goes to the game's main menu as well.
    void showModeSelect();
    // A race at once on a random unlocked track with the stored car.
    void quickPlay();
    // Makes a quick-race screen the only and current one; nothing for none.
    void present(std::shared_ptr<QRScreen> screen);
    // An event has been chosen on the track select screen.
    void afterTrackSelect();
    // The car select screen of one player.
    void showCarSelect(int player);
    // The last player has chosen: the stored event of the mode, or the track select without one.
    void startRace();
    // Builds the players' cars and starts the race on `event`.
    void start(const RaceEvent& event);
    // The race has ended, whatever its outcome.
    void afterRace();
    // The top screen leaves, then `then` runs while the flow is still there; at once on an empty stack.
    void leaveThen(std::function<void(QuickRaceFlow&)> then);
    // Every joined pad loses its player light and colour.
    void releasePads();
    // Every frame: reads every device's menu buttons and hands them to the current screen.
    void step(float dt);
    // Steps 3 on of a frame, on buttons already read.
    void route(float dt, std::vector<DeviceButtons> buttons);

    // Where the front end is: "menu · MainMenu_Sub · QRTrackSelect", its state, its stack bottom
    // first joined by ">", and the type of the current screen or "-".
    std::string where() const;

    // The front end; none when absent or gone.
    std::shared_ptr<FEUI> frontEnd() const { return ui.lock(); }
    bool hooked() const;

    // The kinds of the race-mode menu, in order: knockout only for one player; never challenge.
    static std::vector<std::string> offeredKinds(int players);
    // The race-mode menu's initial option: `mode`'s place among the offered kinds, an unknown mode
    // counting as circuit; 0 when it is not offered.
    static int initialKind(const std::string& mode, int players);
    // The kind whose stored event a race starts on: `mode`, or circuit when it names no kind.
    static std::string raceKey(const std::string& mode);
    // The players of a split start: the count asked for, within 2 … 4.
    static int splitPlayers(int requested);
    // The event a race starts on: the stored one of the mode's kind, run the other way round when
    // `reverse` asks for it and the event has a twin; none when the stored id is missing or unknown.
    static const RaceEvent* storedEvent(const QRSettings& settings, const RaceDatabase& db);
    // The car of each of `n` players: their choice, else the default car.
    static std::vector<std::string> raceCars(const std::vector<std::string>& chosen, int n);
    // The race's settings: the split opponents in place of the opponents with more than one player.
    static QRSettings raceSettings(const QRSettings& settings, int players);
    // "Carrera rápida: ID (kind) · N jugador(es) · D pantalla(s) · coches A, B".
    static std::string startLine(const RaceEvent& event, int entries, int displays,
                                 const std::vector<std::string>& chosen);
    // The name a player races under.
    static std::string playerName(int index, int players, const std::string& singleName, bool spanish);
    // Whether a device is the same keyboard or pad as another.
    static bool sameDevice(const PlayerDevice& a, const PlayerDevice& b);

    std::weak_ptr<FEUI> ui;
    QRSettings settings;
    int players = 1;
    std::vector<std::shared_ptr<PlayerDevice>> joined;
    std::vector<std::string> chosen;
    std::shared_ptr<QRScreen> screen;
    std::shared_ptr<Car> savedCar;
    Mode savedMode = Mode::fly;
    bool testMode = false;  // races drive themselves and the flow stays where a race leaves it
    std::optional<int> targetPlayers;
    Host host;

private:
    // A callback holding the flow without owning it.
    std::function<void()> weakly(std::function<void(QuickRaceFlow&)> f);
    RaceSystem* raceSystem();
    std::vector<DeviceButtons> pollDevices();

    PlugList<std::function<void(float)>>::Slot hook_;
    const void* hookedEngine_ = nullptr;
    std::shared_ptr<QuickRaceFlow*> self_;
};

}  // namespace sorvanne

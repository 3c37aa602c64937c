/*
 * Leads the player through the quick-race menus, into the race and back. open and launchSplit
 * attach the front end and the engine, after which the screens work on shared choices: the
 * settings, the player count, the joined devices and the chosen cars. present swaps the running
 * screen; start stores the choices, builds an entry for each player and hands them to
 * MultiplayerRace, whose end leads to afterRace. Every frame step reads the devices and route
 * passes their buttons to the screen on show. Stored callbacks hold the flow weakly.
 */
#include "quickrace/QuickRaceFlow.h"

#include "career/Career.h"
#include "core/SettingsFile.h"
#include "core/Warn.h"
#include "frontend/FEAssets.h"
#include "frontend/FERuntime.h"
#include "frontend/FEUI.h"
#include "input/Controllers.h"
#include "input/PlayerDevices.h"
#include "quickrace/MultiplayerRace.h"
#include "quickrace/QRCarSelect.h"
#include "quickrace/QRJoinScreen.h"
#include "quickrace/QRTrackOptions.h"
#include "quickrace/QRTrackSelect.h"
#include "quickrace/QuickRaceData.h"
#include "race/RaceData.h"
#include "race/RaceSystem.h"
#include "split/SplitScreen.h"
#include "vehicle/Car.h"

#include <algorithm>
#include <cstdlib>
#include <cxxabi.h>
#include <nlohmann/json.hpp>
#include <random>
#include <typeinfo>
#include <variant>

namespace sorvanne {
namespace {

constexpr const char* kMenuPackage = "MainMenu_Sub";
constexpr uint32_t kMainTitle = 0xCDF0CC03;
// Objects of the main menu's package that showMainMenu labels with the title as well.
constexpr uint32_t kMainTitleObjects[] = {0x03C458C1, 0xB5C74226};
constexpr uint32_t kModeTitleOne = 0x1F203817, kModeTitleSplit = 0x43C825ED;
constexpr const char* kButtonPrefix = "qr.";

// The race-mode menu's icon and name of each kind.
struct KindIcon {
    RaceEvent::Kind kind;
    uint32_t tex, name;
};
// Every kind offeredKinds returns needs a row here, because showModeSelect uses the icon it looks
// up without testing for null.
constexpr KindIcon kKindIcons[] = {
    {RaceEvent::Kind::sprint, 0x2521E5EB, 0xB94FD70E},    {RaceEvent::Kind::circuit, 0xE9638D3E, 0x034FA2C1},
    {RaceEvent::Kind::knockout, 0x3A015595, 0x4930F5FC},  {RaceEvent::Kind::drag, 0xAAAB31E9, 0x6F547E4C},
    {RaceEvent::Kind::speedtrap, 0x66C9A7B6, 0xEE1EDC76}, {RaceEvent::Kind::tollbooth, 0x1A091045, 0xA15E4505},
    {RaceEvent::Kind::challenge, 0x2A49B5E2, 0x25BBD4C3}};

const KindIcon* iconOf(std::string_view kind) {
    for (const KindIcon& icon : kKindIcons)
        if (RaceEvent::kindName(icon.kind) == kind) return &icon;
    return nullptr;
}

}  // namespace

QuickRaceFlow& QuickRaceFlow::shared() {
    // Never destroyed: callbacks of a front end may still look for it while the program ends.
    static QuickRaceFlow* flow = new QuickRaceFlow;
    return *flow;
}

// self_ owns a pointer to the flow, not the flow itself. Callbacks keep weak copies of it, which
// expire when the flow is destroyed.
QuickRaceFlow::QuickRaceFlow() : settings(QuickRaceData::loadSettings()), self_(std::make_shared<QuickRaceFlow*>(this)) {}

QuickRaceFlow::~QuickRaceFlow() = default;

bool QuickRaceFlow::hooked() const { return bool(hook_); }

// Wraps a step for a callback that may run much later: it does nothing once the flow is gone, and
// it receives the flow as an argument so that it need not capture this.
std::function<void()> QuickRaceFlow::weakly(std::function<void(QuickRaceFlow&)> f) {
    std::weak_ptr<QuickRaceFlow*> weak = self_;
    return [weak, f = std::move(f)] {
        if (const auto flow = weak.lock()) f(**flow);
    };
}

// Hands the next step to the top screen's leave, or runs it at once when there is no front end or
// no screen to leave.
void QuickRaceFlow::leaveThen(std::function<void(QuickRaceFlow&)> then) {
    const std::shared_ptr<FEUI> front = ui.lock();
    if (!front || front->screens.empty()) {
        then(*this);
        return;
    }
    front->screens.back()->leave(weakly(std::move(then)));
}

RaceSystem* QuickRaceFlow::raceSystem() { return host.races ? host.races() : nullptr; }

void QuickRaceFlow::attach(const std::shared_ptr<FEUI>& front, Host engineHost) {
    ui = front;
    host = std::move(engineHost);
    // Has to come before the hook is added below: dropping the old hook is what lets the next test
    // add one for the new engine. Attaching again with the same engine keeps the hook, the saved
    // car and the screen.
    if (hookedEngine_ != host.engine) {
        // Another engine: nothing of the last one's may come back into this one.
        savedCar.reset();
        screen.reset();
        hook_.reset();
    }
    if (!hook_ && host.frameHooks) {
        std::weak_ptr<QuickRaceFlow*> weak = self_;
        hook_ = host.frameHooks->add([weak](float dt) {
            if (const auto flow = weak.lock()) (*flow)->step(dt);
        });
        hookedEngine_ = host.engine;
    }
    // Binds the race system and, with it, the career to this engine.
    raceSystem();
}

// Starts over as a single player with no devices joined and no cars chosen. The settings stay, so
// the menus still open on the last choices.
void QuickRaceFlow::open(const std::shared_ptr<FEUI>& front, Host engineHost) {
    attach(front, std::move(engineHost));
    players = 1;
    joined.clear();
    chosen.clear();
    targetPlayers.reset();
    MenuOwners::allowed.reset();
    showMainMenu();
}

// A request for 1 becomes 2, and one above the join screen's limit becomes that limit.
int QuickRaceFlow::splitPlayers(int requested) { return std::clamp(requested, 2, QRJoinScreen::kMaxPlayers); }

// Goes straight to the join screen for one named event, skipping the mode and track menus. An
// event the database lacks leads to the main menu instead.
void QuickRaceFlow::launchSplit(const std::string& eventID, int count, const std::shared_ptr<FEUI>& front,
                                Host engineHost) {
    attach(front, std::move(engineHost));
    RaceSystem* races = raceSystem();
    const RaceEvent* event = races && races->db ? races->db->event(eventID) : nullptr;
    if (!event) {
        // Passes the stored host because engineHost was moved from in the attach above.
        open(front, host);
        return;
    }
    // The mode and its event are set together, since storedEvent looks the event up under the
    // current mode.
    settings.mode = std::string(RaceEvent::kindName(event->kind));
    settings.eventByMode[settings.mode] = event->id;
    players = splitPlayers(count);
    targetPlayers = players;
    joined.clear();
    chosen.clear();
    // toggleMode only flips, so it is called just when driving; otherwise it would switch into the
    // drive mode.
    if (host.mode && host.toggleMode && host.mode() == Mode::drive) host.toggleMode();
    present(QRJoinScreen::make(*this));
}

void QuickRaceFlow::showMainMenu() {
    const std::shared_ptr<FEUI> front = ui.lock();
    if (!front) return;
    // Dropped before the icon menu goes up, so route has no quick-race screen to feed while the
    // menu is shown.
    screen.reset();
    front->state = FEUI::State::menu;
    front->screens.clear();
    if (host.mode && host.toggleMode && host.mode() == Mode::drive) host.toggleMode();
    // Makes the action of a menu entry for a given player count. The count is set before the menu
    // leaves, so showModeSelect already offers the kinds that suit it. The 2 only means split
    // screen: start counts the joined devices.
    const auto modeSelect = [](int count) {
        return [count](QuickRaceFlow& flow) {
            flow.players = count;
            flow.leaveThen([](QuickRaceFlow& f) { f.showModeSelect(); });
        };
    };
    const auto menu = front->iconMenu(
        kMenuPackage, kMainTitle,
        {{0xE6313967, 0xB5E8F82F,
          weakly([](QuickRaceFlow& flow) { flow.leaveThen([](QuickRaceFlow& f) { f.quickPlay(); }); })},
         {0x2A49B5E2, 0x25BBD4C3, weakly(modeSelect(1))},
         {0xF365B5F5, 0x841D518A, weakly(modeSelect(2))}},
        1);
    if (!menu) return;
    for (const uint32_t name : kMainTitleObjects) FEUI::setLabelDeep(menu->pkg->find(name), kMainTitle);
}

// The order is the menu's order, and initialKind returns a place in it. Without knockout the later
// kinds move up: tollbooth is 5 for one player and 4 in split screen. Challenges are not offered.
std::vector<std::string> QuickRaceFlow::offeredKinds(int players) {
    std::vector<std::string> kinds = {"circuit", "sprint", "drag"};
    if (players <= 1) kinds.push_back("knockout");
    kinds.push_back("speedtrap");
    kinds.push_back("tollbooth");
    return kinds;
}

// A stored kind that this player count does not offer falls back to the first entry: "knockout"
// with two players gives 0, the circuit.
int QuickRaceFlow::initialKind(const std::string& mode, int players) {
    const std::vector<std::string> kinds = offeredKinds(players);
    const auto at = std::find(kinds.begin(), kinds.end(), raceKey(mode));
    return at == kinds.end() ? 0 : int(at - kinds.begin());
}

// An unknown mode is read as "circuit", so a damaged or empty setting still finds a menu entry and
// an event slot.
std::string QuickRaceFlow::raceKey(const std::string& mode) {
    return RaceEvent::kindNamed(mode) ? mode : "circuit";
}

void QuickRaceFlow::showModeSelect() {
    const std::shared_ptr<FEUI> front = ui.lock();
    if (!front) return;
    screen.reset();
    front->state = FEUI::State::menu;
    front->screens.clear();
    std::vector<FEUI::MenuOption> options;
    for (const std::string& kind : offeredKinds(players)) {
        const KindIcon* icon = iconOf(kind);
        // The kind is stored before the menu leaves, so it is already in the settings when the
        // track list is made.
        options.push_back({icon->tex, icon->name, weakly([kind](QuickRaceFlow& flow) {
                               flow.settings.mode = kind;
                               flow.leaveThen([](QuickRaceFlow& f) { f.present(QRTrackSelect::make(f)); });
                           })});
    }
    front->iconMenu(kMenuPackage, players < 2 ? kModeTitleOne : kModeTitleSplit, std::move(options),
                    initialKind(settings.mode, players));
}

void QuickRaceFlow::quickPlay() {
    if (!ui.lock()) return;
    RaceSystem* races = raceSystem();
    if (!races || !races->db) return;
    players = 1;
    joined.clear();
    // Gathers the unlocked events of the quick-play kinds; 3 names no single area and so means all
    // of them. The kind names must be known ones, as the lookup result is dereferenced directly.
    std::vector<RaceEvent> pool;
    for (const char* name : kQuickPlayKinds)
        for (const QRTrack& track : QuickRaceData::tracks(*races->db, *RaceEvent::kindNamed(name), 3,
                                                          &Career::shared().save))
            if (!track.locked) pool.push_back(track.event);
    if (pool.empty()) {
        showMainMenu();
        return;
    }
    static std::mt19937 random{std::random_device{}()};
    // Each open event is equally likely, so a kind with more open events comes up more often.
    const RaceEvent event = pool[std::uniform_int_distribution<size_t>(0, pool.size() - 1)(random)];
    chosen = {settings.cars.empty() ? std::string(kDefaultCar) : settings.cars.front()};
    start(event);
}

// A null screen changes nothing, so when a make function fails the current screen stays up.
void QuickRaceFlow::present(std::shared_ptr<QRScreen> next) {
    const std::shared_ptr<FEUI> front = ui.lock();
    if (!front || !next) return;
    screen = std::move(next);
    front->state = FEUI::State::menu;
    // Removes every other screen but keeps the new one's if it is already on the stack; the next
    // line adds it only when it was not.
    std::erase_if(front->screens, [this](const auto& s) { return s != screen->fe; });
    if (front->screens.empty()) front->screens.push_back(screen->fe);
}

// A single player always gets the options screen, and so does a mode that names no known kind.
void QuickRaceFlow::afterTrackSelect() {
    const std::optional<RaceEvent::Kind> kind = RaceEvent::kindNamed(settings.mode);
    const bool noOptions = kind && (*kind == RaceEvent::Kind::drag || *kind == RaceEvent::Kind::sprint ||
                                    *kind == RaceEvent::Kind::speedtrap);
    // Split-screen drag, sprint and speed trap have no options screen.
    if (players > 1 && noOptions)
        present(QRJoinScreen::make(*this));
    else
        present(QRTrackOptions::make(*this));
}

void QuickRaceFlow::showCarSelect(int player) {
    const std::shared_ptr<FEUI> front = ui.lock();
    // Only the first visit records the car and mode, so choosing for a second player or coming
    // back does not overwrite them. start puts them back and clears the saved car for the next
    // time.
    if (!savedCar && front) {
        if (host.car) savedCar = *host.car;
        if (host.mode) savedMode = host.mode();
    }
    present(QRCarSelect::make(*this, player));
}

// Without a stored event that the database knows, the player is sent to choose one.
void QuickRaceFlow::startRace() {
    if (!ui.lock()) return;
    RaceSystem* races = raceSystem();
    if (!races || !races->db) return;
    if (const RaceEvent* event = storedEvent(settings, *races->db))
        start(*event);
    else
        present(QRTrackSelect::make(*this));
}

// Reports unknown stored ids first, then looks up the current mode's event. With reverse set its
// twin is preferred, and the forward event is used when there is none. Null means nothing usable
// is stored; otherwise the pointer belongs to the database.
const RaceEvent* QuickRaceFlow::storedEvent(const QRSettings& settings, const RaceDatabase& db) {
    QuickRaceData::tellStoredEvents(settings, db);
    const auto stored = settings.eventByMode.find(raceKey(settings.mode));
    const RaceEvent* event = stored == settings.eventByMode.end() ? nullptr : db.event(stored->second);
    if (event && settings.reverse)
        if (const RaceEvent* twin = QuickRaceData::reversed(*event, db)) return twin;
    return event;
}

// Always gives n cars: {"A3"} for two players becomes "A3" and the default car, while choices
// beyond n are dropped.
std::vector<std::string> QuickRaceFlow::raceCars(const std::vector<std::string>& chosen, int n) {
    std::vector<std::string> cars;
    for (int i = 0; i < n; ++i) cars.push_back(size_t(i) < chosen.size() ? chosen[size_t(i)] : kDefaultCar);
    return cars;
}

// Works on a copy, so the split-screen opponent count never reaches the stored single-player
// setting.
QRSettings QuickRaceFlow::raceSettings(const QRSettings& settings, int players) {
    QRSettings race = settings;
    if (players > 1) race.opponents = settings.splitOpponents;
    return race;
}

// Lists no more cars than there are entries: two chosen cars with one entry show only the first.
std::string QuickRaceFlow::startLine(const RaceEvent& event, int entries, int displays,
                                     const std::vector<std::string>& chosen) {
    std::string cars;
    for (size_t i = 0; i < chosen.size() && int(i) < entries; ++i) cars += (i ? ", " : "") + chosen[i];
    return "Carrera rápida: " + event.eventId + " (" + std::string(RaceEvent::kindName(event.kind)) + ") · " +
           std::to_string(entries) + " jugador(es) · " + std::to_string(displays) + " pantalla(s) · coches " + cars;
}

// Numbers start at 1 for the reader: index 0 in split screen is "PLAYER 1", or "JUGADOR 1" in
// Spanish.
std::string QuickRaceFlow::playerName(int index, int players, const std::string& singleName, bool spanish) {
    if (players < 2) return singleName;
    return (spanish ? "JUGADOR " : "PLAYER ") + std::to_string(index + 1);
}

void QuickRaceFlow::start(const RaceEvent& event) {
    const std::shared_ptr<FEUI> front = ui.lock();
    if (!front) return;
    // Stored before the steps that can fail, so the choices are kept even when no race starts.
    settings.cars = chosen;
    SettingsFile::update("quickRace", settings.encode());
    // The car and mode from before car selection return before the race is made.
    if (savedCar && host.car) *host.car = savedCar;
    if (host.setMode) host.setMode(savedMode);
    savedCar.reset();
    QRCarPreview::shared().reset();

    // In split screen the joined devices decide how many race, not the count picked in the menu.
    const int n = players < 2 ? 1 : int(joined.size());
    const std::vector<std::string> cars = raceCars(chosen, n);
    const MultiplayerHost mp = host.multiplayer ? host.multiplayer() : MultiplayerHost{};
    RaceSystem* races = raceSystem();
    const bool spanish = !front->assets || front->assets->language() == "spanish";
    std::vector<MPEntry> entries;
    for (int i = 0; i < n; ++i) {
        // Paints repeat after four players, so the fifth gets the first one's again.
        std::shared_ptr<Car> car = MultiplayerRace::makeCar(mp, cars[size_t(i)], MultiplayerRace::stockPaints[i % 4]);
        // A player whose car cannot be made is left out. The others keep their index, so the third
        // player is still called number 3.
        if (!car) continue;
        const std::shared_ptr<PlayerDevice> device =
            players < 2 ? PlayerDeviceList::shared().keyboard : joined[size_t(i)];
        entries.push_back({device, std::move(car), playerName(i, players, races ? races->playerName : "TÚ", spanish)});
    }
    if (entries.empty()) {
        showMainMenu();
        return;
    }
    screen.reset();
    // Counts the entries really made, so displays are asked for only as many players as will race.
    const int count = int(entries.size());
    const int displays = players >= 2 && host.displaysFor ? host.displaysFor(count) : 1;
    report(startLine(event, count, displays, chosen));

    std::weak_ptr<QuickRaceFlow*> weak = self_;
    // Copied because the callback may run after attach has replaced the host. The callback posts
    // afterRace instead of calling it from within the race's own end.
    const auto post = host.post;
    const auto race = MultiplayerRace::start(mp, event, entries, raceSettings(settings, players), displays, testMode,
                                             [weak, post](const RaceOutcome&) {
                                                 if (!post) return;
                                                 post([weak] {
                                                     if (const auto flow = weak.lock()) (*flow)->afterRace();
                                                 });
                                             });
    // No race came of it and the quick-race screen is already gone, so the main menu fills its
    // place.
    if (!race) showMainMenu();
}

void QuickRaceFlow::releasePads() {
    // Only game-controller pads carry a player light; the others ignore it.
    for (const auto& device : joined)
        if (device) device->setPlayer(std::nullopt, std::nullopt);
}

void QuickRaceFlow::afterRace() {
    MenuOwners::allowed.reset();
    releasePads();
    // The menu owners and pad lights are released in a test run too; only the return to the menu
    // is skipped.
    if (testMode) return;
    const std::shared_ptr<FEUI> front = ui.lock();
    // Takes the front end back only from the game or a modal; if it has already moved on to
    // something else, that stays.
    if (front && (front->state == FEUI::State::game || front->state == FEUI::State::modal)) showMainMenu();
}

std::string QuickRaceFlow::where() const {
    const std::shared_ptr<FEUI> front = ui.lock();
    if (!front) return "-";
    // Indexed by the number of FEUI::State, so the order must follow that enum's.
    static constexpr const char* kStates[] = {"splash", "menu", "game", "pause", "modal", "garage"};
    std::string line = std::string(kStates[int(front->state)]) + " · ";
    // Bottom screen first: two packages A and B read "A>B".
    for (size_t i = 0; i < front->screens.size(); ++i) line += (i ? ">" : "") + front->screens[i]->pkg->name;
    std::string type = "-";
    if (screen) {
        // The screen's own class name, without its namespace.
        int status = 0;
        // Through a reference to a polymorphic object typeid gives the class of the actual screen,
        // not QRScreen.
        const auto& shown = *screen;
        char* name = abi::__cxa_demangle(typeid(shown).name(), nullptr, nullptr, &status);
        if (name && status == 0) {
            type = name;
            // "sorvanne::QRTrackSelect" has its last "::" at 8, so the text from 10 on is kept. A
            // name without one is kept whole.
            type = type.substr(type.rfind("::") == std::string::npos ? 0 : type.rfind("::") + 2);
        }
        // __cxa_demangle allocates the text with malloc, so it is freed here; on failure it is
        // null, which free accepts.
        std::free(name);
    }
    return line + " · " + type;
}

// Pads are the same when both point to one pad object. Any other source is compared by its kind
// alone, so two keyboard devices count as the same. The index test comes first because it makes
// both get calls valid.
bool QuickRaceFlow::sameDevice(const PlayerDevice& a, const PlayerDevice& b) {
    if (a.source.index() != b.source.index()) return false;
    if (const auto pad = std::get_if<std::shared_ptr<Controllers::Pad>>(&a.source))
        return *pad == std::get<std::shared_ptr<Controllers::Pad>>(b.source);
    if (const auto pad = std::get_if<std::shared_ptr<HIDPads::Pad>>(&a.source))
        return *pad == std::get<std::shared_ptr<HIDPads::Pad>>(b.source);
    return true;
}

std::vector<DeviceButtons> QuickRaceFlow::pollDevices() {
    std::vector<DeviceButtons> out;
    // Stands in for the pressed keys when the host gives none, so the keyboard is still polled and
    // its state stays up to date.
    static const KeySet none;
    for (const auto& device : PlayerDeviceList::shared().all()) {
        MenuButtons buttons;
        if (const auto pad = std::get_if<std::shared_ptr<Controllers::Pad>>(&device->source))
            buttons = Controllers::shared().menuButtons(**pad, kButtonPrefix);
        else if (const auto hid = std::get_if<std::shared_ptr<HIDPads::Pad>>(&device->source))
            buttons = HIDPads::menuButtons(**hid, kButtonPrefix);
        else
            buttons = device->menuKeyboard.poll(host.keys ? *host.keys : none);
        out.emplace_back(device, buttons);
    }
    return out;
}

void QuickRaceFlow::step(float dt) {
    if (!ui.lock()) return;
    // Read every frame, shown or not, so a press is seen once when it goes down.
    route(dt, pollDevices());
}

void QuickRaceFlow::route(float dt, std::vector<DeviceButtons> buttons) {
    // Escape is both back and start, and these screens take start before back: when one device
    // gives both, they go back (the player's Escape never starts a race), while a pad's START alone
    // still starts.
    for (auto& [device, pressed] : buttons)
        if (pressed.back) pressed.start = false;
    const std::shared_ptr<FEUI> front = ui.lock();
    // The screen may present the next one while it runs: this one lives until it has returned.
    const std::shared_ptr<QRScreen> current = screen;
    // Buttons reach a screen only while it is on top of a menu and not leaving. Presses at other
    // times are dropped, not saved for the next screen.
    if (!front || !current || front->state != FEUI::State::menu || front->screens.empty() ||
        front->screens.back() != current->fe || current->fe->leaving)
        return;
    current->update(dt);
    // A per-device screen is called each frame with every device's buttons, even when none is
    // pressed, and sorts out the players itself.
    if (current->perDevice()) {
        current->handle(buttons);
        return;
    }
    const std::shared_ptr<PlayerDevice> owner = current->owner();
    MenuButtons merged;
    // Without an owner all devices drive the screen together; with one, only that player's device
    // does.
    for (const auto& [device, pressed] : buttons)
        if (!owner || (device && sameDevice(*device, *owner))) merged.merge(pressed);
    // Quiet frames end here, so a shared screen's handle always has something to act on.
    if (merged != MenuButtons{}) current->handle(merged);
}

}  // namespace sorvanne

// The quick race's hook-up: the engine's race system, career, car, mode, keys and frame hooks as
// the quick-race flow uses them, and the flow entered from the front end's main menu or from the
// command line.
#include "engine/Engine.h"

#include "career/Career.h"
#include "core/Collision.h"
#include "core/Config.h"
#include "frontend/FEUI.h"
#include "quickrace/MultiplayerRace.h"
#include "quickrace/MultiplayerSettings.h"
#include "quickrace/QRCarPreview.h"
#include "quickrace/QuickRaceFlow.h"
#include "race/QuickRace.h"
#include "race/RaceSystem.h"
#include "split/MultiDisplay.h"

namespace sorvanne {

void Engine::detachQuickRace() { QRCarPreview::shared().detach(&car); }

QuickRaceHost Engine::quickRaceHost() {
    QuickRaceHost host;
    host.engine = this;
    host.frameHooks = &frameHooks;
    host.keys = &keys;
    host.races = [this]() -> RaceSystem* {
        if (!races) attachRaces();
        if (races && Career::shared().engine() != this) attachCareer();
        return races.get();
    };
    host.mode = [this] { return mode == Mode::drive ? QuickRaceMode::drive : QuickRaceMode::fly; };
    host.setMode = [this](QuickRaceMode m) { mode = m == QuickRaceMode::drive ? Mode::drive : Mode::fly; };
    host.toggleMode = [this] { toggleMode(); };
    host.car = &car;
    host.multiplayer = [this] { return multiplayerHost(); };
    // The windowed game's screens; a windowless run has no window system up, hence one display.
    MultiplayerSettings& multiplayer = MultiplayerSettings::shared(arguments);
    if (!multiplayer.screens) multiplayer.screens = [] { return MultiDisplay::shared().screenCount(); };
    host.displaysFor = [&multiplayer](int players) { return multiplayer.displaysFor(players); };
    host.post = [this](std::function<void()> task) { defer(0, std::move(task)); };
    host.preview.car = &car;
    host.preview.data = data.get();
    host.preview.ground = collision.get();
    host.preview.makeCar = [this](const std::string& id) {
        return MultiplayerRace::makeCar(multiplayerHost(), id, Config::playerPaint);
    };
    host.preview.camPos = &camPos;
    host.preview.yaw = &yaw;
    host.preview.pitch = &pitch;
    return host;
}

void Engine::openQuickRace() {
    if (ui) QuickRaceFlow::shared().open(ui, quickRaceHost());
}

void Engine::startQuickRace(const std::string& eventID) {
    const std::optional<int> players = MultiplayerSettings::shared(arguments).launchPlayers;
    if (ui && players && *players >= 2)
        QuickRaceFlow::shared().launchSplit(eventID, *players, ui, quickRaceHost());
    else
        QuickRace::start(eventID, races.get());
}

}  // namespace sorvanne

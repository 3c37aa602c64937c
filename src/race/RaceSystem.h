#pragma once

// The race service bound to one engine: the race database and the barrier world, stepped by its
// engine every frame, offering the free-roam races at their engage markers. Frame thread only.

#include "core/SplitMix.h"
#include "input/DriverInput.h"
#include "input/KeySet.h"
#include "race/RaceData.h"
#include "race/RaceGrid.h"
#include "race/RaceScript.h"
#include "race/RaceSession.h"
#include "race/RaceWorld.h"
#include "render/Renderer.h"

#include <functional>
#include <glm/vec3.hpp>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sorvanne {

class AIWorld;
class CrashWorld;
class GameData;
class PhysicsGround;
class RoadNet;

class RaceSystem {
public:
    // What the race system uses of its engine; the engine's race hook-up fills it in.
    struct Host {
        const void* engine = nullptr;  // identity of the engine served
        const GameData* data = nullptr;
        RaceWorld::Scene scene;
        std::function<std::optional<glm::vec3>()> drivenCar;  // the player's car while driving, else none
        const KeySet* keys = nullptr;
        RoadNet* roads = nullptr;  // the AI world's road graph; none without an AI world
        std::function<AIWorld*()> ai;  // the engine's AI world; none without one
        PhysicsGround* ground = nullptr;  // the world cars are placed on and driven over
        // Makes sure the engine has the player's car and drives it; null when there is none.
        std::function<std::shared_ptr<Car>()> playerCar;
        PlugList<DriverFilter>* driverFilters = nullptr;  // the player's controls pass through these
        PlugList<std::vector<SceneCar>>* extraCars = nullptr;  // cars the engine draws besides the player's
        std::function<void(float)> fadeTo;  // sets the screen fade's target opacity
        RaceCars::Source cars;              // opponents' cars from the data folder
        // Whether an accepted offer may start now; none: always. Accept is also the menus' key.
        std::function<bool()> startsAllowed;
        std::function<CrashWorld*()> crash;  // the AI world's crash physics; none without
        // The mission script an event id owns, calling back through the actions; none when the
        // data folder has no script library or no handler of that owner. Unset: no race has one.
        std::function<std::unique_ptr<RaceScript>(const std::string& owner, RaceScriptActions actions)> makeScript;
        std::function<std::string(int64_t n)> storyMessage;  // the text of story message n
        std::function<std::string()> language;  // the front end's language; unset: Spanish
        RaceGrid::FEString feString;            // the front end's string of a key; unset: none
        std::function<void()> jumpToCarLot;     // the prologue's arrest that sends the player to the car lot
        // The main player's HUD while the split screen has set no playerHUDs; none without a front end.
        std::function<RaceHUD*()> hud;
        // The front end's modal screens go before a race starts; unset without a front end.
        std::function<void()> dismissScreens;
        // The results table, whose leaving runs the continuation; false without a front end.
        std::function<bool(const RaceResults&, std::function<void()>)> showResults;
        // The movies of a career race, set by the movie service: before it starts, and after a win
        // with the step that hands the outcome on. Unset: no movies.
        std::function<void(const RaceEvent&)> introMovies;
        std::function<void(const RaceEvent&, std::function<void()>)> outroMovies;
    };

    // What one free-roam step decided.
    struct Offer {
        const RaceEvent* prompt = nullptr;    // entered this event's zone: show its prompt
        const RaceEvent* accepted = nullptr;  // accept went down inside its zone: start it
    };

    // Heights within this of an engage marker see its offer.
    static constexpr float kEngageHeight = 15.0f;

    // The race system of this engine, created on first use: loads races.json, becomes shared()
    // in place of another engine's and prints the "Carreras: " count line.
    // None when the races cannot be read (the loader has said why).
    static std::shared_ptr<RaceSystem> attach(const Host& host);
    // The engine is going away: a race running on it is abandoned and its race system stops
    // being shared().
    static void detach(const void* engine);
    static std::shared_ptr<RaceSystem>& shared();

    RaceSystem(Host host, std::shared_ptr<const RaceDatabase> db);
    // A race still running is abandoned, so the world it changed is put back.
    ~RaceSystem();
    RaceSystem(const RaceSystem&) = delete;
    RaceSystem& operator=(const RaceSystem&) = delete;

    // The free-roam offers: the events that have an engage point, in order. An engage point
    // without x, y and z is refused with a "Carreras: " line.
    void setWorldEvents(const std::vector<RaceEvent>& events);
    // One free-roam step with the car at `car` and accept held or not: a prompt once per entry
    // into a zone, a start only on the frame accept goes down.
    Offer offer(glm::vec3 car, bool accept);
    // Return, keypad Enter or any pad's A.
    bool acceptHeld() const;
    // The free-roam prompt of an event: "<eventId> · <kind> — Intro / ✕".
    static std::string promptText(const RaceEvent& event);
    // Starts a race after abandoning a running one; none when it cannot be set up. `onEnd` is
    // called once with the outcome after the race system has let go of the session.
    std::shared_ptr<RaceSession> start(const RaceEvent& event, RaceContext context, std::optional<int> opponents,
                                       QuickRaceOptions options, std::function<void(const RaceOutcome&)> onEnd);
    // An opponent's car: its preset, its car type or a fallback of the event's bin, with
    // `passedOver` as RaceCars::opponentCar sets it. None when the engine offers no car source.
    std::shared_ptr<Car> opponentCar(const RaceOpponent& opponent, const RaceEvent& event,
                                     std::string* passedOver = nullptr);
    glm::vec3 randomPaint() { return RaceCars::randomPaint(rng); }
    void update(float dt);

    Host host;
    std::shared_ptr<const RaceDatabase> db;
    RaceWorld world;
    std::vector<RaceEvent> worldEvents;
    std::optional<std::string> promptEvent;  // id of the event whose prompt shows
    bool prevAccept = false;
    std::shared_ptr<RaceSession> session;  // the running race
    // One HUD per local human by human index, set by the split screen.
    std::optional<std::vector<std::shared_ptr<RaceHUD>>> playerHUDs;
    std::string playerName = "TÚ";
    int quickRaceDifficulty = 1;  // opponents' skill step 0 … 2 in quick races
    std::function<void(const std::string&)> log;  // standard output
    // The career above, filled by its hook-up: its free-roam tick, every frame while no race runs
    // and the player drives; and each career race's outcome, after the race system's own end
    // handling and the starter's.
    std::function<void(float dt)> careerFreeRoam;
    std::function<void(const RaceOutcome&)> careerOutcome;
    SplitMix rng{0x54512005};  // opponents' cars and paints
};

}  // namespace sorvanne

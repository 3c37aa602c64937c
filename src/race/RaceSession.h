#pragma once

// One race from its set-up to the hand-over of its outcome: the course, the grid, the phases from
// countdown to results, the rules and the HUD feed of every frame, and the world put back as it
// was found. Created by the race system, stepped by its frame hook. Frame thread only.

#include "ai/AIConfig.h"
#include "input/DriverInput.h"
#include "race/RaceCourse.h"
#include "race/RaceDriver.h"
#include "race/RaceHUDFeed.h"
#include "race/RaceOverrides.h"
#include "race/RaceRacer.h"
#include "race/RaceRoute.h"
#include "race/RaceScript.h"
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
class PhysicsGround;
class PoliceManager;
class RaceSystem;
class RoadNet;

// The starter's overrides; an unset field keeps the event's own value.
struct QuickRaceOptions {
    struct Human {
        std::shared_ptr<Car> car;  // already built
        std::string name;
    };

    std::optional<int> laps;  // lap races only
    std::optional<float> traffic;  // density 0 … 1
    std::optional<bool> police;
    std::optional<bool> catchUp;  // for every opponent
    std::vector<Human> humans;    // extra split-screen players
};

class RaceSession : public std::enable_shared_from_this<RaceSession> {
public:
    enum class Phase { countdown, racing, finishing, results, done };

    static constexpr float kFallLimit = -40.0f;     // a car below this height is put back on the route
    static constexpr float kStuckLimit = 4.0f;      // seconds a driver may be stuck before it is reset
    static constexpr float kWanderMeters = 8000.0f;  // course of a race without checkpoints or finish
    // Seconds the finishing phase lets the others drive on: a drag or a lone racer is settled sooner.
    static constexpr double kFinishHold = 6.0, kShortFinishHold = 1.5;

    // The race of `event` for `context`, with the first `opponents` of its opponents (none: all).
    // None after one "Carreras: " line on standard error when it cannot be set up: no road graph,
    // no start marker or no player car.
    static std::shared_ptr<RaceSession> create(RaceSystem& system, const RaceEvent& event, RaceContext context,
                                               std::optional<int> opponents, QuickRaceOptions options);

    // Use create(): builds the course only; `net` and `start` must be the event's.
    RaceSession(RaceSystem& system, const RaceEvent& event, RaceContext context, QuickRaceOptions options,
                RoadNet& net, const RaceMarker& start);
    RaceSession(const RaceSession&) = delete;
    RaceSession& operator=(const RaceSession&) = delete;

    // Opens the race: barriers, traffic, police and heat, the player's input filter, every human's
    // HUD, then the countdown or the start at once. Once, right after the session became the
    // race system's running one.
    void begin();
    // One frame of the race; dt 0 (a paused front end) only lets a bust disqualify the player.
    void update(float dt);
    // Ends a race not yet done as abandoned, the player last.
    void abandon();

    // The HUD of a human racer; none for opponents and for humans without one.
    RaceHUD* hud(const RaceRacer& racer) const;
    // The racers with a human index, by that index.
    std::vector<RaceRacer*> humans();
    // The main player's racer; none only in a session whose grid failed.
    RaceRacer* player();
    // The engine's AI world; none without one.
    AIWorld* ai() const;
    // The ground cars are placed on and stepped over.
    PhysicsGround& ground() const;
    // Distance of the route's last point; 0 for an empty route.
    float routeLength() const { return route.length(); }
    // A challenge without a finish marker: no course to follow, only a pursuit to survive.
    bool openChallenge() const { return event.kind == RaceEvent::Kind::challenge && !event.finish; }

    // Set-up ---------------------------------------------------------------------------------------

    // The field: opponents, extra humans and the player on the grid, projected onto the route,
    // the rolling start and the drag lanes. False without a player car.
    bool setupRacers(const RaceMarker& start, std::optional<int> requested);
    // Lists the humans by human index, for every per-human step; again whenever racers change.
    void orderHumans();

    // Frame and end --------------------------------------------------------------------------------

    void startRacing();
    // Closes the race once: every change of begin() undone, the HUDs told, onEnd called.
    void end(const RaceOutcome& outcome);

    // HUD ------------------------------------------------------------------------------------------

    // The per-frame feed of every human's HUD.
    void updateHUD();
    // A ready-made text on every human's HUD.
    void hudAll(const std::string& text);
    // Settles the race and hands the outcome on.
    void showResults();
    // The opponents' cars for the engine to draw.
    void updateRacerDraw();

    // Gates, laps and standings --------------------------------------------------------------------

    // Progress, gates, speed traps, wrong way, off-route and reset markers of one racer.
    void track(RaceRacer& racer, float dt);
    // Whether the move from `from` to `to` drives through the gate the right way.
    static bool crossesGate(const RaceMarker& marker, glm::vec3 from, glm::vec3 to);
    void passGate(RaceRacer& racer, int index);
    void finish(RaceRacer& racer);
    // After a racer completed `lap` of a knockout race that is not its last.
    void knockoutCheck(int lap);
    void enterFinishing();
    // Disqualifies a racer still in the race with `reason`.
    void dnf(RaceRacer& racer, const std::string& reason);
    // After a human is out: the finishing phase when every human is, else the humans' grace.
    void checkHumans();
    // The racers in standings order.
    std::vector<RaceRacer*> ranking();
    // Puts the racer's car back on the route.
    void resetRacer(RaceRacer& racer);
    // The cars `racer`'s driver steers around, into `out` (cleared first).
    void others(const RaceRacer& racer, std::vector<RaceDriver::Other>& out) const;
    // Gates at least 300 m of road apart along a seeded walk from `from`; `from` alone when no
    // road is near it.
    static std::vector<RaceMarker> wanderGates(RoadNet& net, const RaceMarker& from, float meters);

    // Input filter and assists ---------------------------------------------------------------------

    // One frame of a human's controls passed through the race.
    void filter(RaceRacer& racer, DriverInput& input, bool& reset, float dt);
    // The racer's autopilot driver, made on first use.
    RaceDriver& makeAutoDriver(RaceRacer& racer);
    void autoShift(RaceRacer& racer, DriverInput& input);
    void dragAssist(RaceRacer& racer, DriverInput& input, float dt);
    // Pushes apart race cars that overlap, unless crash physics handles contacts.
    void resolveCarContacts();

    // Rules ----------------------------------------------------------------------------------------

    // Each racing frame: every human's own rules, the arrest, a challenge's goal, and the
    // finishing phase once no human is left racing.
    void rules(float dt);
    // The rules of the race kind for one human still racing.
    void humanRules(RaceRacer& racer, float dt);
    // A drag car's engine heat, up-shift rating and crash; only with a physics vehicle.
    void dragRules(RaceRacer& racer, float dt);
    // Measures the goal, settles it when it can be, and keeps a pursuit going.
    void challengeGoal(const RaceChallenge& goal, PoliceManager& police, const AIStats& stats);
    // What a challenge's milestone has reached in this race; 0 for a name it does not know.
    float milestoneMeasure(const std::string& milestone, const PoliceManager& police, const AIStats& stats) const;

    // Scripting ------------------------------------------------------------------------------------

    // The event's script from the race system's host, when it has one for the event.
    void attachScript();
    // The sabotage and phone timers, then the script's own tick while the race runs.
    void updateScript(float dt);
    // Ends a race the script declared over as won, without results.
    void finishByScript();
    // Whether the front end speaks English, which the script's texts follow.
    bool english() const;
    // The text of story message n.
    std::string storyMessage(int64_t n) const;

    // State ----------------------------------------------------------------------------------------

    RaceSystem& system;
    RaceEvent event;
    RaceContext context;
    QuickRaceOptions options;
    int laps = 1;
    RaceBarrierLines barriers;
    RaceRoute route;
    std::vector<RaceRacer> racers;  // opponents, then extra humans, then the player
    std::vector<RaceCourse::Gate> gates;  // every gate of every lap, in passing order; empty when wandering
    Phase phase = Phase::countdown;
    double clock = 0;      // race time, running in racing and finishing
    double phaseTime = 0;  // since the countdown or racing began
    RaceHUDFeed::Countdown countdown;
    double finishHold = 0;  // seconds left in the finishing phase
    bool autopilot = false;  // the player's car is driven by a race driver
    std::function<void(const RaceOutcome&)> onEnd;
    std::function<void(const std::string&)> log;
    bool engineBlown = false;  // the player's engine was blown: no throttle
    std::vector<float> dragLanes{0.0f};  // lateral offsets of the drag lanes
    std::optional<double> humansGrace;  // seconds the humans still racing have left
    std::optional<double> pursuitStartTime;  // race clock at which the forced pursuit began
    std::optional<AIStats> statsAtStart;
    float milestoneValue = 0;  // what a challenge's goal reached
    RaceOverrides overrides;   // the world changes of begin(), put back by end()
    std::unique_ptr<RaceScript> script;  // the event's mission script
    std::optional<float> sabotageLeft;   // seconds until the sabotaged engine blows
    std::optional<float> cellCallStart;  // seconds until the script hears of its phone call
    bool scriptEndRequested = false;     // served by the next frame

private:
    RaceScriptActions scriptActions();
    // The HUDs of the humans that have one, by human index.
    std::vector<RaceHUD*> huds();
    // The course's legs and route samples when the environment asks for them.
    void logDebugCourse();

    std::vector<size_t> humanOrder;  // indices of the humans in `racers`, by human index
    std::vector<RaceDriver::Other> scratchOthers;
    PlugList<DriverFilter>::Slot filter_;             // the player's controls through the race
    PlugList<std::vector<SceneCar>>::Slot drawnCars_;  // the opponents' cars
};

}  // namespace sorvanne

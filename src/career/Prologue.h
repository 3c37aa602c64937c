#pragma once

// The scripted prologue of bin 16: five career races in a fixed order, the arrest that takes the
// starting car and leaves the player at the car lot, a purchase there, and the scripted drive to
// the safehouse, after which the career opens bin 15. Started by the career, then driven by its own
// frame hook. One process-wide instance, bound to one engine at a time by its hook-up. Frame thread
// only.

#include "core/PlugList.h"
#include "race/RaceHUD.h"

#include <cstdint>
#include <functional>
#include <glm/vec3.hpp>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sorvanne {

class Car;
class FEAssets;
class RaceSystem;
class ScriptActivity;
class ScriptLibrary;
struct RaceEvent;
struct RaceOutcome;
struct ScriptActions;

class Prologue {
public:
    // One "carlot" garage's doorway point and outward direction as the garage list gives them.
    struct CarLotDoor {
        std::vector<float> door, out;
    };

    // What the prologue uses of its engine; the engine's prologue hook-up fills it in.
    struct Host {
        const void* engine = nullptr;                                // identity of the engine served
        PlugList<std::function<void(float)>>* frameHooks = nullptr;  // where the prologue's step goes
        std::function<RaceSystem*()> races;                          // none without races
        std::function<Car*()> car;      // the player's car; none before one is loaded
        std::function<void()> loadCar;  // builds the car of Config::playerPreset
        // The player's car at rest at a position and heading on the collision world, the ground
        // searched up to `probe` above the position.
        std::function<void(glm::vec3 position, float yaw, float probe)> placeCar;
        std::function<void(glm::vec3)> setChasePos;  // the chase camera's position
        // The car lots of the garage service serving this engine, in list order; empty without.
        std::function<std::vector<CarLotDoor>()> carLots;
        // The front end; all unset without one.
        std::function<void(const RaceHUDMessage&)> showMessage;
        std::function<void(std::optional<glm::vec3>)> setNextCheckpoint;
        std::function<std::shared_ptr<const FEAssets>()> assets;  // the texts of the story messages
        // The data folder's mission scripts; none when they cannot be loaded.
        std::function<std::shared_ptr<const ScriptLibrary>()> scripts;
    };

    static constexpr const char* kStartingCar = "M3GTRCAREERSTART";
    static constexpr const char* kDriveActivity = "race_bin_16/drive_to_safe_house";
    // The car put outside the car lot's door, and the chase camera behind it, in metres.
    static constexpr float kLotCarOut = 18.0f, kLotCarUp = 1.5f, kLotCameraOut = 26.0f, kLotCameraUp = 3.0f;
    static constexpr float kLotProbe = 20.0f;

    static Prologue& shared();

    // Binds the prologue to an engine, in place of another's; it starts inactive there.
    void attach(Host host);
    // That engine is going away: the prologue forgets it, its hook and everything under way.
    void detach(const void* engine);
    // Starts or resumes: the first race not yet won, else the car-lot step or the drive.
    void run();
    // The arrest: the starting car is taken and the player put outside the nearest car lot.
    void jumpToCarLot();
    // Starts the scripted drive to the safehouse unless it runs or cannot be made.
    void startDriveToSafehouse();
    // One step through the frame hook.
    void frame(float dt);
    // The safehouse is reached: bin 15 opens. Acts once.
    void finish();
    bool active() const { return active_; }
    bool waitingForCar() const { return waitingForCar_; }
    bool driving() const { return drive_ != nullptr; }

    // The car lot whose door is nearest to `near` in 3-D, the first of equally near ones; lots
    // without a door of three numbers or a direction of two are never chosen.
    static std::optional<CarLotDoor> carLot(const std::vector<CarLotDoor>& lots, glm::vec3 near);

    std::optional<glm::vec3> gpsTarget;               // the drive script's navigation target
    std::function<void(const std::string&)> log;      // default: one line on standard output
    std::function<void(const std::string&)> onStep;   // "race:<eventId>", "carlot", "drive", "done"

private:
    Prologue();
    ~Prologue();
    void hook();
    // The first race of the order not yet won; none when all are, or without races.
    const RaceEvent* nextRace() const;
    void start(const RaceEvent& event);
    void raceEnded(const RaceOutcome& outcome);
    void afterCarLot();
    // A drive of a story that is back at a race goes, with its marker.
    void retireDrive();
    ScriptActions driveActions();
    void step(const std::string& name);

    Host host_;
    PlugList<std::function<void(float)>>::Slot hook_;
    bool active_ = false;
    bool waitingForCar_ = false;
    std::unique_ptr<ScriptActivity> drive_;
    // A finished drive, kept until its script has returned: it may end from inside its own call.
    std::unique_ptr<ScriptActivity> retired_;
    std::function<void()> pending_;  // the next step after a race, once that race is gone
    std::optional<std::string> awaitedWin_;  // and, after a win, once the career has recorded it
    uint64_t binding_ = 0;           // which attach a race's end handling belongs to
};

}  // namespace sorvanne

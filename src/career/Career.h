#pragma once

// The player's career: continued from save.json or started anew, the world put into the state of
// the current rival bin, career race outcomes and free-roam feats (speed traps, evaded pursuits)
// turned into cash, bounty and progress, and the rival list's rows. One process-wide instance,
// bound to one engine at a time by its hook-up. Frame thread only.

#include "ai/AIConfig.h"
#include "career/CareerMovies.h"
#include "career/CareerSave.h"
#include "race/RaceHUD.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace sorvanne {

class AIWorld;
class Car;
class PoliceManager;
class RaceSystem;
struct RaceBin;
struct RaceEvent;
struct RaceOutcome;

class Career {
public:
    // What the career uses of its engine; the engine's career hook-up fills it in.
    struct Host {
        const void* engine = nullptr;                  // identity of the engine served
        std::function<RaceSystem*()> races;            // none without races
        std::function<AIWorld*()> ai;                  // none without an AI world
        std::function<const Car*()> car;               // the player's car; none before one is loaded
        std::function<void()> loadCar;                 // builds the car of Config::playerPreset
        std::function<bool()> driving;                 // the engine drives the player's car
        std::function<void()> toggleMode;              // between the free camera and driving
        // Whether the data has a car of that key, a preset's or a model's (one bought at the lot).
        std::function<bool(const std::string&)> carExists;
        // The car key of a car preset; none when there is no such preset.
        std::function<std::optional<std::string>(const std::string&)> presetCar;
        // The front end; all unset without one.
        std::function<void(const RaceHUDMessage&)> showMessage;
        std::function<std::optional<std::string>(uint32_t)> string;  // a front-end text by name hash
        std::function<void(const std::string& carName, const std::string& rivalName, int rivalRank,
                           std::function<void()> onContinue)>
            showCarWon;
        // The movie service; given by attachMovies once one is attached to that engine.
        CareerMovies movies;
    };

    // The bins of the prologue's races, in the order they are played.
    static constexpr const char* kPrologueEvents[] = {"16.1.0", "16.2.2", "16.2.3", "16.1.1", "16.2.1"};
    // Speed traps without a radius catch the car this near, and any trap within this height.
    static constexpr float kTrapRadius = 20.0f, kTrapHeight = 12.0f;

    static Career& shared();

    // Binds the career to an engine, in place of another's.
    void attach(Host host);
    // That engine is going away: the career forgets it and leaves the world.
    void detach(const void* engine);
    const void* engine() const { return host_.engine; }
    // The movie service of that engine; ignored when the career serves another.
    void attachMovies(const void* engine, CareerMovies movies);
    const CareerMovies& movies() const { return host_.movies; }

    // Continues the saved career, or starts a new one when there is none; in bin 16 the prologue
    // runs on.
    void start();
    // A new career: bin 16 with the prologue running, or with `skipPrologue` bin 15 with the
    // prologue's races won.
    void newGame(bool skipPrologue);
    // The world in the state of the current bin: barriers, heat limits, free-roam races.
    void applyBin();
    // How many of a bin's world races and milestones the player has.
    int racesWon(const RaceBin& bin) const;
    int milestonesDone(const RaceBin& bin) const;
    bool canChallengeRival() const;
    // The first boss race of the current bin not yet won; none when all are, or without a bin.
    const RaceEvent* nextBossRace() const;
    std::vector<ZuredurovRival> rivals() const;
    // A career race's outcome: cash, bounty, best time, progress, the rival beaten; then saved.
    void record(const RaceOutcome& outcome);
    std::string progressText() const;
    // Free roam, every frame while no race runs and the player drives: speed traps and pursuits.
    void updateFreeRoam(float dt);
    // An evaded pursuit's bounty and the bin's pursuit milestones it met.
    void pursuitEvaded(const PoliceManager& police, const AIStats& stats);
    // What a save of the career came to.
    struct SaveResult {
        enum class Kind {
            written,
            off,        // the career does not persist: nothing is meant to be written
            newerKept,  // the file is a later version's save, never written over
            failed,
        };
        Kind kind = Kind::written;
        std::string reason;  // why it failed
    };
    // Saves the career when it persists.
    SaveResult saveCareer();
    // A career of the player's is in the save file, one a new career would write over.
    bool hasSave() const;

    // What a pursuit milestone of `type` measured when the pursuit was evaded, and whether that
    // meets `goal`; all in 32-bit floats. `base`: the counters when the pursuit began.
    static float measure(const std::string& type, const PoliceManager& police, const AIStats& stats,
                         const std::optional<AIStats>& base);
    static bool meets(const std::string& type, float value, float goal);
    // A data-given amount as whole dollars: truncated, held within 64 bits, 0 for NaN.
    static int64_t wholeAmount(double amount);
    // Amounts never wrap: a sum past 64 bits stays at the edge.
    static int64_t addAmount(int64_t a, int64_t b);

    CareerSave save;
    std::filesystem::path saveURL = CareerSave::defaultURL();
    bool persist = true;
    std::function<void(const std::string&)> log;  // standard output
    bool active = false;
    bool wasInPursuit = false;
    std::optional<AIStats> pursuitBase;
    std::optional<std::string> lastTrap;

private:
    Career();
    // After a start or a new game: the car on the road, the bin applied, the status line.
    void enter();
    // Tells what of a save read this build does not understand: a later version's file is kept as
    // it is, keys it does not know (`ignored`) are left out.
    void tellUnknown(const CareerSave& loaded, const std::vector<std::string>& ignored);
    // What of a save names what the data lacks (cars, races), taken out and said in `repairs`;
    // without cars or races to look in, left as it is.
    void repairFromData(CareerSave& loaded, std::vector<std::string>& repairs) const;
    void defeatRival(const RaceBin& bin);
    // The car-won screen's continuation: the movies of the rival now faced in `bin`.
    void nextRivalMovies(int64_t bin);
    void speedTraps(const RaceBin& bin, const Car& car);
    // The rival's picture number: the first whose front-end nickname is `name`, else 1.
    int rivalPicture(const std::string& name) const;
    RaceSystem* races() const;
    const RaceBin* currentBin() const;
    bool hasFrontEnd() const { return static_cast<bool>(host_.showMessage); }
    bool seen(const std::string& movie) const;
    // A story or tutorial movie the career has not yet shown, played and marked seen.
    void playOnce(const std::string& movie);

    Host host_;
    // A save that was there but did not read, or one of a later version: kept aside by a new
    // career's first save that writes over it.
    std::optional<std::filesystem::path> unreadSave_;
};

}  // namespace sorvanne

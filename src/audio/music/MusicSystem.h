#pragma once

#include "audio/music/MusicFlow.h"
#include "audio/music/MusicLibrary.h"
#include "audio/music/MusicSettings.h"
#include "audio/music/MusicTrack.h"
#include "audio/music/MusicWorld.h"
#include "core/SplitMix.h"

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace sorvanne {

struct AmbienceMap;
class AIWorld;
class Car;
class FEUI;
class MusicOutput;
class RaceSystem;

// The music director: every step it decides from a snapshot of the game which music plays —
// licensed songs, zone ambience and the title music on one track of the first project, pursuit
// music on one track per pursuit project driven by the pursuit flow — and sets the output's gain,
// ducked under the police radio in game. Frame thread.
class MusicSystem final : public MusicTrackDelegate, public MusicFlowDirector {
public:
    using Settings = MusicSettings;
    enum class MusicType { none, splash, licensed, interactive, ambience };
    static const char* name(MusicType type);

    // The licensed project's title-screen event and the variable it reads.
    static constexpr int kSplashEvent = 29704135;
    static constexpr double kFlowStep = 1.0 / 30;
    // The longest music step the frame hook takes, seconds.
    static constexpr double kMaxStep = 0.25;
    // How long a pursuit track may stay silent, ended or failed, before the normal music returns.
    static constexpr double kDeadTrackGrace = 1.0;
    // The furthest the tracks queue ahead after long frames, and how long (e-folding, seconds of
    // frames) a long frame is remembered.
    static constexpr double kMaxLookahead = 8;
    static constexpr double kLongFrameMemory = 10;

    // settings.json's "music" value, each key of the wrong type or range told and replaced by its
    // default.
    static std::optional<nlohmann::json> storedSettings();
    // The stored "music" value (all five keys, or the defaults whole), then "--music-off" and the
    // first "--music-volume" (clamped to 0…1; a value that is no number is ignored).
    static Settings readSettings(const std::optional<nlohmann::json>& stored, const std::vector<std::string>& arguments);
    // The process's director, made on first use from settings.json and `arguments` (the process's
    // command line); later calls do not read their arguments.
    static MusicSystem& shared(const std::vector<std::string>& arguments);

    // What the director reads of subsystems below the engine that this version does not have yet
    // (garages, split screen, movies); each answers nothing while unset.
    struct Hooks {
        std::function<std::optional<int>()> stageZone;   // the zone of the garage stage shown behind the menus
        std::function<std::optional<int>()> garageZone;  // the zone of the world garage the car stands in
        std::function<bool()> splitScreen;               // split-screen views are shown
        std::function<bool()> moviePending;              // a movie plays or waits in the queue
    };

    // The game as the engine's hook-up hands it over.
    struct Scene {
        const FEUI* ui = nullptr;
        bool drive = false;
        const Car* car = nullptr;
        const AIWorld* ai = nullptr;
        const RaceSystem* races = nullptr;
        double now = 0;             // uptime, the radio's clock
        double radioBusyUntil = 0;  // the radio speaks until then
    };

    MusicSystem(Settings settings, uint64_t seed);
    ~MusicSystem() override;
    MusicSystem(const MusicSystem&) = delete;
    MusicSystem& operator=(const MusicSystem&) = delete;

    // The snapshot of the game the director decides on.
    MusicWorld observe(const Scene& scene) const;

    // Loads the music of a data folder once; true when a library is loaded. The output is built
    // but not started.
    bool prepare(const std::filesystem::path& root);
    // `dt` of music time; `frameSeconds`, the wall time the frame took (dt when negative), sizes
    // how far ahead the tracks queue.
    void step(double dt, double frameSeconds = -1);
    void setMoviePlaying(bool playing);
    // The sink of the trace lines, given to the licensed and every pursuit track too.
    void setTrace(std::function<void(const std::string&)> sink);
    // The songs allowed in the front end (true) or in game (false), in library order.
    std::vector<const MusicSong*> songs(bool fe) const;
    float currentGain();

    void sendFlowEvent(int event) override;
    void trace(const std::string& line) override;
    void musicCallback(MusicTrack& track, int64_t id, int64_t param) override;
    void musicPart(MusicTrack& track, int64_t partNode) override;

    Settings settings;
    MusicType type = MusicType::none;
    std::shared_ptr<const MusicLibrary> lib;
    std::unique_ptr<MusicOutput> output;
    std::unique_ptr<MusicTrack> licensed;
    std::vector<std::unique_ptr<MusicTrack>> interactive;
    int interactiveIndex = 0;
    std::shared_ptr<const AmbienceMap> ambienceMap;
    std::optional<std::filesystem::path> triedRoot;
    std::string failure;  // why the last prepare loaded nothing, naming the folder or file; else empty
    const void* engine = nullptr;  // the engine whose frame steps the director; not owned
    double lastWall = 0;
    double flowAccum = 0;
    double clock = 0;
    bool moviePaused = false;
    std::map<bool, std::set<int>> playBits;  // by place (true: front end) the song indices left in the cycle
    std::map<bool, int> lastSong;
    std::optional<MusicSong> currentSong;
    double ambienceStart = -1000;
    double interactiveStart = 0;
    int64_t ambienceZone = -1;
    std::optional<bool> lastPlaceFE;
    SplitMix rng;
    MusicFlow flow;
    MusicWorld world;
    std::function<void(const std::string&)> traceSink;
    std::function<void(const std::string&)> log;
    float duckGain = 1;
    Hooks hooks;
    double longFrame = 0;             // the longest recent frame, fading
    std::optional<double> deadSince;  // since when the pursuit track has been silent, on `clock`
    bool pursuitMusicGone = false;    // this pursuit's music died: no more until the pursuit ends

private:
    MusicTrack* pursuitTrack();
    void updateMusicType();
    bool testToPursuit();
    void stopInteractive();
    void songFitsPlace(bool fe);
    std::optional<MusicSong> nextSong(bool fe);
    void startLicensed();
    void startAmbience(int64_t zone);
    void applyOutput();
};

}  // namespace sorvanne

#pragma once

#include "input/KeySet.h"
#include "movies/MovieLibrary.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sorvanne {

namespace platform::gpu {
class CommandBuffer;
class Device;
class Texture;
}  // namespace platform::gpu

class MoviePlayer;
class MovieRenderer;

// The movie service: one queue of movies played one at a time, each owning the whole frame while
// it plays, with the skip rules, the attract movie of an idle splash, and the movie library of the
// current data folder. Main thread only.
class Movies {
public:
    // The "movies" section of settings.json.
    struct Settings {
        bool enabled = true;
        bool intro = true;

        // Both keys required; anything else leaves both defaults. "--no-movies" and "--skip-intro"
        // then switch off for this run.
        static Settings read(const std::filesystem::path& settingsFile, const std::vector<std::string>& arguments);
    };

    // What a movie frame needs of the running game, filled by the engine's hook-up.
    struct Host {
        std::shared_ptr<platform::gpu::Device> device;  // none: nothing is drawn
        KeySet* keys = nullptr;                         // held keyboard keys; skips take theirs out
        std::function<bool()> padSkip;                  // a pad's accept or start pressed this frame
        std::function<bool()> atSplash;                 // a front end stands at its splash
        std::function<std::optional<std::string>()> language;
        std::filesystem::path root;
        std::function<void()> silenceGame;  // on every movie frame
    };

    // The career's save as far as movies go, filled by the career.
    struct CareerHook {
        // The save's list of movies seen (absent counts as empty); null without a career.
        std::function<std::optional<std::vector<std::string>>*()> moviesSeen;
        std::function<void()> save;  // writes the save when the career persists
    };

    // Fresh presses of Escape, Return or Space, or a pad's accept or start, ask for a skip.
    struct SkipWatch {
        KeySet previous;
        bool requested(const KeySet& held, bool pad);
    };
    static constexpr double kAttractIdle = 30.0;

    // The one service, with the user's settings and this process's arguments.
    static Movies& shared();
    Movies();
    explicit Movies(Settings settings);
    ~Movies();

    // The user's settings and this run's arguments (the shell and the test mode call it once).
    void configure(std::vector<std::string> arguments);

    void play(const std::string& name, std::function<void()> then = {});
    void playSequence(const std::vector<std::string>& names, std::function<void()> then = {});
    // The rival movie of that bin, once per career.
    void careerContinue(int bin);
    void markSeen(const std::string& name);
    // A career race's movies, looked up by its key and then its other identifier: the tutorial of
    // its kind once (when given and not its intro), then its intro; each marked seen.
    void raceIntro(const std::string& key, const std::string& otherKey, const std::optional<std::string>& tutorial);
    // After a won career race: its outro, then `then` (at once without one).
    void raceOutro(const std::string& key, const std::string& otherKey, std::function<void()> then);
    // The library of `root`, built on the first call for that folder and logged with its count,
    // language and disc image; a folder without a usable movies.json is tried once and gives none,
    // a file that is there but unusable warned once and kept in libraryProblem.
    MovieLibrary* prepare(const std::filesystem::path& root, const std::optional<std::string>& language,
                          const MovieLibrary::Places& places);
    // True when a movie owns this frame (drawn into `target`); the game then does nothing else.
    bool frame(Host& host, platform::gpu::CommandBuffer* cb, const std::shared_ptr<platform::gpu::Texture>& target,
               float dt);
    // A movie plays or waits.
    bool active() const { return player != nullptr || !queue.empty(); }

    struct Entry {
        std::string name;
        std::function<void()> then;
    };
    Settings settings;
    std::unique_ptr<MovieLibrary> library;
    std::unique_ptr<MovieRenderer> renderer;
    std::unique_ptr<MoviePlayer> player;
    std::vector<Entry> queue;
    bool gameMoments = false;  // only the windowed game's start-up sets it
    std::vector<std::string> history;
    std::string libraryProblem;  // what is wrong with the prepared folder's movies.json; empty when missing
    std::function<void(const std::string&)> log;  // status lines; report() when unset
    CareerHook career;
    std::vector<std::string> arguments;  // for the library's --iso and --lang
    bool realtimePlayers = true;         // false: headless players (tests)
    double splashIdle = 0;

private:
    void say(const std::string& line);
    bool startNext();
    void endCurrent();
    void watchSplash(Host& host, float dt);

    std::optional<std::filesystem::path> triedRoot_;
    std::function<void()> currentThen_;
    SkipWatch skip_;
    bool warned_ = false;
};

}  // namespace sorvanne

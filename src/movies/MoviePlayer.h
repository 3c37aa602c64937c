#pragma once

#include "movies/MPEG2Decoder.h"
#include "movies/MovieLibrary.h"

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace sorvanne {

namespace platform {
class AudioGraph;
class AudioOutput;
class AudioSource;
class DispatchQueue;
}  // namespace platform

// Plays one movie: loads it on its own queue, decodes the whole audio track first and the pictures
// at most kMaxAhead ahead, and on every update shows the picture that belongs to the movie clock.
// The clock is the audio position; a movie without audio, or one whose sound output cannot start,
// runs on the wall clock. Main thread except where noted.
class MoviePlayer {
public:
    enum class State { loading, playing, finished, failed };
    static constexpr int kMaxAhead = 12;

    // The skip rules of a movie name (any case): whether it can be skipped and from which clock on.
    struct SkipRule {
        bool skippable = true;
        double skipAfter = 0;
    };
    static SkipRule skipRule(const std::string& name);

    // A global factor on every player's output; the test modes set 0 to mute.
    static std::atomic<float> gainScale;

    // Starts loading at once; the library may go before the player. In real time the sound goes
    // out through the default audio output; headless, the caller pulls it.
    MoviePlayer(const MovieInfo& info, const MovieLibrary& library, bool realtime,
                std::function<double()> uptime = {});
    // The same over a container from anywhere: `open` runs on the player's queue.
    MoviePlayer(const MovieInfo& info, std::vector<SubtitleCue> cues, MovieLibrary::Opener open, bool realtime,
                std::function<double()> uptime = {});
    ~MoviePlayer();
    MoviePlayer(const MoviePlayer&) = delete;
    MoviePlayer& operator=(const MoviePlayer&) = delete;

    void update();
    double clock() const;
    std::optional<std::string> subtitle() const;
    // Audio render thread (or the headless loop): one lock for the position, no allocation.
    void pullAudio(float* left, float* right, int count);
    // Headless: returns once every picture due at the clock is decoded, or nothing more comes.
    void headlessWait();
    using StatValue = std::variant<int, double, bool, std::string>;
    std::map<std::string, StatValue> stats() const;
    void stop();
    double duration() const;
    // The container is loaded, or the load failed.
    bool loaded() const;
    // The load failure, while not yet reported by update.
    std::optional<std::string> loadError() const;
    // Ends the movie now (a skip): finished under the lock, then stopped.
    void finish();
    State state() const { return state_.load(); }
    bool started() const { return started_.load(); }
    // The sound output's presentation latency in seconds, taken off the clock; 0 until the output
    // starts, and headless.
    double outputLatency() const { return outputLatency_; }

    const MovieInfo info;
    const std::string name;
    const float volume;
    const std::vector<SubtitleCue> cues;
    const bool skippable;
    const double skipAfter;
    const bool realtime;

    // Read after loaded(): the container's values.
    int audioRate() const;
    int damaged() const;  // pictures the decoder mended; kept apart from the statistics
    double fps() const;
    int videoFrames() const;

    // The picture on screen, none before the first.
    const MPEG2Decoder::Frame* current() const { return current_ ? &*current_ : nullptr; }
    int shown = 0, skipped = 0;
    double maxLead = 0, maxLag = 0;
    double sumAbsOffset = 0;
    int samplesOffset = 0;
    int lastShownPTS = -1;
    bool ptsOrderOK = true;

private:
    void load(const MovieLibrary::Opener& open);
    void decodeLoop(MPEG2Decoder& decoder);
    void startAudio();
    bool stopRequested();

    std::function<double()> uptime_;
    std::atomic<State> state_{State::loading};
    std::atomic<bool> started_{false};

    mutable std::mutex lock_;
    std::optional<std::string> error_;                // (L)
    std::optional<std::string> notice_;               // (L) a track left silent, until reported
    std::shared_ptr<const MPCFile> mpc_;             // (L)
    std::vector<std::vector<int16_t>> audio_;        // written once under the lock before playback
    int audioRate_ = 48000;                          // (L)
    double fps_ = 25;                                // (L)
    int videoFrames_ = 0;                            // (L)
    std::deque<MPEG2Decoder::Frame> queue_;          // (L)
    bool decodeDone_ = false;                        // (L)
    bool stopFlag_ = false;                          // (L)
    int decodeErrors_ = 0, decodedCount_ = 0;        // (L)
    int damaged_ = 0;                                // (L)
    int64_t audioPos_ = 0;                           // (L)

    // Sound output; when it cannot start the clock falls back to the wall.
    std::shared_ptr<platform::AudioGraph> graph_;
    std::shared_ptr<platform::AudioSource> source_;
    std::unique_ptr<platform::AudioOutput> output_;
    bool wallClock_ = false;
    double outputLatency_ = 0;
    double wallStart_ = 0;
    std::optional<MPEG2Decoder::Frame> current_;

    // Last, so it is destroyed first: its running item still sees every other member.
    std::unique_ptr<platform::DispatchQueue> work_;
};

}  // namespace sorvanne

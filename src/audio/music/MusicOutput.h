#pragma once

#include "audio/music/MusicChannel.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace sorvanne {

namespace platform {
class AudioSource;
}

// All music channels mixed into one stereo stream at 32000 Hz, with the master gain ramped over
// each call, an optional low-pass and a soft clip, pulled by the platform's audio thread. The
// output's lock and a channel's lock are never held together: a render reads the parameters and
// the channel list under the output's lock, then renders each channel under its own.
class MusicOutput {
public:
    static constexpr double kRate = 32000;
    // The most samples the platform source asks of `render` at once.
    static constexpr int kChunk = 1024;
    // A cut-off at or above this leaves the music unfiltered.
    static constexpr float kUnfiltered = 20000;

    MusicOutput();
    // Stops the audio device, and with it every source of this output.
    ~MusicOutput();
    MusicOutput(const MusicOutput&) = delete;
    MusicOutput& operator=(const MusicOutput&) = delete;

    // A new channel at 32000 Hz, gain 1, kept for the output's life.
    std::shared_ptr<MusicChannel> makeChannel();
    // Opens an audio device pulling this output, unless one runs; each failure is told with
    // "Música: SDL no arranca: " and SDL's reason on standard error, and a later call tries again.
    void start();
    // Closes the audio device; the channels stay, and a later start() opens it again.
    void stop();
    bool running() const { return engine_ != nullptr; }
    // A platform source at 32000 Hz that renders this output in slices of kChunk; silent once the
    // output is gone.
    std::shared_ptr<platform::AudioSource> makeNode();

    // Overwrites `count` samples of both buffers.
    void render(float* left, float* right, int count);

    const double rate = kRate;
    std::mutex lock;
    std::vector<std::shared_ptr<MusicChannel>> channels;  // under lock; never shrinks
    float gainTarget = 0.8f;                              // under lock
    float lowpassHz = 65535;                              // under lock; 65535 is open
    bool paused = false;                                  // under lock
    float gainLive = 0.8f;                                // the render thread's own from here on
    float lpL = 0, lpR = 0;
    std::atomic<float> peak = 0;  // the largest magnitude before the clip in the last render

private:
    struct Link;
    struct Engine;
    std::shared_ptr<Link> link_;       // how sources reach this output without owning it
    std::unique_ptr<Engine> engine_;   // the running device, when started
    std::vector<std::shared_ptr<MusicChannel>> rendering_;  // the render thread's copy of `channels`
};

}  // namespace sorvanne

#pragma once

#include <memory>
#include <mutex>
#include <vector>

namespace sorvanne::platform {

class AudioSource;

// Sources mixed into one stereo stream at 48000 Hz, pulled by an output device or, offline, by
// the caller. Sources attach and detach at any time from any thread.
class AudioGraph {
public:
    static constexpr double kRate = 48000;
    static constexpr int kMaxOfflineFrames = 4096;

    void attach(std::shared_ptr<AudioSource> source);
    // Once this returns the source's callback is not running and is not called again.
    void detach(const std::shared_ptr<AudioSource>& source);
    bool attached(const std::shared_ptr<AudioSource>& source) const;

    // `frames` frames of the sum of every source into the two channels (overwritten).
    void render(float* left, float* right, int frames);
    // The offline pull, on the calling thread: false, writing nothing, for more than
    // kMaxOfflineFrames frames or fewer than 0.
    bool renderOffline(float* left, float* right, int frames);

private:
    // Held through a whole pull, so a detach waits for the block it is in: attaching and
    // detaching are rare, pulls are short.
    mutable std::mutex lock_;
    std::vector<std::shared_ptr<AudioSource>> sources_;
};

}  // namespace sorvanne::platform

#pragma once

#include "audio/sfx/SFXVoice.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace sorvanne {

namespace platform {
class AudioSource;
}

// Mixes every effect voice into one stereo output. The frame thread adds voices and writes their
// `params`, `master` and `muted` only while holding `lock`; the audio thread's `render` takes the
// lock just to drop ended voices and copy the parameters, and renders outside it.
class SFXMixer : public std::enable_shared_from_this<SFXMixer> {
public:
    // The largest block the platform source asks for at once.
    static constexpr int kChunk = 1024;

    explicit SFXMixer(double outRate);

    // Heard from the next block.
    void add(std::shared_ptr<SFXVoice> voice);
    // `count` frames of stereo output (audio thread).
    void render(float* left, float* right, int count);
    // A platform source at `outRate` that renders this mixer in chunks of at most kChunk frames;
    // it holds the mixer weakly (the mixer must be owned by a shared pointer) and is silent once
    // the mixer is gone.
    std::shared_ptr<platform::AudioSource> makeNode();

    const double outRate;
    std::mutex lock;
    std::vector<std::shared_ptr<SFXVoice>> voices;  // under lock
    float master = 1;                                // under lock
    bool muted = false;                              // under lock
    float liveMaster = 1;                            // the master gain reached at the end of the last block
    std::atomic<float> peak = 0;  // the largest sample of the last block before the master gain and the clip

private:
    // Audio thread only; each keeps its capacity.
    std::vector<float> scratch;
    std::vector<SFXVoiceParams> news;
    std::vector<std::shared_ptr<SFXVoice>> rendering;
};

}  // namespace sorvanne

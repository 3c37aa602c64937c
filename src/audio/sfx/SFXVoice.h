#pragma once

#include "audio/sfx/SFXLibrary.h"
#include "audio/sfx/VarnoSynth.h"

#include <memory>
#include <string>

namespace sorvanne {

// One voice's mix parameters: written by the frame thread under the mixer's lock, taken whole
// by the mixer once a block.
struct SFXVoiceParams {
    float gainL = 0;
    float gainR = 0;
    float pitch = 1;          // playback-rate factor
    float lowpass = 24000;    // Hz; 19000 or more leaves the voice unfiltered
    float varnoFreq = 0;      // engine RPM of an engine voice
    bool stop = false;        // fade out over one block, then drop
};

// A sound of the effects mixer. Everything but `params` belongs to the audio thread once the
// voice is added.
class SFXVoice {
public:
    explicit SFXVoice(std::string tag);
    virtual ~SFXVoice() = default;

    // Adds `count` mono samples to `out` for a block whose pitch moves from pitch0 to pitch1;
    // false once the voice has ended. The base voice is silent and ended.
    virtual bool renderMono(float* out, int count, double outRate, float pitch0, float pitch1);

    SFXVoiceParams params;
    SFXVoiceParams live;  // the values of the last rendered block
    bool started = false;
    float lpL = 0;        // the low-pass filter's state
    bool finished = false;
    std::string tag;
    // What the voice put into the mix after its gains: Σ (L² + R²) / 2 over its frames. Read it
    // only where the renders run (offline), or with the mixer idle.
    double heard = 0;
};

// A decoded sound at any pitch, once or looped, optionally after a delay.
class SFXSampleVoice : public SFXVoice {
public:
    SFXSampleVoice(std::shared_ptr<const SFXSample> sample, bool loop, std::string tag, double startAt = 0,
                   int delaySamples = 0);

    bool renderMono(float* out, int count, double outRate, float pitch0, float pitch1) override;

    std::shared_ptr<const SFXSample> sample;
    bool loop = false;  // the sample's loop range, else the whole sample
    double pos = 0;     // read position in sample frames
    int delay = 0;      // output frames of silence still to come
};

// ⌊frames⌋ as a delay a voice counts: one past what it can count waits as long as it can, and
// none or NaN is no delay.
int delayFrames(double frames);

// A granular engine at the RPM of its parameters. It never ends by itself: its owner stops it.
class SFXVarnoVoice : public SFXVoice {
public:
    SFXVarnoVoice(std::shared_ptr<const VarnoData> data, std::string tag);

    bool renderMono(float* out, int count, double outRate, float pitch0, float pitch1) override;

    VarnoVoice voice;
    float lastFreq = -1;  // the RPM last passed to the synthesiser
};

}  // namespace sorvanne

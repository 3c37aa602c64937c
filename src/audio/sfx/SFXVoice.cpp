/*
 * Fills mono blocks for the mixer: a sample voice reads a decoded buffer with linear
 * interpolation, an engine voice draws from a granular synthesiser. Both add to the buffer they
 * are given, so the caller clears it first. State such as the read position and the remaining
 * delay carries over from block to block. A false return means the voice has ended, and the mixer
 * then marks it finished.
 */
#include "audio/sfx/SFXVoice.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace sorvanne {
namespace {

// Keeps a non-finite or runaway pitch from spinning the engine voice's read loop.
constexpr double kMaxStep = 64;

double safeStep(double step) { return std::isfinite(step) ? std::clamp(step, 0.0, kMaxStep) : 0.0; }

}  // namespace

// The negated test sends NaN to 0 too, and the cap comes before the cast because converting a
// double beyond int's range is undefined.
int delayFrames(double frames) {
    if (!(frames > 0)) return 0;
    return int(std::min(std::floor(frames), double(std::numeric_limits<int>::max())));
}

SFXVoice::SFXVoice(std::string voiceTag) : tag(std::move(voiceTag)) {}

bool SFXVoice::renderMono(float*, int, double, float, float) { return false; }

SFXSampleVoice::SFXSampleVoice(std::shared_ptr<const SFXSample> s, bool looping, std::string voiceTag, double startAt,
                               int delaySamples)
    : SFXVoice(std::move(voiceTag)), sample(std::move(s)), loop(looping), pos(startAt), delay(delaySamples) {}

bool SFXSampleVoice::renderMono(float* out, int n, double outRate, float pitch0, float pitch1) {
    if (!sample) return false;
    const std::vector<float>& data = sample->data;
    const int frames = int(data.size());
    if (frames < 2) return false;
    // The loop range as the sample gives it, kept inside the sample.
    double s = 0, e = frames - 1;
    if (sample->loop) {
        s = std::clamp(sample->loop->first, 0, frames - 1);
        e = std::clamp(sample->loop->second, int(s), frames - 1);
    }
    const int loopFirst = int(s), loopLast = int(e);
    const float dp = (pitch1 - pitch0) / float(std::max(n, 1));
    float p = pitch0;
    int i = 0;
    // The pitch ramp runs on through the delay: 30 frames of it in a block of 100 start the sound
    // 30% into the glide.
    if (delay > 0) {
        const int d = std::min(n, delay);
        delay -= d;
        p += dp * float(d);
        if (d == n) return true;
        i = d;
    }
    const double rate = double(sample->rate) / outRate;
    for (; i < n; ++i) {
        // The overshoot is carried into the loop: with a range of 10 to 20, position 23.5 becomes
        // 13.5. A divisor of at least 1 avoids fmod by zero on a one-frame range.
        if (loop && pos >= e) pos = s + std::fmod(pos - e, std::max(e - s, 1.0));
        else if (!loop && pos >= frames - 1) return false;
        // A start before the sound (or a position a non-finite pitch left) reads from its first frame.
        if (!(pos >= 0)) pos = 0;
        const int j = int(pos);
        int next = j + 1;
        if (loop && next > loopLast) next = loopFirst;
        else next = std::min(next, frames - 1);
        out[i] += data[size_t(j)] + (data[size_t(next)] - data[size_t(j)]) * float(pos - j);
        pos += rate * double(p);
        p += dp;
    }
    return true;
}

SFXVarnoVoice::SFXVarnoVoice(std::shared_ptr<const VarnoData> data, std::string voiceTag)
    : SFXVoice(std::move(voiceTag)), voice(std::move(data)) {}

bool SFXVarnoVoice::renderMono(float* out, int n, double outRate, float pitch0, float pitch1) {
    VarnoSynth& synth = voice.synth;
    // The mixer copies the new parameters into `live` before rendering, so this is the RPM of the
    // current block.
    const float f = live.varnoFreq;
    const float lowest = synth.data->minFrequency;
    if (!synth.started) synth.start(std::max(f, lowest));
    if (f != lastFreq) {
        synth.update(std::max(f, lowest), 60);
        lastFreq = f;
    }
    // One step serves the whole block, at the mean pitch: 1.0 gliding to 1.2 reads at 1.1.
    const double step = safeStep(double(synth.data->sampleRate) / outRate * (double(pitch0) + double(pitch1)) / 2);
    for (int i = 0; i < n; ++i) out[i] += voice.next(step);
    return true;
}

}  // namespace sorvanne

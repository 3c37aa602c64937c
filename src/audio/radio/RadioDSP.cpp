#include "audio/radio/RadioDSP.h"

#include "audio/pad/Resample.h"

#include <algorithm>
#include <cmath>

namespace sorvanne::RadioDSP {
namespace {

// tanh through one exponential: the same curve within float rounding (absolute error below 2e-7),
// at a fraction of the library's cost.
float softTanh(float x) { return 1.0f - 2.0f / (1.0f + std::exp(2.0f * x)); }

}  // namespace

std::vector<float> transmission(const std::vector<std::vector<float>>& clips, int rate, SplitMix& rng) {
    // Each clip's length at 48000 Hz, so the signal is allocated once and the speech written in place.
    auto length = [&](const std::vector<float>& clip) -> size_t {
        if (rate == kRate || clip.empty() || rate <= 0) return clip.size();
        return size_t(std::max(std::round(double(clip.size()) * kRate / double(rate)), 1.0));
    };
    size_t n = 0;
    for (size_t c = 0; c < clips.size(); ++c) n += length(clips[c]) + (c + 1 < clips.size() ? kGap : 0);
    std::vector<float> out(n + kHead + kTail);
    size_t at = kHead;
    for (size_t c = 0; c < clips.size(); ++c) {
        const std::vector<float>& clip = clips[c];
        const size_t count = length(clip);
        if (count == clip.size()) std::copy(clip.begin(), clip.end(), out.begin() + std::ptrdiff_t(at));
        else {
            const std::vector<float> resampled = Resample::linear(clip, int(count));
            std::copy(resampled.begin(), resampled.end(), out.begin() + std::ptrdiff_t(at));
        }
        at += count + kGap;  // the gap is already silence
    }

    auto noise = [&] { return 2 * rng.nextFloat() - 1; };
    for (int i = 0; i < kHead; ++i)
        out[size_t(i)] = (1 - float(i) / kHead) * noise() * 0.35f * (i < 96 ? 2.0f : 1.0f);
    for (size_t i = kHead; i < kHead + n; ++i) out[i] = out[i] * 0.9f + noise() * 0.012f;
    for (int i = 0; i < kTail; ++i) {
        const float t = float(i) / kTail;
        float v = noise() * 0.28f;
        if (t >= 0.85f) v *= (1 - t) / 0.15f;
        out[kHead + n + size_t(i)] = v;
    }
    const Biquad highPass{0.97260994f, -1.9452199f, 0.97260994f, -1.9444697f, 0.94597f};
    const Biquad lowPass{0.037339f, 0.074678f, 0.037339f, -1.3838416f, 0.53319758f};
    // One section over the whole signal at a time: its state stays in registers.
    for (Biquad s : {highPass, highPass, lowPass, lowPass})
        for (float& y : out) y = s.process(y);
    for (float& y : out) y = softTanh(2.2f * y) / 0.9757431f * 0.85f;
    return out;
}

}  // namespace sorvanne::RadioDSP

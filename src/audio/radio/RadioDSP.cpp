#include "audio/radio/RadioDSP.h"

#include <algorithm>
#include <cmath>

namespace sorvanne::RadioDSP {
namespace {

// tanh through one exponential: the same curve within float rounding (absolute error below 2e-7),
// at a fraction of the library's cost.
float softTanh(float x) { return 1.0f - 2.0f / (1.0f + std::exp(2.0f * x)); }

// The first `count` samples of Resample::linear(clip, full), written in place: a cut clip is never
// stretched whole first.
void stretchedPrefix(const std::vector<float>& clip, size_t full, size_t count, float* out) {
    if (clip.size() < 2) {
        std::fill_n(out, count, clip.empty() ? 0.0f : clip[0]);
        return;
    }
    const double step = double(clip.size() - 1) / double(std::max<size_t>(full, 2) - 1);
    for (size_t i = 0; i < count; ++i) {
        const double p = step * double(i);
        const size_t k = size_t(p);
        const float f = float(p - double(k));
        out[i] = k + 1 < clip.size() ? (1 - f) * clip[k] + f * clip[k + 1] : clip.back();
    }
}

}  // namespace

std::vector<float> transmission(const std::vector<std::vector<float>>& clips, int64_t rate, SplitMix& rng) {
    // Each clip's length at 48000 Hz, so the signal is allocated once and the speech written in place.
    auto length = [&](const std::vector<float>& clip) -> double {
        if (rate == kRate || clip.empty() || rate <= 0) return double(clip.size());
        return std::max(std::round(double(clip.size()) * kRate / double(rate)), 1.0);
    };
    double wanted = 0;
    for (size_t c = 0; c < clips.size(); ++c) wanted += length(clips[c]) + (c + 1 < clips.size() ? kGap : 0);
    const size_t n = size_t(std::min(wanted, double(kMaxSpeech)));
    std::vector<float> out(n + kHead + kTail);
    size_t at = kHead;
    for (size_t c = 0; c < clips.size() && at < kHead + n; ++c) {
        const std::vector<float>& clip = clips[c];
        const double full = length(clip);
        const size_t count = size_t(std::min(full, double(kHead + n - at)));
        if (full == double(clip.size())) std::copy_n(clip.begin(), count, out.begin() + std::ptrdiff_t(at));
        else stretchedPrefix(clip, size_t(full), count, out.data() + at);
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

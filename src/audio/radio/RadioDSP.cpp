#include "audio/radio/RadioDSP.h"

#include "audio/pad/Resample.h"

#include <cmath>

namespace sorvanne::RadioDSP {

std::vector<float> transmission(const std::vector<std::vector<float>>& clips, int rate, SplitMix& rng) {
    std::vector<float> speech;
    for (size_t c = 0; c < clips.size(); ++c) {
        const std::vector<float>& clip = clips[c];
        if (rate != kRate && !clip.empty() && rate > 0) {
            const double n = std::round(double(clip.size()) * kRate / double(rate));
            const std::vector<float> resampled = Resample::linear(clip, int(std::max(n, 1.0)));
            speech.insert(speech.end(), resampled.begin(), resampled.end());
        } else {
            speech.insert(speech.end(), clip.begin(), clip.end());
        }
        if (c + 1 < clips.size()) speech.insert(speech.end(), kGap, 0.0f);
    }
    const size_t n = speech.size();
    std::vector<float> out(n + kHead + kTail);
    auto noise = [&] { return 2 * rng.nextFloat() - 1; };
    for (int i = 0; i < kHead; ++i)
        out[size_t(i)] = (1 - float(i) / kHead) * noise() * 0.35f * (i < 96 ? 2.0f : 1.0f);
    for (size_t i = 0; i < n; ++i) out[kHead + i] = speech[i] * 0.9f + noise() * 0.012f;
    for (int i = 0; i < kTail; ++i) {
        const float t = float(i) / kTail;
        float v = noise() * 0.28f;
        if (t >= 0.85f) v *= (1 - t) / 0.15f;
        out[kHead + n + size_t(i)] = v;
    }
    const Biquad highPass{0.97260994f, -1.9452199f, 0.97260994f, -1.9444697f, 0.94597f};
    const Biquad lowPass{0.037339f, 0.074678f, 0.037339f, -1.3838416f, 0.53319758f};
    Biquad sections[4] = {highPass, highPass, lowPass, lowPass};
    for (float& y : out) {
        for (Biquad& s : sections) y = s.process(y);
        y = std::tanh(2.2f * y) / 0.9757431f * 0.85f;
    }
    return out;
}

}  // namespace sorvanne::RadioDSP

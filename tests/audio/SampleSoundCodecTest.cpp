#include "audio/sfx/SFXCodec.h"
#include "audio/sfx/VarnoData.h"
#include "sample-data/SampleSoundCodec.h"

#include <cmath>
#include <gtest/gtest.h>
#include <numbers>

namespace sorvanne {
namespace {

// Two tones fading in and decaying, quiet enough for four-bit codes to follow closely.
sample::sound::PCM soundLike(int frames) {
    sample::sound::PCM pcm(static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i) {
        const double t = i / 22050.0, w = 2 * std::numbers::pi * 110 * t;
        pcm[size_t(i)] = int16_t(std::lround(std::min(1.0, t / 0.02) * std::exp(-2 * t) * 1500 *
                                             (std::sin(w) + 0.3 * std::sin(3 * w))));
    }
    return pcm;
}

int largestDifference(const sample::sound::PCM& a, const std::vector<int16_t>& b) {
    int largest = 0;
    for (size_t i = 0; i < a.size(); ++i) largest = std::max(largest, std::abs(int(a[i]) - int(b[i])));
    return largest;
}

TEST(SampleSoundCodec, TheEncodersDecodeBackNearTheirInput) {
    const sample::sound::PCM pcm = soundLike(2001);
    const int64_t n = int64_t(pcm.size());
    EXPECT_LE(largestDifference(pcm, SFXCodec::vag(sample::sound::encodeVag(pcm), 0, n)), 4);
    EXPECT_LE(largestDifference(pcm, SFXCodec::marothXaV2(sample::sound::encodeXa2(pcm), 0, n)), 4);
    // An engine block keeps only the top twelve bits of its first two samples.
    EXPECT_LE(largestDifference(pcm, VarnoData::decode(sample::sound::encodeVarno(pcm), 0, int(n))), 15);
    EXPECT_EQ(SFXCodec::marothXaV2(sample::sound::rawXa2(pcm), 0, n), pcm);
}

}  // namespace
}  // namespace sorvanne

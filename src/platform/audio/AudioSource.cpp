/*
 * Mixes a render callback's frames into the caller's channels, adding to what they hold. At equal
 * rates the frames pass straight through; otherwise each output frame is interpolated between two
 * held ones, with pos_ and held_ carried over to the next call.
 */
#include "platform/audio/AudioSource.h"

#include <algorithm>
#include <cmath>

namespace sorvanne::platform {

// A rate that is not finite and positive becomes 0, which makes addInto add nothing. The extra
// slot holds the frame kept across pulls.
AudioSource::AudioSource(double rate, Render render)
    : rate_(std::isfinite(rate) && rate > 0 ? rate : 0), render_(std::move(render)), inL_(kMaxPull + 1), inR_(kMaxPull + 1) {}

void AudioSource::addInto(float* left, float* right, int frames, double outRate) {
    if (!render_ || rate_ <= 0) return;
    if (rate_ == outRate) {
        // Same rate: pulled straight into the held frames and added.
        for (int done = 0; done < frames;) {
            const int n = std::min(kMaxPull, frames - done);
            std::fill_n(inL_.begin(), n, 0.0f);
            std::fill_n(inR_.begin(), n, 0.0f);
            render_(inL_.data(), inR_.data(), n);
            for (int i = 0; i < n; ++i) {
                left[done + i] += inL_[size_t(i)];
                right[done + i] += inR_[size_t(i)];
            }
            done += n;
        }
        return;
    }
    const double step = rate_ / outRate;
    for (int i = 0; i < frames; ++i) {
        while (int(pos_) + 1 >= held_) {
            // Keep the last frame for the interpolation across the pull, then pull what the
            // rest of this request needs (at least one frame).
            int keep = 0;
            if (held_ > 0) {
                inL_[0] = inL_[size_t(held_ - 1)];
                inR_[0] = inR_[size_t(held_ - 1)];
                // The kept frame moves to index 0, so the position shifts with it: with 1025 held,
                // 1024.5 becomes 0.5.
                pos_ -= held_ - 1;
                keep = 1;
            }
            // From 24000 to 48000 Hz, 512 remaining frames ask for 256 + 1.
            const double want = std::ceil(double(frames - i) * step) + 1;
            const int n = int(std::clamp(want, 1.0, double(kMaxPull)));
            std::fill_n(inL_.begin() + keep, n, 0.0f);
            std::fill_n(inR_.begin() + keep, n, 0.0f);
            render_(inL_.data() + keep, inR_.data() + keep, n);
            held_ = keep + n;
        }
        const int j = int(pos_);
        const float t = float(pos_ - j);
        left[i] += inL_[size_t(j)] + (inL_[size_t(j) + 1] - inL_[size_t(j)]) * t;
        right[i] += inR_[size_t(j)] + (inR_[size_t(j) + 1] - inR_[size_t(j)]) * t;
        pos_ += step;
    }
}

}  // namespace sorvanne::platform

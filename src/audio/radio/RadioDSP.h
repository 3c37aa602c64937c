#pragma once

#include "core/SplitMix.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// The sound of a police radio: key-up burst, band-limited voice over a faint noise floor, squelch
// tail, soft clipping.
namespace sorvanne::RadioDSP {

// A second-order section in transposed direct form II (a0 = 1) with its state.
struct Biquad {
    float b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    float z1 = 0, z2 = 0;
    float process(float x) {
        const float y = b0 * x + z1;
        z1 = z2 + b1 * x - a1 * y;
        z2 = b2 * x - a2 * y;
        return y;
    }
};

inline constexpr int kRate = 48000;
inline constexpr int kGap = 1920;   // between clips: 40 ms
inline constexpr int kHead = 4320;  // key-up burst: 90 ms
inline constexpr int kTail = 8640;  // squelch: 180 ms
// The speech of one signal, gaps included, at most (about 11.6 minutes, 128 MiB): a low rate
// stretches a clip 48000 times over, and a signal past this would take the memory with it.
inline constexpr size_t kMaxSpeech = size_t(1) << 25;

// The finished mono signal at 48000 Hz of one line's clips at `rate` Hz (not resampled at 0 or
// below); speech past kMaxSpeech is cut. `rng` ends advanced by every draw.
std::vector<float> transmission(const std::vector<std::vector<float>>& clips, int64_t rate, SplitMix& rng);

}  // namespace sorvanne::RadioDSP

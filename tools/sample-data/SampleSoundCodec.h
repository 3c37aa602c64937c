/*
 * Turns 16-bit samples into three kinds of predicted 4-bit blocks and one kind of uncompressed
 * frame. The three predicting coders decode their own codes as they go, so each prediction rests
 * on decoded values and not on the input, and errors do not build up unseen. encodeVag and
 * encodeXa2 carry the last two decoded samples of the winning try into the next block, while
 * encodeVarno starts each block from two samples kept in its head. No block stores how many
 * samples are real, so the caller must keep the count; empty input gives empty bytes.
 */
#pragma once

// Encoders of the sound banks' block formats, for the sample data: each block's filter and shift
// are found by trying them all, every code chosen and scored with the decoders' own rules, so what
// is written decodes back to near its input. Header-only so the tests can round-trip them.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace sample::sound {

using Bytes = std::vector<uint8_t>;
using PCM = std::vector<int16_t>;

// The console's SPU ADPCM: 16-byte blocks of 28 samples.
inline Bytes encodeVag(const PCM& pcm) {
    static constexpr int32_t c1s[5] = {0, 60, 115, 98, 122}, c2s[5] = {0, 0, -52, -55, -60};
    Bytes out;
    int32_t h1 = 0, h2 = 0;
    // A short last block still takes its full 16 bytes: 64000 samples make 2286 blocks, 36576
    // bytes.
    for (size_t start = 0; start < pcm.size(); start += 28) {
        int64_t bestError = std::numeric_limits<int64_t>::max();
        uint8_t best[16] = {};
        int32_t bestH1 = 0, bestH2 = 0;
        for (int f = 0; f < 5; ++f)
            for (int s = 0; s <= 12; ++s) {
                uint8_t block[16] = {uint8_t(f << 4 | s), 0};
                // Every try starts from the history the chosen blocks have left, never from what a
                // rejected try decoded.
                int32_t a = h1, b = h2;
                int64_t error = 0;
                // Codes past the end are left 0: nothing decodes them.
                for (size_t k = 0; k < std::min<size_t>(28, pcm.size() - start); ++k) {
                    const int32_t x = pcm[start + k];
                    // With filter 1 and a newest decoded sample of 1000, p is 60000 >> 6 = 937.
                    // For x = 1000 and shift 6 the step is 64, the guess round(63 / 64) = 1, and
                    // the decoded value 64 + 937 = 1001, an error of 1.
                    const int32_t p = (a * c1s[f] + b * c2s[f]) >> 6;
                    const int32_t step = 4096 >> s;
                    const int guess = int(std::lround(double(x - p) / step));
                    int chosen = 0;
                    int32_t chosenT = 0;
                    int64_t chosenError = std::numeric_limits<int64_t>::max();
                    // The neighbours are tried too, because rounding and clamping in the decoding
                    // can make one of them land closer. A guess far out of range clamps to -8 or 7
                    // all three times.
                    for (int n = guess - 1; n <= guess + 1; ++n) {
                        const int nib = std::clamp(n, -8, 7);
                        const int32_t t = std::clamp(((nib * 4096) >> s) + p, -32768, 32767);
                        // Widened before multiplying: a difference can reach 65535, whose square
                        // does not fit 32 bits.
                        const int64_t e = int64_t(x - t) * (x - t);
                        if (e < chosenError) chosen = nib, chosenT = t, chosenError = e;
                    }
                    error += chosenError;
                    // The earlier sample of each pair takes the low four bits, the opposite of
                    // encodeXa2.
                    block[2 + k / 2] |= uint8_t((k & 1) ? (chosen & 15) << 4 : (chosen & 15));
                    b = a;
                    a = chosenT;
                }
                // Only a smaller error replaces the best, so ties keep the lower filter, then the
                // lower shift. Silence ends as filter 0, shift 0.
                if (error < bestError) {
                    bestError = error;
                    std::copy(block, block + 16, best);
                    bestH1 = a, bestH2 = b;
                }
            }
        h1 = bestH1, h2 = bestH2;
        out.insert(out.end(), best, best + 16);
    }
    return out;
}

// Maroth-XA v2 coded frames: 15 bytes of 28 samples, predicted from the history (h1 newest) that
// the frames before them leave.
inline Bytes encodeXa2(const PCM& pcm, int32_t h1 = 0, int32_t h2 = 0) {
    static constexpr int32_t c1s[4] = {0, 240, 460, 392}, c2s[4] = {0, 0, -208, -220};
    Bytes out;
    for (size_t start = 0; start < pcm.size(); start += 28) {
        int64_t bestError = std::numeric_limits<int64_t>::max();
        uint8_t best[15] = {};
        int32_t bestH1 = 0, bestH2 = 0;
        for (int f = 0; f < 4; ++f)
            for (int s = 0; s <= 12; ++s) {
                // The head byte is at most 0x3C here, so it cannot equal the 0xEE that marks a raw
                // frame.
                uint8_t frame[15] = {uint8_t(f << 4 | s)};
                int32_t a = h1, b = h2;
                int64_t error = 0;
                for (size_t k = 0; k < std::min<size_t>(28, pcm.size() - start); ++k) {
                    const int32_t x = pcm[start + k];
                    // The prediction stays in 1/256 of a sample until the code is added. With
                    // filter 1, a newest sample of 1000 and x = 1000, p is 240000; at shift 6 one
                    // code step is 16384, the guess is 1, and (240000 + 16384) >> 8 gives 1001.
                    const int32_t p = c1s[f] * a + c2s[f] * b;
                    const int guess = int(std::lround((double(x) * 256 - p) / double(1 << (20 - s))));
                    int chosen = 0;
                    int32_t chosenT = 0;
                    int64_t chosenError = std::numeric_limits<int64_t>::max();
                    for (int n = guess - 1; n <= guess + 1; ++n) {
                        const int nib = std::clamp(n, -8, 7);
                        // Puts the four bits at the top of the word so that the arithmetic shift
                        // back extends their sign; the result is nib times 2^(20 - s).
                        const int32_t d = int32_t(uint32_t(nib & 15) << 28) >> (s + 8);
                        const int32_t t = std::clamp((p + d) >> 8, -32768, 32767);
                        const int64_t e = int64_t(x - t) * (x - t);
                        if (e < chosenError) chosen = nib, chosenT = t, chosenError = e;
                    }
                    error += chosenError;
                    frame[1 + k / 2] |= uint8_t((k & 1) ? (chosen & 15) : (chosen & 15) << 4);
                    b = a;
                    a = chosenT;
                }
                if (error < bestError) {
                    bestError = error;
                    std::copy(frame, frame + 15, best);
                    bestH1 = a, bestH2 = b;
                }
            }
        // The next frame is predicted from the winner's decoded samples, so frames must be kept in
        // the order they are made.
        h1 = bestH1, h2 = bestH2;
        out.insert(out.end(), best, best + 15);
    }
    return out;
}

// Maroth-XA v2 raw frames (0xEE): the samples exactly, the last two as the history that follows.
inline Bytes rawXa2(const PCM& pcm) {
    Bytes out;
    // High byte first.
    auto put = [&](int16_t v) {
        out.push_back(uint8_t(uint16_t(v) >> 8));
        out.push_back(uint8_t(v));
    };
    for (size_t start = 0; start < pcm.size(); start += 28) {
        // Positions past the end read as 0, so a short last frame keeps its full 61 bytes, and its
        // two history values may be 0 as well.
        auto at = [&](size_t k) { return k < pcm.size() ? pcm[k] : int16_t(0); };
        out.push_back(0xEE);
        // Newest sample first, matching the h1, h2 order of encodeXa2. To continue with coded
        // frames, pass it sample 27 as h1 and sample 26 as h2.
        put(at(start + 27));
        put(at(start + 26));
        for (size_t k = 0; k < 28; ++k) put(at(start + k));
    }
    return out;
}

// Engine-bank blocks: 19 bytes of 32 samples, each block on its own, predicted in single precision.
inline Bytes encodeVarno(const PCM& pcm) {
    static constexpr float c1s[4] = {0.0f, 0.9375f, 1.796875f, 1.53125f}, c2s[4] = {0.0f, 0.0f, -0.8125f, -0.859375f};
    Bytes out;
    auto out16 = [](float v) { return int32_t(std::clamp(v, -32768.0f, 32767.0f)); };
    for (size_t start = 0; start < pcm.size(); start += 32) {
        auto at = [&](size_t k) { return start + k < pcm.size() ? int32_t(pcm[start + k]) : 0; };
        // Samples past the end are not scored: nothing decodes them.
        auto weight = [&](size_t k) { return start + k < pcm.size() ? 1 : 0; };
        // The first two samples keep their top twelve bits; the low four carry filter and shift.
        const int16_t s0 = int16_t(at(0) & ~0xF), s1 = int16_t(at(1) & ~0xF);
        int64_t bestError = std::numeric_limits<int64_t>::max();
        uint8_t best[19] = {};
        for (int f = 0; f < 4; ++f)
            for (int shift = 0; shift <= 12; ++shift) {
                const float c1 = c1s[f], c2 = c2s[f], scale = float(4096 >> shift);
                // The head holds both starting samples, low byte first. A sample of -13000
                // (0xCD38) is kept as 0xCD30, or -13008, and the freed four bits take the filter;
                // those of the second sample take the shift.
                uint8_t block[19] = {uint8_t((uint16_t(s0) & 0xF0) | f), uint8_t(uint16_t(s0) >> 8),
                                     uint8_t((uint16_t(s1) & 0xF0) | shift), uint8_t(uint16_t(s1) >> 8)};
                float s[32] = {float(s0), float(s1)};
                int64_t error = 0;
                for (int j = 0; j < 15; ++j) {
                    const int n = 2 + 2 * j;
                    int hi = 0, lo = 0;
                    {
                        const int guess = int(std::lround((at(n) - (c1 * s[n - 1] + c2 * s[n - 2])) / scale));
                        int64_t chosenError = std::numeric_limits<int64_t>::max();
                        for (int c = guess - 1; c <= guess + 1; ++c) {
                            const int nib = std::clamp(c, -8, 7);
                            // The order of the additions matters: single precision rounds after
                            // each one, so regrouping the terms can change the decoded value.
                            const float v = (scale * float(nib) + c1 * s[n - 1]) + c2 * s[n - 2];
                            const int64_t e = int64_t(at(n) - out16(v)) * (at(n) - out16(v));
                            // The history keeps the value unclamped; only the score uses the
                            // clamped, truncated one.
                            if (e < chosenError) hi = nib, chosenError = e, s[n] = v;
                        }
                        error += weight(size_t(n)) * chosenError;
                    }
                    {
                        const int guess = int(std::lround((at(n + 1) - (c2 * s[n - 1] + c1 * s[n])) / scale));
                        int64_t chosenError = std::numeric_limits<int64_t>::max();
                        for (int c = guess - 1; c <= guess + 1; ++c) {
                            const int nib = std::clamp(c, -8, 7);
                            // Grouped differently from the even sample above, with the older
                            // sample's term added last. Keep the two forms apart.
                            const float v = c2 * s[n - 1] + (scale * float(nib) + c1 * s[n]);
                            const int64_t e = int64_t(at(n + 1) - out16(v)) * (at(n + 1) - out16(v));
                            if (e < chosenError) lo = nib, chosenError = e, s[n + 1] = v;
                        }
                        error += weight(size_t(n) + 1) * chosenError;
                    }
                    // The earlier sample takes the high four bits.
                    block[4 + j] = uint8_t((hi & 15) << 4 | (lo & 15));
                }
                if (error < bestError) {
                    bestError = error;
                    std::copy(block, block + 19, best);
                }
            }
        out.insert(out.end(), best, best + 19);
    }
    return out;
}

}  // namespace sample::sound

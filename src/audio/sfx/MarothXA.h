#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace sorvanne::MarothXA {

// Frames of the maker's second XA-style ADPCM, as the sound banks, the music streams and the movie
// audio store them: a raw frame (first byte 0xEE) of 61 bytes carries two history values and 28
// big-endian samples; any other first byte starts a coded frame of 15 bytes, 28 four-bit codes.
inline constexpr size_t kFrameSamples = 28;
inline constexpr size_t kRawFrameBytes = 61;
inline constexpr size_t kCodedFrameBytes = 15;
inline constexpr uint8_t kRawFrameTag = 0xEE;

// The two newest samples a channel predicts from: zero at the start of a channel, carried from one
// run of frames to the next (the music's data blocks continue a channel's history).
struct History {
    int32_t h1 = 0;  // newest
    int32_t h2 = 0;
};

// Decodes the frames that start at `offset` into `out`, in order, until `out` is full or the next
// frame does not fit in `data` (an offset at or past the end decodes nothing). A raw frame sets the
// history from its own fields, not from its samples; codes past the end of `out` are not decoded
// and leave the history alone. Returns the number of samples written; the rest of `out` is left
// as it was.
size_t decode(std::span<const uint8_t> data, size_t offset, std::span<int16_t> out, History& history);

}  // namespace sorvanne::MarothXA

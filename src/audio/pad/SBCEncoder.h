#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace sorvanne {

// Encodes PCM into SBC frames (the Bluetooth A2DP subband codec) with 8 subbands, in mono, dual
// channel or stereo (no joint stereo). The analysis history carries over between frames.
struct SBCEncoder {
    enum class Mode { mono = 0, dual = 1, stereo = 2 };

    int rate = 32000;  // 16000, 32000, 44100 or 48000
    int blocks = 16;   // 4, 8, 12 or 16
    Mode mode = Mode::dual;
    int bitpool = 25;  // per block (per channel in mono and dual mode)
    bool snr = false;  // allocation by SNR, else by loudness
    int subbands = 8;  // only 8
    // Per channel, the 80 latest input samples of the analysis filter, newest first.
    std::vector<std::array<double, 80>> x = std::vector<std::array<double, 80>>(2);

    int channels() const { return mode == Mode::mono ? 1 : 2; }
    // The frame's length in bytes: header, scale factors and the samples of a spent bitpool.
    int frameBytes() const;

    // One frame from the first blocks × 8 samples of each channel of `input` (channel 0 first),
    // in 16-bit units. Missing samples count as silence.
    std::vector<uint8_t> encode(const std::vector<std::vector<float>>& input);

    // The SBC CRC-8 (x^8 + x^4 + x^3 + x^2 + 1, start 0x0F) over the first `bitCount` bits.
    static uint8_t crc8(const std::vector<uint8_t>& bytes, int bitCount);
    // The scale factor of a subband whose largest magnitude is `m`.
    static int scaleFactor(double m);
    // Bits per channel and subband for the channels allocated together.
    std::vector<std::array<int, 8>> allocate(const std::vector<std::array<int, 8>>& scaleFactors) const;
    int freqIndex() const;
};

}  // namespace sorvanne

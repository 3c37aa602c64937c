/*
 * Turns blocks of PCM into SBC frames. encode() runs each channel through a windowed cosine filter
 * bank, takes a scale factor per subband from its loudest value, lets allocate() share out the
 * bitpool, then quantizes and packs the result. The bit allocation is not written to the frame: it
 * follows from the header and scale factors alone, so a decoder can repeat it, and any change to
 * its order of steps would break that match. Calls must follow the order of the audio, because `x`
 * carries the filter history between frames.
 */
#include "audio/pad/SBCEncoder.h"

#include <algorithm>
#include <cmath>

namespace sorvanne {
namespace {

// The analysis window of the SBC specification for 8 subbands, signs as its encoder uses them.
constexpr double kProto[80] = {
    0.00000000E+00,  1.56575398E-04,  3.43256425E-04,  5.54620202E-04,  8.23919506E-04,  1.13992507E-03,
    1.47640169E-03,  1.78371725E-03,  2.01182542E-03,  2.10371989E-03,  1.99454554E-03,  1.61656283E-03,
    9.02154502E-04,  -1.78805361E-04, -1.64973098E-03, -3.49717454E-03, 5.65949473E-03,  8.02941163E-03,
    1.04584443E-02,  1.27472335E-02,  1.46525263E-02,  1.59045603E-02,  1.62208471E-02,  1.53184106E-02,
    1.29371806E-02,  8.85757540E-03,  2.92408442E-03,  -4.91578024E-03, -1.46404076E-02, -2.61098752E-02,
    -3.90751381E-02, -5.31873032E-02, 6.79989431E-02,  8.29847578E-02,  9.75753918E-02,  1.11196689E-01,
    1.23264548E-01,  1.33264415E-01,  1.40753505E-01,  1.45389847E-01,  1.46955068E-01,  1.45389847E-01,
    1.40753505E-01,  1.33264415E-01,  1.23264548E-01,  1.11196689E-01,  9.75753918E-02,  8.29847578E-02,
    -6.79989431E-02, -5.31873032E-02, -3.90751381E-02, -2.61098752E-02, -1.46404076E-02, -4.91578024E-03,
    2.92408442E-03,  8.85757540E-03,  1.29371806E-02,  1.53184106E-02,  1.62208471E-02,  1.59045603E-02,
    1.46525263E-02,  1.27472335E-02,  1.04584443E-02,  8.02941163E-03,  -5.65949473E-03, -3.49717454E-03,
    -1.64973098E-03, -1.78805361E-04, 9.02154502E-04,  1.61656283E-03,  1.99454554E-03,  2.10371989E-03,
    2.01182542E-03,  1.78371725E-03,  1.47640169E-03,  1.13992507E-03,  8.23919506E-04,  5.54620202E-04,
    3.43256425E-04,  1.56575398E-04,
};

// Loudness offsets, one row per freqIndex() and one column per subband. They are subtracted, so
// the negative ones raise the need of the lowest band and the positive ones lower that of the
// highest.
constexpr int kOffset8[4][8] = {
    {-2, 0, 0, 0, 0, 0, 0, 1}, {-3, 0, 0, 0, 0, 0, 1, 2}, {-4, 0, 0, 0, 0, 0, 1, 2}, {-4, 0, 0, 0, 0, 0, 1, 2}};

using Matrix = std::array<std::array<double, 16>, 8>;
// Cosine terms that turn the 16 folded window sums into 8 subband values; computed once, on first
// use.
const Matrix& matrix() {
    static const Matrix m = [] {
        Matrix out{};
        for (int k = 0; k < 8; ++k)
            for (int i = 0; i < 16; ++i) out[k][i] = std::cos((k + 0.5) * (i - 4) * M_PI * 0.125);
        return out;
    }();
    return m;
}

struct BitWriter {
    std::vector<uint8_t> bytes;
    int bits = 0;
    // Writes the low `count` bits of `value`, highest first: put(5, 3) appends 101. A byte is
    // added only when the last one is full, so unused bits at the end of a frame stay 0.
    void put(int value, int count) {
        for (int b = count - 1; b >= 0; --b) {
            if (bits % 8 == 0) bytes.push_back(0);
            if ((value >> b) & 1) bytes.back() |= uint8_t(0x80 >> (bits % 8));
            ++bits;
        }
    }
};

}  // namespace

int SBCEncoder::freqIndex() const {
    switch (rate) {
        case 16000: return 0;
        case 44100: return 2;
        case 48000: return 3;
        // Any rate not listed is coded as 32000 Hz.
        default: return 1;
    }
}

int SBCEncoder::frameBytes() const {
    const int c = channels();
    // In stereo both channels share one bitpool per block. The defaults give 4 + 8 + (32 × 25 + 7)
    // / 8 = 112 bytes; in stereo the same settings give 62.
    const int b = mode == Mode::stereo ? blocks : blocks * c;
    return 4 + (4 * subbands * c) / 8 + (b * bitpool + 7) / 8;
}

// Finds the n for which m lies below 2^(n+1), the range the quantizer divides by: 1000 gives 9, as
// 512 ≤ 1000 < 1024. The result is held to 0…15 to fit its four bits in the frame.
int SBCEncoder::scaleFactor(double m) {
    if (m < 2) return 0;
    if (m >= 32768) return 15;
    int n = 1;
    while (n < 14 && m >= std::ldexp(1.0, n + 1)) ++n;
    return n;
}

uint8_t SBCEncoder::crc8(const std::vector<uint8_t>& bytes, int bitCount) {
    uint8_t c = 0x0F;
    for (int i = 0; i < bitCount; ++i) {
        const int b = (bytes[i / 8] >> (7 - i % 8)) & 1;
        // The input bit is combined with the bit about to be shifted out, and the polynomial is
        // applied when they differ.
        c = uint8_t((c << 1) ^ ((b ^ (c >> 7)) ? 0x1D : 0));
    }
    return c;
}

// Lowers a threshold, `bitslice`, from the greatest need until the bitpool is used up; a band gets
// more bits the further its need lies above it. With needs 6 and 3, the rest -5 and a bitpool of
// 5, it stops at threshold 2 with 4 bits for the first band, and the spare bit makes that 5. The
// bitpool must not exceed 128 per channel passed in, 16 bits for each of 8 bands, or the search
// cannot end.
std::vector<std::array<int, 8>> SBCEncoder::allocate(const std::vector<std::array<int, 8>>& sf) const {
    const int channelCount = int(sf.size());
    const int fi = freqIndex();
    std::vector<std::array<int, 8>> need(channelCount), bits(channelCount);
    int bitslice = 0;
    bool any = false;
    for (int ch = 0; ch < channelCount; ++ch)
        for (int sb = 0; sb < 8; ++sb) {
            int n;
            if (snr) n = sf[ch][sb];
            else if (sf[ch][sb] == 0) n = -5;
            else {
                // At 32000 Hz a scale factor of 9 gives (9 + 3) / 2 = 6 in band 0 and (9 - 2) / 2
                // = 3 in band 7.
                const int loudness = sf[ch][sb] - kOffset8[fi][sb];
                n = loudness > 0 ? loudness / 2 : loudness;
            }
            need[ch][sb] = n;
            bitslice = any ? std::max(bitslice, n) : n;
            any = true;
        }
    int bitcount = 0, slicecount = 0;
    do {
        bitcount += slicecount;
        slicecount = 0;
        for (const auto& channel : need)
            for (const int n : channel) {
                // A band costs two bits on entering and one for each further slice, up to 16.
                if (n > bitslice + 1 && n < bitslice + 16) ++slicecount;
                else if (n == bitslice + 1) slicecount += 2;
            }
        if (bitcount + slicecount < bitpool) --bitslice;
    } while (bitcount + slicecount < bitpool);
    // An exact fit takes the last slice too. Otherwise that slice is too big, and the loops below
    // hand out what is left.
    if (bitcount + slicecount == bitpool) {
        bitcount = bitpool;
        --bitslice;
    }
    for (int ch = 0; ch < channelCount; ++ch)
        for (int sb = 0; sb < 8; ++sb)
            bits[ch][sb] = need[ch][sb] < bitslice + 2 ? 0 : std::min(need[ch][sb] - bitslice, 16);
    // Spare bits go from the lowest band up: one to a band already in use, or two to a band just
    // under the threshold if two are left.
    for (int sb = 0; sb < 8 && bitcount < bitpool; ++sb)
        for (int ch = 0; ch < channelCount && bitcount < bitpool; ++ch) {
            if (bits[ch][sb] >= 2 && bits[ch][sb] < 16) {
                ++bits[ch][sb];
                ++bitcount;
            } else if (need[ch][sb] == bitslice + 1 && bitpool > bitcount + 1) {
                bits[ch][sb] = 2;
                bitcount += 2;
            }
        }
    // Whatever still remains goes one bit at a time to bands below 16.
    for (int sb = 0; sb < 8 && bitcount < bitpool; ++sb)
        for (int ch = 0; ch < channelCount && bitcount < bitpool; ++ch)
            if (bits[ch][sb] < 16) {
                ++bits[ch][sb];
                ++bitcount;
            }
    return bits;
}

std::vector<uint8_t> SBCEncoder::encode(const std::vector<std::vector<float>>& input) {
    const int c = channels();
    const int m = 8;
    if (int(x.size()) < c) x.resize(c);
    // s[blk][ch][sb]
    std::vector<std::array<std::array<double, 8>, 2>> s(blocks);
    const Matrix& mat = matrix();
    for (int ch = 0; ch < c; ++ch) {
        const std::vector<float>* in = ch < int(input.size()) ? &input[ch] : nullptr;
        auto& h = x[ch];
        for (int blk = 0; blk < blocks; ++blk) {
            // Makes room for 8 new samples at the front; copying from the back keeps the
            // overlapping ranges intact.
            std::copy_backward(h.begin(), h.end() - 8, h.end());
            for (int i = 0; i < 8; ++i) {
                // Newest first: in block 0, h[0] takes sample 7 and h[7] sample 0.
                const size_t at = size_t(blk * 8 + 7 - i);
                h[i] = in && at < in->size() ? double((*in)[at]) : 0.0;
            }
            double y[16];
            for (int i = 0; i < 16; ++i) {
                double sum = 0;
                // Folds the 80 windowed samples into 16 sums, five samples to each.
                for (int j = 0; j < 5; ++j) sum += kProto[i + 16 * j] * h[i + 16 * j];
                y[i] = sum;
            }
            for (int k = 0; k < m; ++k) {
                double sum = 0;
                for (int i = 0; i < 16; ++i) sum += mat[k][i] * y[i];
                s[blk][ch][k] = sum;
            }
        }
    }
    std::vector<std::array<int, 8>> sf(c);
    for (int ch = 0; ch < c; ++ch)
        for (int sb = 0; sb < m; ++sb) {
            double largest = 0;
            for (int blk = 0; blk < blocks; ++blk) largest = std::max(largest, std::abs(s[blk][ch][sb]));
            sf[ch][sb] = scaleFactor(largest);
        }
    std::vector<std::array<int, 8>> bits;
    // Stereo allocates both channels from one bitpool; the other modes give each channel its own.
    if (mode == Mode::stereo) bits = allocate(sf);
    else
        for (int ch = 0; ch < c; ++ch) bits.push_back(allocate({sf[ch]})[0]);

    // The defaults give 0x40 | 0x30 | 0x04 | 0 | 1 = 0x75.
    const int second = (freqIndex() << 6) | ((blocks / 4 - 1) << 4) | (int(mode) << 2) | (snr ? 2 : 0) | 1;
    BitWriter out, crc;
    out.put(0x9C, 8);
    out.put(second, 8);
    out.put(bitpool, 8);
    // Holds the place of the CRC, filled in at the end. `crc` collects only what the checksum
    // covers: the two bytes after the first, then the scale factors.
    out.put(0, 8);
    crc.put(second, 8);
    crc.put(bitpool, 8);
    for (int ch = 0; ch < c; ++ch)
        for (int sb = 0; sb < m; ++sb) {
            out.put(sf[ch][sb], 4);
            crc.put(sf[ch][sb], 4);
        }
    for (int blk = 0; blk < blocks; ++blk)
        for (int ch = 0; ch < c; ++ch)
            for (int sb = 0; sb < m; ++sb) {
                const int b = bits[ch][sb];
                if (b < 1) continue;
                const double levels = std::ldexp(1.0, b) - 1;
                // Maps the range ±2^(sf+1) onto 0…levels: with 2 bits and a scale factor of 9, 512
                // gives (0.5 + 1) × 3 × 0.5 = 2.25, stored as 2. The clamp matters for values
                // beyond the top scale factor's range.
                const double q = (s[blk][ch][sb] / std::ldexp(1.0, sf[ch][sb] + 1) + 1) * levels * 0.5;
                out.put(int(std::clamp(std::trunc(q), 0.0, levels)), b);
            }
    out.bytes[3] = crc8(crc.bytes, crc.bits);
    return out.bytes;
}

}  // namespace sorvanne

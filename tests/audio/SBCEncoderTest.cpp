/*
 * Encodes short signals and checks the finished frames, together with the encoder's bit
 * allocation, scale-factor thresholds, CRC and frame sizes. The allocation test reads the scale
 * factors back out of a frame and hands them to allocate(), so it works on the values the encoder
 * really wrote. The encoder carries sample history from one encode() to the next, so a frame
 * depends on the calls before it.
 */
#include "audio/pad/SBCEncoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

namespace sorvanne {
namespace {

// The 4-bit scale factors after the 4-byte header, channel-major.
std::vector<int> scaleFactors(const std::vector<uint8_t>& frame, int channels) {
    std::vector<int> out;
    // Two factors share a byte, high nibble first: i = 5 reads the low half of frame[6].
    for (int i = 0; i < 8 * channels; ++i) out.push_back((frame[4 + i / 2] >> (i % 2 ? 0 : 4)) & 15);
    return out;
}

int spent(const std::array<int, 8>& bits) { return std::accumulate(bits.begin(), bits.end(), 0); }

std::vector<float> sine(int n, double cycles, double amplitude) {
    std::vector<float> x(n);
    for (int i = 0; i < n; ++i) x[i] = float(amplitude * std::sin(2 * M_PI * cycles * i / n));
    return x;
}

TEST(SBCEncoder, SilenceSpendsTheWholeBitpool) {
    SBCEncoder e;
    const std::vector<uint8_t> frame = e.encode({std::vector<float>(128, 0.0f), std::vector<float>(128, 0.0f)});
    // 4 header bytes, 8 bytes for 16 four-bit factors, then 2 channels × 16 blocks × 25 bits = 100
    // bytes.
    ASSERT_EQ(frame.size(), 112u);
    EXPECT_EQ(frame[0], 0x9C);
    EXPECT_EQ(frame[1], 0x75);
    EXPECT_EQ(frame[2], 0x19);
    for (const int sf : scaleFactors(frame, 2)) EXPECT_EQ(sf, 0);
    const auto bits = e.allocate({std::array<int, 8>{}});
    // 4 + 7 × 3 = 25: the one bit left over goes to the first band.
    EXPECT_EQ(bits[0], (std::array<int, 8>{4, 3, 3, 3, 3, 3, 3, 3}));
}

TEST(SBCEncoder, DualChannelsKeepTheirOwnPools) {
    SBCEncoder e;
    const std::vector<float> loud = sine(128, 9, 32767);
    e.encode({loud, std::vector<float>(128, 0.0f)});  // fills the history
    const std::vector<uint8_t> frame = e.encode({loud, std::vector<float>(128, 0.0f)});
    ASSERT_EQ(frame.size(), 112u);
    const std::vector<int> sf = scaleFactors(frame, 2);
    EXPECT_GT(*std::max_element(sf.begin(), sf.begin() + 8), 10);
    for (int i = 8; i < 16; ++i) EXPECT_EQ(sf[i], 0) << i;
    std::array<int, 8> left{}, right{};
    std::copy(sf.begin(), sf.begin() + 8, left.begin());
    std::copy(sf.begin() + 8, sf.end(), right.begin());
    EXPECT_EQ(spent(e.allocate({left})[0]), 25);
    EXPECT_EQ(spent(e.allocate({right})[0]), 25);
    // Stereo shares one pool between both channels.
    e.mode = SBCEncoder::Mode::stereo;
    const auto shared = e.allocate({left, right});
    EXPECT_EQ(spent(shared[0]) + spent(shared[1]), 25);
}

TEST(SBCEncoder, ScaleFactorThresholds) {
    // The factor is the exponent of the highest power of two not above the magnitude, held to
    // 0–15: 3.999 gives 1, 4.0 gives 2, 1e9 stops at 15.
    const std::pair<double, int> cases[] = {{0, 0}, {1.999, 0}, {2.0, 1}, {3.999, 1}, {4.0, 2}, {16384, 14},
                                            {32767.9, 14}, {32768, 15}, {1e9, 15}};
    for (const auto& [m, sf] : cases) EXPECT_EQ(SBCEncoder::scaleFactor(m), sf) << m;
}

TEST(SBCEncoder, HeaderCrcAndFrameLengths) {
    SBCEncoder e{.rate = 44100, .blocks = 8, .mode = SBCEncoder::Mode::stereo, .bitpool = 32, .snr = true};
    const std::vector<uint8_t> frame = e.encode({sine(64, 3, 1000), sine(64, 5, 2000)});
    EXPECT_EQ(frame[1], 0x9B);
    EXPECT_EQ(int(frame.size()), e.frameBytes());
    // The stored CRC covers the second and third header bytes and the scale factors.
    std::vector<uint8_t> covered = {frame[1], frame[2]};
    covered.insert(covered.end(), frame.begin() + 4, frame.begin() + 12);
    // The length counts bits: 2 header bytes are 16, and 16 factors of 4 bits are 64.
    EXPECT_EQ(frame[3], SBCEncoder::crc8(covered, 16 + 64));
    EXPECT_EQ(SBCEncoder::crc8({}, 0), 0x0F);

    SBCEncoder mono{.mode = SBCEncoder::Mode::mono};
    EXPECT_EQ(mono.frameBytes(), 58);
    SBCEncoder stereo{.mode = SBCEncoder::Mode::stereo};
    // One pool serves both channels here: 4 + 8 + 16 × 25 / 8 = 62.
    EXPECT_EQ(stereo.frameBytes(), 62);
    EXPECT_EQ(SBCEncoder{}.frameBytes(), 112);
    EXPECT_EQ(int(mono.encode({sine(128, 4, 20000)}).size()), 58);
}

}  // namespace
}  // namespace sorvanne

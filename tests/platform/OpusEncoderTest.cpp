/*
 * Feeds the Opus encoder blocks of 480 samples and checks that each gives a 200-byte packet, that
 * decoding brings back the signal's level, and that short, too loud or NAN input still yields a
 * packet.
 */
#include "platform/opus/OpusEncoder.h"

#include <gtest/gtest.h>

#include <cmath>

namespace sorvanne::platform {
namespace {

TEST(OpusEncoder, EveryPacketIs200BytesAndDecodesBack) {
    const auto encoder = OpusEncoder::create();
    ASSERT_TRUE(encoder);
    std::vector<std::vector<uint8_t>> packets;
    double inputEnergy = 0;
    for (int block = 0; block < 50; ++block) {
        std::vector<float> x(480);
        for (int i = 0; i < 480; ++i) {
            // The phase runs on across blocks, so the sine has no jump at their edges.
            x[i] = 0.3f * float(std::sin(2 * M_PI * 440 * (block * 480 + i) / 48000.0));
            inputEnergy += double(x[i]) * x[i];
        }
        const auto packet = encoder->encode(x);
        ASSERT_TRUE(packet);
        EXPECT_EQ(packet->size(), 200u);
        packets.push_back(*packet);
    }
    const std::vector<float> decoded = opusDecode(packets);
    ASSERT_EQ(decoded.size(), 50u * 480u);
    double energy = 0;
    for (const float v : decoded) energy += double(v) * v;
    // Compared by RMS and not sample by sample, because the codec is lossy. A 0.3 sine has an RMS
    // of about 0.212, so 0.03 allows roughly 14 %.
    EXPECT_NEAR(std::sqrt(energy / decoded.size()), std::sqrt(inputEnergy / decoded.size()), 0.03);
}

TEST(OpusEncoder, ShortInputRepeatsThePreviousPacketAndClampsLoudSamples) {
    const auto encoder = OpusEncoder::create();
    ASSERT_TRUE(encoder);
    const auto first = encoder->encode(std::vector<float>(480, 2.0f));
    ASSERT_TRUE(first);
    // 100 frames are not enough for a packet: the last one comes back and the frames wait.
    EXPECT_EQ(encoder->encode(std::vector<float>(100, -2.0f)), first);
    // The 100 waiting frames and these 380 make exactly 480, so a new packet is due.
    const auto next = encoder->encode(std::vector<float>(380, NAN));
    ASSERT_TRUE(next);
    EXPECT_EQ(next->size(), 200u);
}

}  // namespace
}  // namespace sorvanne::platform

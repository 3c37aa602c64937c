#include "audio/radio/Sibilon.h"
#include "audio/SpeechTesting.h"

#include <cmath>
#include <gtest/gtest.h>

namespace sorvanne::test {
namespace {

using Sibilon::Decoder;

// Codes of the multipulse commands used below, in model 0.
constexpr uint32_t kPlusOne = 1;     // command 6, 2 bits
constexpr uint32_t kZeroRun = 0xFF;  // command 2, 8 bits
constexpr uint32_t kLarge = 0x7F;    // command 0, 8 bits

// The codec parameters (threshold 32, first gain 8, ratio 1.04) and the reflection indices of a
// frame with zero coefficients; index 0 picks the model.
void frameStart(SpeechBits& w, bool reduced, bool multipulse) {
    w.put(reduced, 1).put(0, 4).put(0, 4).put(0, 6);
    w.put(multipulse ? 31 : 32, 6);
    for (int k = 1; k < 4; ++k) w.put(32, 6);
    for (int k = 4; k < 12; ++k) w.put(16, 5);
}

void subframeStart(SpeechBits& w) { w.put(0, 8).put(0, 4).put(0, 6); }

// Fills a subframe of the multipulse model from `position` with zero runs; a large pulse leaves
// the reader in model 1, where the run has a 7-bit code.
void zeroRest(SpeechBits& w, int position, int model) {
    for (; position < 108; position += 70, model = 0) {
        if (model == 1) w.put(0x7F, 7);
        else w.put(kZeroRun, 8);
        w.put(63, 6);
    }
}

Decoder decode(const SpeechBits& w, std::vector<float>& out) {
    Decoder d(false);
    d.data = w.bytes;
    out.assign(432, 0);
    d.decodeFrame(out);
    return d;
}

// The reader holds 8 to 15 bits ahead of the bits it has taken.
int64_t bitsTaken(const Decoder& d) { return 8 * d.pos - d.nbits; }

TEST(Sibilon, TablesHoldTheQuantiserAndTheCommandCodes) {
    const auto& rc = Sibilon::rc();
    EXPECT_EQ(rc[0], 0.0f);
    EXPECT_EQ(rc[32], 0.0f);
    EXPECT_EQ(rc[1], -0.996775985f);
    EXPECT_EQ(rc[31], -0.0515870005f);
    EXPECT_EQ(rc[33], 0.0515870005f);
    EXPECT_EQ(rc[63], 0.996775985f);
    // Rising from entry 1 to 63, with 0 in between at 32.
    for (int i = 2; i < 64; ++i) {
        if (i == 32) continue;
        EXPECT_GT(rc[size_t(i)], rc[size_t(i - 1)]) << i;
    }
    const auto& book = Sibilon::codebook();
    EXPECT_EQ(book[0][0x07], 13);
    EXPECT_EQ(book[0][0x17], 14);
    EXPECT_EQ(book[0][0xFF], 2);
    EXPECT_EQ(book[1][0x3F], 1);
    EXPECT_EQ(book[1][0x2B], 16);
    // Every command's code is a prefix: whatever follows it, the same command is read.
    for (int m = 0; m < 2; ++m)
        for (int x = 0; x < 256; ++x) {
            const int cmd = book[size_t(m)][size_t(x)], len = Sibilon::commands()[size_t(cmd)].length;
            EXPECT_EQ(book[size_t(m)][size_t(x & ((1 << len) - 1))], cmd) << m << " " << x;
        }
}

TEST(Sibilon, HeaderTagsAndTheirDefaults) {
    Bytes clip = speechHeader(3, 2, 5000, 4);
    const auto h = Sibilon::parseHeader(clip);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->version, 3);
    EXPECT_EQ(h->channels, 2);
    EXPECT_EQ(h->samples, 5000);
    EXPECT_EQ(h->codec, 4);
    EXPECT_EQ(h->rate, 22050);
    EXPECT_EQ(h->platform, 6);
    EXPECT_EQ(h->headerSize, int64_t(clip.size()));
    // A rate of 0 is the default; no "PT" is no header.
    Bytes zeroRate = clip;
    zeroRate[12 + 2 * 6 + 2] = zeroRate[12 + 2 * 6 + 3] = zeroRate[12 + 2 * 6 + 4] = zeroRate[12 + 2 * 6 + 5] = 0;
    EXPECT_EQ(Sibilon::parseHeader(zeroRate)->rate, 22050);
    clip[9] = 'X';
    EXPECT_FALSE(Sibilon::parseHeader(clip));
    EXPECT_FALSE(Sibilon::parseHeader(Bytes(clip.begin(), clip.begin() + 15)));
}

TEST(Sibilon, APcmPatchedClipDecodesExactly) {
    std::vector<int16_t> pcm(1000);
    for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = int16_t(int(i * 97 % 65536) - 32768);
    const auto mono = Sibilon::decodeMono(pcmSpeechClip({pcm}));
    ASSERT_TRUE(mono);
    EXPECT_EQ(mono->rate, 22050);
    ASSERT_EQ(mono->samples.size(), pcm.size());
    for (size_t i = 0; i < pcm.size(); ++i) ASSERT_EQ(mono->samples[i], float(pcm[i]) / 32768.0f) << i;
}

TEST(Sibilon, ATwoChannelClipAveragesItsChannels) {
    const std::vector<int16_t> a(500, 1000), b(500, -3000);
    const auto mono = Sibilon::decodeMono(pcmSpeechClip({a, b}));
    ASSERT_TRUE(mono);
    ASSERT_EQ(mono->samples.size(), 500u);
    for (const float x : mono->samples) ASSERT_FLOAT_EQ(x, -1000.0f / 32768.0f);
}

// Any count of channels is decoded and averaged; with more than the bytes can give a frame each,
// none takes any samples and the clip is its declared silence.
TEST(AllowanceRadio, AnyChannelCountIsAveraged) {
    for (const size_t n : {size_t(9), size_t(16), size_t(40)}) {
        SCOPED_TRACE(n);
        // Channels of 100, the first −100·(n − 1) and the second 32: the sum is 32 − 100.
        std::vector<std::vector<int16_t>> channels(n, std::vector<int16_t>(500, 100));
        channels[0] = std::vector<int16_t>(500, int16_t(-100 * int(n - 1)));
        channels[1] = std::vector<int16_t>(500, 32);
        const auto mono = Sibilon::decodeMono(pcmSpeechClip(channels));
        ASSERT_TRUE(mono);
        ASSERT_EQ(mono->samples.size(), 500u);
        for (const float x : mono->samples) ASSERT_NEAR(x, (32.0f - 100.0f) / 32768.0f / float(n), 1e-7f);
    }
    Bytes many = speechHeader(0, 0x7FFFFFFF, 600);
    speechBlock(many, 432, {Bytes(64, 0x55)});
    const auto silent = Sibilon::decodeMono(many);
    ASSERT_TRUE(silent);
    EXPECT_EQ(silent->samples, std::vector<float>(600, 0.0f));
}

TEST(Sibilon, DecodedValuesRoundToSixteenBits) {
    EXPECT_EQ(Sibilon::toUnit(40000), 0.9999695f);
    EXPECT_EQ(Sibilon::toUnit(-40000), -1.0f);
    EXPECT_EQ(Sibilon::toUnit(0.5f), 1.0f / 32768.0f);
    EXPECT_EQ(Sibilon::toUnit(-0.5f), -1.0f / 32768.0f);
    EXPECT_EQ(Sibilon::toUnit(std::nanf("")), 0.0f);
}

TEST(Sibilon, ALargePulseCountsItsOneBits) {
    SpeechBits w;
    frameStart(w, false, true);
    for (int j = 0; j < 4; ++j) {
        subframeStart(w);
        w.put(kLarge, 8).put(0b0111, 4).put(0, 1);  // three 1 bits, a 0 bit, sign 0
        zeroRest(w, 1, 1);
    }
    std::vector<float> out;
    const Decoder d = decode(w, out);
    EXPECT_EQ(d.exc[5], -10.0f);
    EXPECT_EQ(d.exc[6], 0.0f);
    EXPECT_EQ(bitsTaken(d), w.count);
}

TEST(Sibilon, AZeroRunStopsAtTheSubframesEnd) {
    struct Case {
        int pulses;         // +1 pulses before the run
        int zeros;          // what the run writes
        int64_t extraBits;  // after the run, to finish the subframe
    };
    for (const Case c : {Case{100, 7, 2}, Case{105, 3, 0}}) {
        SpeechBits w;
        frameStart(w, false, true);
        for (int j = 0; j < 4; ++j) {
            subframeStart(w);
            for (int i = 0; i < c.pulses; ++i) w.put(kPlusOne, 2);
            w.put(kZeroRun, 8).put(0, 6);
            if (c.extraBits) w.put(kPlusOne, 2);
        }
        std::vector<float> out;
        const Decoder d = decode(w, out);
        SCOPED_TRACE(c.pulses);
        EXPECT_EQ(d.exc[size_t(5 + c.pulses - 1)], 1.0f);
        for (int k = 0; k < c.zeros; ++k) EXPECT_EQ(d.exc[size_t(5 + c.pulses + k)], 0.0f) << k;
        EXPECT_EQ(d.exc[112], c.extraBits ? 1.0f : 0.0f);
        // The cut run leaves the reader exactly at the next subframe.
        EXPECT_EQ(bitsTaken(d), w.count);
    }
}

TEST(Sibilon, ReducedBandFillsOrInterpolatesTheOtherPhase) {
    SpeechBits w;
    frameStart(w, true, false);
    for (int j = 0; j < 4; ++j) {
        subframeStart(w);  // gain 8, no pitch
        w.put(0, 1).put(j == 0 ? 1 : 0, 1);
        for (int i = 0; i < 54; ++i) w.put(3, 2);  // +2 everywhere coded
    }
    std::vector<float> out;
    decode(w, out);
    // Zero coefficients leave the excitation as it is: gain × pulse.
    for (int i = 0; i < 54; ++i) {
        EXPECT_EQ(out[size_t(2 * i)], 16.0f) << i;
        EXPECT_EQ(out[size_t(2 * i + 1)], 0.0f) << i;
        // Interpolated with the gain halved: the coded phase gives 4 × 2.
        EXPECT_EQ(out[size_t(108 + 2 * i)], 8.0f) << i;
    }
    const double taps = 0.01803268 - 0.11459156 + 0.59738594;
    EXPECT_NEAR(out[108 + 51], 16 * taps, 1e-4);
    // At the end the guard samples beyond the subframe count as 0.
    EXPECT_NEAR(out[108 + 107], 8 * taps, 1e-4);
}

TEST(Sibilon, ThePitchPredictorRepeatsThePastALagLater) {
    SpeechBits w;
    frameStart(w, false, false);
    subframeStart(w);
    w.put(3, 2);  // +2 at the first position, gain 8
    for (int i = 1; i < 108; ++i) w.put(0, 1);
    for (int j = 1; j < 4; ++j) {
        w.put(10, 8).put(15, 4).put(0, 6);  // lag 10, pitch gain 1, no pulses
        for (int i = 0; i < 108; ++i) w.put(0, 1);
    }
    std::vector<float> out;
    decode(w, out);
    // One subframe plus the lag: every 118 samples.
    float total = 0;
    for (const float x : out) total += std::fabs(x);
    EXPECT_EQ(total, 64.0f);
    for (const int at : {0, 118, 236, 354}) EXPECT_EQ(out[size_t(at)], 16.0f) << at;
}

TEST(Sibilon, CodecParametersAreReadOncePerStream) {
    SpeechBits w;
    frameStart(w, false, false);
    for (int j = 0; j < 4; ++j) {
        subframeStart(w);
        for (int i = 0; i < 108; ++i) w.put(0, 1);
    }
    silentFrame(w, false);
    std::vector<float> out;
    Decoder d(false);
    d.data = w.bytes;
    out.assign(432, 0);
    d.decodeFrame(out);
    d.decodeFrame(out);
    EXPECT_EQ(bitsTaken(d), w.count);
}

TEST(Sibilon, DamagedClipsAreBoundedByTheirBytes) {
    // Counts far beyond what the bytes carry, and no channels.
    Bytes clip = speechHeader(0, 1, 0x7FFFFFFF);
    speechBlock(clip, 0xFFFFFFFF, {Bytes(64, 0x55)});
    const auto huge = Sibilon::decodeMono(clip);
    ASSERT_TRUE(huge);
    EXPECT_LE(huge->samples.size(), size_t(432 * 16));
    EXPECT_FALSE(Sibilon::decodeMono(speechHeader(0, 0, 100)));
    EXPECT_FALSE(Sibilon::decodeMono(speechHeader(0, 1, 100, 7)));
    // A channel reads its own block and nothing after it: blocks that point far ahead, at a run of
    // 1 bits, decode as if the run were zeros (and it is not read once per block).
    auto pointingAhead = [](uint8_t run) {
        constexpr int kBlocks = 200, kBlockSize = 32;
        Bytes clip = speechHeader(0, 1, 0);
        const size_t runStart = clip.size() + kBlocks * kBlockSize;
        for (int k = 0; k < kBlocks; ++k) {
            const size_t at = clip.size();
            clip.insert(clip.end(), {'S', 'C', 'D', 'l', kBlockSize, 0, 0, 0});
            putLE(clip, 2 * 432);
            putLE(clip, uint32_t(runStart - (at + 16) - 1));
            clip.resize(at + kBlockSize, 0);
        }
        clip.resize(clip.size() + 60000, run);
        return Sibilon::decodeMono(clip);
    };
    const auto ones = pointingAhead(0xFF), zeros = pointingAhead(0);
    ASSERT_TRUE(ones && zeros);
    EXPECT_EQ(ones->samples.size(), size_t(200 * 2 * 432));
    EXPECT_EQ(ones->samples, zeros->samples);
    // No data blocks: the declared count of zeros.
    const auto empty = Sibilon::decodeMono(speechHeader(0, 1, 300));
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->samples, std::vector<float>(300, 0.0f));
}

}  // namespace
}  // namespace sorvanne::test

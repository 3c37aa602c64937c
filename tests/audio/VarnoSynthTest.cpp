/*
 * Runs the synth on generated engine banks read from the sample directory and checks how it moves
 * through a recording. A test starts a synth at an RPM, may send it a new one with update, and
 * then draws packets; each packet moves the playback position and brings the current position
 * closer to the target. The tests read these positions and counters directly, and one sets them to
 * force a backward jump. The last tests check VarnoVoice's interpolation, the RPM heard in the
 * output, and the period search which that measurement relies on.
 */
#include "audio/sfx/SFXAnalysis.h"
#include "audio/sfx/VarnoSynth.h"
#include "core/FileRead.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <gtest/gtest.h>
#include <vector>

namespace sorvanne {
namespace {

// The sample generator's banks: an engine sweeping linearly in RPM, cycle by cycle.
std::shared_ptr<const VarnoData> sampleBank(const char* name) {
    // A missing file and a refused bank both give null, which the callers catch with ASSERT_TRUE
    // before using the bank.
    const auto file = readFile(std::filesystem::path(SORVANNE_SAMPLE_DIR) / "map-data/SLUS-24680/sound/VARNO" / name);
    return file ? VarnoData::parse(*file) : nullptr;
}

TEST(VarnoSynth, PacketAndCrossFadeSizesFollowTheRate) {
    // The two lengths keep the same proportion, about 22 to 1: 352 / 22 = 16 and 243 / 22 is close
    // to 11.
    const std::tuple<const char*, int, int> cases[] = {{"V8_ACCEL.VRN", 352, 16}, {"I6_ACCEL.VRN", 243, 11}};
    for (const auto& [name, packet, overlap] : cases) {
        const auto bank = sampleBank(name);
        ASSERT_TRUE(bank) << name;
        const VarnoSynth synth(bank);
        EXPECT_EQ(synth.packetSize, packet) << name;
        EXPECT_EQ(synth.noJumpSize, packet) << name;
        EXPECT_EQ(synth.overlapSize, overlap) << name;
    }
}

TEST(VarnoSynth, UpdateArrivesOverItsPacketsAndConstantRPMRepeatsCycles) {
    const auto bank = sampleBank("V8_ACCEL.VRN");
    ASSERT_TRUE(bank);
    VarnoSynth synth(bank);
    std::vector<int16_t> packet;
    synth.start(2000);
    const int start = synth.playbackPos;
    // Right after start no jump is allowed: one whole packet straight on.
    EXPECT_EQ(synth.nextPacket(packet), synth.packetSize);
    EXPECT_EQ(synth.playbackPos, start + synth.packetSize);
    // The empty vector is grown by the call to hold more than the packet, so the number of samples
    // to play is the returned length and never the vector's size.
    EXPECT_GE(packet.size(), size_t(synth.packetSize + synth.overlapSize + 8));

    synth.update(5000, 60);
    EXPECT_EQ(synth.packetCountdown, 6);
    const int from = synth.currentPos, to = synth.targetPos;
    synth.nextPacket(packet);
    // Each packet covers the remaining distance divided by the packets left. With 100 samples to
    // go, the first of six moves lround(16.67) = 17.
    EXPECT_EQ(synth.currentPos, from + int(std::lround(float(to - from) / 6)));
    for (int k = 1; k < 6; ++k) synth.nextPacket(packet);
    EXPECT_EQ(synth.currentPos, to);
    // The countdown rests at 1 after arrival instead of reaching 0.
    EXPECT_EQ(synth.packetCountdown, 1);

    // At a steady RPM the playback stays within about a cycle of it, jumping back each time it
    // gets a cycle ahead.
    for (int k = 0; k < 200; ++k) {
        synth.nextPacket(packet);
        EXPECT_EQ(synth.currentPos, to);
        // The distance is taken in cycles, because their length in samples changes along the
        // recording.
        const float lead = bank->sampleToCycle(synth.playbackPos) - bank->sampleToCycle(synth.currentPos);
        EXPECT_GT(lead, -0.6f) << k;
        EXPECT_LT(lead, 1.6f) << k;
    }
}

// A jump covers whole cycles, so a request 2.5 cycles behind still moves back by only 2.
TEST(VarnoSynth, BackwardJumpKeepsThePhaseAndThePacketLengthRule) {
    const auto bank = sampleBank("V8_ACCEL.VRN");
    ASSERT_TRUE(bank);
    // The playback at phase 0.3 of cycle 20, the requested position 2 or 2.5 cycles behind it.
    struct Case {
        float behind;
        // Samples that must still be played straight on before a jump is allowed.
        int noJump;
        int first;  // samples played before the jump
    };
    const int P = 352, O = 16;
    for (const Case c : {Case{2.0f, 0, 0}, Case{2.5f, P - 5, P - 5}}) {
        VarnoSynth synth(bank);
        synth.start(2000);
        // Positions are set by hand after start to get an exact phase. Current and target are made
        // equal so that the request does not move during the packet.
        synth.playbackPos = bank->cycleToSample(20.3f);
        synth.currentPos = synth.targetPos = bank->cycleToSample(20.3f - c.behind);
        synth.noJumpRemaining = c.noJump;
        const int jumpFrom = synth.playbackPos + c.first;
        const int landing = bank->cycleToSample(bank->sampleToCycle(jumpFrom) - 2);
        std::vector<int16_t> packet;
        const int length = synth.nextPacket(packet);
        // A jump at 0 leaves room for the cross-fade, so the packet keeps its 352 samples. A jump
        // at 347 needs 347 + 16 = 363, and the packet grows to that.
        EXPECT_EQ(length, c.first + O <= P - 1 ? P : c.first + O) << c.behind;
        EXPECT_EQ(synth.playbackPos, landing + length - c.first) << c.behind;
        const float phase = bank->sampleToCycle(landing);
        EXPECT_NEAR(phase - std::floor(phase), bank->sampleToCycle(jumpFrom) - 20, 0.01f) << c.behind;
        // The cross-fade starts on the outgoing side.
        EXPECT_EQ(packet[size_t(c.first)], bank->samples[size_t(jumpFrom)]) << c.behind;
        // A jump starts a new waiting time of one packet, less what this packet already played
        // after it: 352 − 16 − 336 = 0 in the first case, 352 − 16 = 336 in the second.
        EXPECT_EQ(synth.noJumpRemaining, synth.noJumpSize - O - std::max(0, P - c.first - O)) << c.behind;
    }
}

// Positions follow the bank's lookups alone: at and above the top RPM the request is the
// recording's end, and a packet read past it is silent yet keeps its length.
TEST(VarnoSynth, RequestsAtAndAboveTheTopRPMPlayTheRecordingsEnd) {
    for (const char* name : {"V8_ACCEL.VRN", "V8_DECEL.VRN", "I6_ACCEL.VRN"}) {
        SCOPED_TRACE(name);
        const auto bank = sampleBank(name);
        ASSERT_TRUE(bank);
        const int end = bank->freqPos.back();
        for (const float rpm : {bank->maxFrequency, bank->maxFrequency + 1000}) {
            VarnoSynth synth(bank);
            synth.start(rpm);
            EXPECT_EQ(synth.playbackPos, end) << rpm;
            // Moves the target away from the end first; otherwise the check below could pass on
            // the value left by start.
            synth.update(rpm * 0.5f, 0);
            synth.update(rpm, 0);
            EXPECT_EQ(synth.targetPos, end) << rpm;
        }
    }
    const auto bank = sampleBank("V8_ACCEL.VRN");
    ASSERT_TRUE(bank);
    VarnoSynth synth(bank);
    synth.start(bank->maxFrequency + 1000);
    // Too short and filled with 7, so the call has to both grow the buffer and write the silence
    // itself.
    std::vector<int16_t> packet(4, 7);
    EXPECT_EQ(synth.nextPacket(packet), synth.packetSize);
    for (int k = 0; k < synth.packetSize; ++k) ASSERT_EQ(packet[size_t(k)], 0) << k;
}

TEST(VarnoVoice, HalfStepsInterpolateBetweenPacketSamples) {
    const auto bank = sampleBank("V8_ACCEL.VRN");
    ASSERT_TRUE(bank);
    // A second synth started at the same RPM yields the same first packet, which gives the voice's
    // expected values.
    VarnoSynth reference(bank);
    reference.start(3000);
    std::vector<int16_t> packet;
    reference.nextPacket(packet);
    const float x0 = packet[0] / 32768.0f, x1 = packet[1] / 32768.0f, x2 = packet[2] / 32768.0f;

    VarnoVoice voice(bank);
    voice.synth.start(3000);
    // The voice begins from silence and takes two calls for each source sample, so the first
    // packet sample is reached in full on the fourth call.
    const float expected[] = {0, 0, x0 / 2, x0, (x0 + x1) / 2, x1, (x1 + x2) / 2, x2};
    for (float e : expected) EXPECT_FLOAT_EQ(voice.next(0.5), e);
}

TEST(VarnoSynth, PlaysTheRequestedRPMWithinTwoPercent) {
    const auto bank = sampleBank("V8_ACCEL.VRN");
    ASSERT_TRUE(bank);
    for (const float f : {0.1f, 0.35f, 0.6f, 0.85f}) {
        const float rpm = bank->minFrequency + (bank->maxFrequency - bank->minFrequency) * f;
        VarnoSynth synth(bank);
        synth.start(rpm);
        std::vector<int16_t> packet(1024);
        std::vector<float> out;
        for (int k = 0; k < 60; ++k) {
            const int n = synth.nextPacket(packet);
            out.insert(out.end(), packet.begin(), packet.begin() + n);
        }
        // Keeps the end of the output, where playback has settled: 60 packets of 352 make 21120
        // samples, of which the first 5120 go.
        if (out.size() > 16000) out.erase(out.begin(), out.end() - 16000);
        const double cycle = bank->sampleRate * 120.0 / rpm;
        // The range of 0.8 to 1.25 cycles leaves out half and double the cycle, which could also
        // match well and give a wrong RPM.
        const int lag = SFXAnalysis::period(out, int(cycle * 0.8), int(cycle * 1.25));
        const double measured = bank->sampleRate * 120.0 / lag;
        EXPECT_NEAR(measured, rpm, rpm * 0.02) << f;
    }
}

TEST(SFXAnalysis, PeriodFindsThePureTone) {
    std::vector<float> tone(2000);
    for (size_t i = 0; i < tone.size(); ++i) tone[i] = float(std::sin(2 * M_PI * double(i) / 100));
    EXPECT_EQ(SFXAnalysis::period(tone, 80, 125), 100);
    // Too short for the longest lag.
    EXPECT_EQ(SFXAnalysis::period(std::span(tone).first(100), 80, 125), 80);
}

}  // namespace
}  // namespace sorvanne

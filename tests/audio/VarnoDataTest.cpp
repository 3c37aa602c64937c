/*
 * Writes small engine-sound banks as bytes, has VarnoData parse them and checks what comes out:
 * refusals, decoded samples, and the lookups between RPM, cycle and sample position. A test alters
 * fields of a VarnoFile, whose defaults form a bank that parses, and turns it into bytes; parsed
 * then gives a shared bank or an empty pointer. Sound comes from varnoBlock, 19 bytes for 32
 * samples. One test goes further and plays its bank through a VarnoVoice, starting the synth
 * before it reads any output.
 */
#include "audio/sfx/VarnoData.h"
#include "audio/sfx/VarnoSynth.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace sorvanne {
namespace {

using Bytes = std::vector<uint8_t>;

struct VarnoFile {
    float minRPM = 1000, maxRPM = 2000;
    int rate = 32000;
    // Three positions bound two equal RPM steps, so 1000, 1500 and 2000 RPM lie at samples 0, 101
    // and 300. The last may equal the sample count but the cycles end earlier, at 170.
    std::vector<int32_t> freqPos{0, 101, 300};
    std::vector<int32_t> cyclePos{0, 40, 75, 105, 130, 150, 170};
    int count = 300;
    Bytes blocks;  // silent blocks enough for `count` when empty

    // The fixed part takes 32 bytes: 8 of magic, the two RPM floats at 8 and 12, then the four
    // integers from 16 on. The refusal cases patch the cycle count at byte 20 and the sample count
    // at byte 24, so this order must stay. Values are copied in the host's byte order.
    Bytes bytes() const {
        Bytes out{'V', 'r', 'n', 'o', '2', 0, 0, 0};
        auto put = [&](const void* p) { out.insert(out.end(), (const uint8_t*)p, (const uint8_t*)p + 4); };
        // The file stores the number of intervals, one less than the number of positions: 2 for
        // the default RPM table and 6 for the cycles.
        const int32_t header[] = {int32_t(freqPos.size()) - 1, int32_t(cyclePos.size()) - 1, count, rate};
        put(&minRPM);
        put(&maxRPM);
        for (const int32_t& v : header) put(&v);
        for (const int32_t& v : freqPos) put(&v);
        for (const int32_t& v : cyclePos) put(&v);
        // A part block still takes 19 bytes: 300 samples need (300 + 31) / 32 = 10 blocks, 190
        // zero bytes.
        if (blocks.empty()) out.resize(out.size() + 19 * size_t((count + 31) / 32));
        out.insert(out.end(), blocks.begin(), blocks.end());
        return out;
    }
};

std::shared_ptr<const VarnoData> parsed(const VarnoFile& f) { return VarnoData::parse(f.bytes()); }

// A block of two stored samples (their low four bits cleared), a filter and shift, and 15 code bytes.
Bytes varnoBlock(int16_t s0, int16_t s1, int filter, int shift, uint8_t codes) {
    // The filter and the shift sit in the low four bits of each sample's low byte. Sample 0x1230
    // with filter 2 gives the bytes 0x32, 0x12.
    Bytes b{uint8_t((uint16_t(s0) & 0xF0) | filter), uint8_t(uint16_t(s0) >> 8), uint8_t((uint16_t(s1) & 0xF0) | shift),
            uint8_t(uint16_t(s1) >> 8)};
    // Only the 15 new bytes take the value of codes. Each holds two 4-bit codes, which with the
    // two stored samples makes 32.
    b.resize(19, codes);
    return b;
}

TEST(VarnoData, RefusesWhatIsNotAWholeBank) {
    // A case either damages the finished bytes, or changes a field and writes the file again so
    // that its counts and tables still agree. Equal neighbours are enough to refuse a cycle table
    // (75, 75), and a last cycle at 301 is one past the 300 samples.
    const std::pair<std::string, std::function<void(VarnoFile&, Bytes&)>> cases[] = {
        {"32 bytes", [](VarnoFile&, Bytes& b) { b.resize(32); }},
        {"magic", [](VarnoFile&, Bytes& b) { b[4] = '3'; }},
        {"blocks cut short", [](VarnoFile&, Bytes& b) { b.pop_back(); }},
        {"no cycles", [](VarnoFile& f, Bytes& b) { f.cyclePos = {0}, b = f.bytes(); }},
        {"rate 0", [](VarnoFile& f, Bytes& b) { f.rate = 0, b = f.bytes(); }},
        {"cycles that do not rise", [](VarnoFile& f, Bytes& b) { f.cyclePos[3] = 75, b = f.bytes(); }},
        {"cycles past the recording", [](VarnoFile& f, Bytes& b) { f.cyclePos.back() = 301, b = f.bytes(); }},
        {"RPM positions falling", [](VarnoFile& f, Bytes& b) { f.freqPos = {0, 120, 100}, b = f.bytes(); }},
        {"negative RPM position", [](VarnoFile& f, Bytes& b) { f.freqPos[0] = -1, b = f.bytes(); }},
        {"infinite RPM", [](VarnoFile& f, Bytes& b) { f.maxRPM = INFINITY, b = f.bytes(); }},
        // Counts whose sizes wrap in 32 bits must not pass for small ones.
        {"huge cycle count", [](VarnoFile&, Bytes& b) { std::memcpy(&b[20], "\xff\xff\xff\x7f", 4); }},
        {"huge sample count", [](VarnoFile&, Bytes& b) { std::memcpy(&b[24], "\xff\xff\xff\x7f", 4); }},
    };
    // The unspoiled file has to pass first, or the refusals below could come from something other
    // than the spoiling.
    EXPECT_TRUE(parsed(VarnoFile{}));
    for (const auto& [what, spoil] : cases) {
        VarnoFile f;
        Bytes b = f.bytes();
        spoil(f, b);
        std::string why;
        EXPECT_FALSE(VarnoData::parse(b, &why)) << what;
        EXPECT_FALSE(why.empty()) << what << ": the refusal says why";
    }
    VarnoFile negative;
    negative.rate = -1;
    EXPECT_FALSE(parsed(negative));
}

// Any rate of 1 Hz or more is a bank, and an engine plays from it: each packet at least a sample,
// a read step the voice can take, every output a sample value.
TEST(AllowanceSound, AnEngineBankOfAnyRateFromOneHertzPlays) {
    // The ends are the lowest accepted rate and the largest a signed 32-bit field can hold.
    for (const int rate : {1, 45, 3999, 192001, 2147483647}) {
        SCOPED_TRACE(rate);
        VarnoFile f;
        f.rate = rate;
        f.blocks = varnoBlock(0x1230, -0x0450, 2, 4, 0x5A);
        for (int b = 1; b < 10; ++b) {
            const Bytes more = varnoBlock(int16_t(0x0100 * b), 0, 1, 6, uint8_t(0x37 + b));
            f.blocks.insert(f.blocks.end(), more.begin(), more.end());
        }
        const auto bank = parsed(f);
        ASSERT_TRUE(bank);
        EXPECT_EQ(bank->sampleRate, rate);
        VarnoVoice voice(bank);
        voice.synth.start(1500);
        voice.synth.update(1900, 60);
        // At 1 Hz the 2000 reads cover about 0.04 of a sample, so they test the start only; at the
        // largest rate the ratio is near 44739 and the cap of 64 applies.
        const double step = std::min(double(rate) / 48000, 64.0);
        for (int i = 0; i < 2000; ++i) {
            const float v = voice.next(step);
            // Written as two comparisons so that a NaN fails as well.
            ASSERT_TRUE(v >= -1 && v <= 1) << i << ": " << v;
        }
    }
}

TEST(VarnoData, BlocksDecodeInSinglePrecision) {
    // Two blocks for 40 samples: the second gives samples 32–39 only.
    VarnoFile f;
    f.freqPos = {0, 40};
    f.cyclePos = {0, 20, 40};
    f.count = 40;
    // Each code byte 0x7F gives its high half first: 7 for the even samples, then 0xF, which is −1
    // as a signed 4-bit value, for the odd ones.
    f.blocks = varnoBlock(16, -32, 0, 12, 0x7F);
    const Bytes second = varnoBlock(0x1230, 0x0450, 0, 12, 0x7F);
    f.blocks.insert(f.blocks.end(), second.begin(), second.end());
    const auto bank = parsed(f);
    ASSERT_TRUE(bank);
    ASSERT_EQ(bank->samples.size(), 40u);
    EXPECT_EQ(bank->samples[0], 16);
    EXPECT_EQ(bank->samples[1], -32);
    // Filter 0, shift 12: the codes unscaled, 7 and −1 in turn.
    for (int n = 2; n < 32; ++n) EXPECT_EQ(bank->samples[size_t(n)], n % 2 ? -1 : 7) << n;
    EXPECT_EQ(bank->samples[32], 0x1230);
    EXPECT_EQ(bank->samples[33], 0x0450);
    EXPECT_EQ(bank->minPeriod, 20);

    // Filter 2 with no codes: the prediction runs past 16 bits and on from the unclamped values.
    const auto out = VarnoData::decode(varnoBlock(0, 24000, 2, 13, 0x00), 0, 32);
    // Both lists run the same recurrence, but only one feeds clamped values back. The first
    // prediction is 1.796875 · 24000 = 43125; one list goes on from that, the other from 32767.
    std::vector<float> free{0, 24000}, clamped{0, 24000};
    for (int n = 2; n < 32; ++n) {
        free.push_back(1.796875f * free[size_t(n) - 1] + -0.8125f * free[size_t(n) - 2]);
        clamped.push_back(std::clamp(1.796875f * clamped[size_t(n) - 1] + -0.8125f * clamped[size_t(n) - 2], -32768.0f, 32767.0f));
    }
    EXPECT_EQ(out[2], 32767);
    bool differs = false;
    for (size_t n = 0; n < 32; ++n) {
        // The cast drops the fraction, so the decoder is expected to truncate toward zero and not
        // to round.
        EXPECT_EQ(out[n], int16_t(std::clamp(free[n], -32768.0f, 32767.0f))) << n;
        differs |= out[n] != int16_t(clamped[n]);
    }
    // If the two lists never parted, the comparison above could not tell a decoder that feeds back
    // clamped values from one that does not.
    EXPECT_TRUE(differs);
    // Blocks beyond the data are silence.
    EXPECT_EQ(VarnoData::decode(varnoBlock(0x100, 0x100, 0, 12, 0x77), 10, 32), std::vector<int16_t>(32, 0));
}

TEST(VarnoData, LookupsFindRPMsAndCycles) {
    const auto bank = parsed(VarnoFile{});
    ASSERT_TRUE(bank);
    const VarnoData& v = *bank;
    // Requests outside the RPM range stop at the table's ends, and NaN counts as the lowest.
    EXPECT_EQ(v.frequencyToSample(900), 0);
    EXPECT_EQ(v.frequencyToSample(NAN), 0);
    EXPECT_EQ(v.frequencyToSample(2500), 300);
    EXPECT_EQ(v.frequencyToSample(1250), 51);  // 50.5, away from zero
    EXPECT_EQ(v.frequencyToSample(1750), 201);  // 101 + 0.5 · 199 = 200.5
    EXPECT_EQ(v.cycleToSample(-1), 0);
    // Half of the third cycle, which runs from 75 to 105: 75 + 0.5 · 30 = 90.
    EXPECT_EQ(v.cycleToSample(2.5f), 90);
    EXPECT_EQ(v.cycleToSample(9), 170);
    EXPECT_EQ(v.cyclePeriod(0), 40);
    // At a boundary the period is the mean of the cycles on both sides, (40 + 35) / 2 = 37.5.
    // Between boundaries it is interpolated, so 0.5 gives the middle of 40 and 37.5.
    EXPECT_EQ(v.cyclePeriod(1), 37.5f);
    EXPECT_EQ(v.cyclePeriod(0.5f), 38.75f);
    EXPECT_EQ(v.cyclePeriod(11), 20);
    EXPECT_EQ(v.sampleToCycle(105), 3.0f);
    // Cycle 3 is 25 samples long, so 12 samples into it is 12 / 25 = 0.48.
    EXPECT_FLOAT_EQ(v.sampleToCycle(105 + 12), 3.48f);
    EXPECT_EQ(v.sampleToCycle(-5), 0.0f);
    EXPECT_EQ(v.sampleToCycle(500), 6.0f);
    for (int s = 0; s <= 170; ++s) EXPECT_NEAR(v.cycleToSample(v.sampleToCycle(s)), s, 1) << s;
    // The factor 120 is 60 seconds times two revolutions a cycle. The 40-sample cycle gives 96000
    // RPM and the 20-sample one 192000.
    EXPECT_FLOAT_EQ(v.cycleRPM().first, 120.0f * 32000 / 40);
    EXPECT_FLOAT_EQ(v.cycleRPM().second, 120.0f * 32000 / 20);

    int16_t into[20] = {};
    // A range has to lie wholly inside the 300 samples: 290 + 20 runs over, while 280 + 20 ends
    // exactly on the limit and passes.
    EXPECT_FALSE(v.getSamples(300 - 10, 20, into));
    EXPECT_FALSE(v.getSamples(-1, 2, into));
    EXPECT_TRUE(v.getSamples(5, 0, into));
    EXPECT_TRUE(v.getSamples(280, 20, into));

    // One cycle: the same length throughout.
    VarnoFile one;
    // The cycle starts at sample 10, not 0, so sample 35 is (35 − 10) / 50 = 0.5 of the way
    // through.
    one.cyclePos = {10, 60};
    const auto single = parsed(one);
    ASSERT_TRUE(single);
    for (float c : {0.0f, 0.5f, 1.0f, 3.0f}) EXPECT_EQ(single->cyclePeriod(c), 50) << c;
    EXPECT_FLOAT_EQ(single->sampleToCycle(35), 0.5f);
}

TEST(VarnoData, TheSearchSettlesOnLongIrregularTables) {
    // Cycles from 400 samples down to 30 and back: a guess by proportion lands far off.
    VarnoFile f;
    f.cyclePos = {0};
    // The lengths fall from 400 to 102 over the first 150 cycles, then vary between 100 and 106.
    for (int k = 0; k < 300; ++k) f.cyclePos.push_back(f.cyclePos.back() + (k < 150 ? 400 - 2 * k : 100 + k % 7));
    f.count = f.cyclePos.back();
    f.freqPos = {0, f.count};
    const auto bank = parsed(f);
    ASSERT_TRUE(bank);
    // The loop stops short of the end because there the cycle would be 300, and the check of the
    // next position would read past the table.
    for (int s = 0; s < f.count; s += 7) {
        const float c = bank->sampleToCycle(s);
        const int k = int(c);
        ASSERT_LE(f.cyclePos[size_t(k)], s) << s;
        ASSERT_GT(f.cyclePos[size_t(k) + 1], s) << s;
        ASSERT_NEAR(bank->cycleToSample(c), s, 1) << s;
    }
}

}  // namespace
}  // namespace sorvanne

/*
 * Turns a Vrno2 engine recording into samples plus two position tables, and answers lookups
 * between RPM, cycle number and sample position. parse checks the header, the sizes and the tables
 * before it decodes, and returns a bank only when all of them hold. The lookups rely on those
 * checks: they index and divide without testing the tables again. Positions are sample indices
 * into the decoded recording, and fractional results come from linear interpolation between
 * neighbouring table entries.
 */
#include "audio/sfx/VarnoData.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace sorvanne {
namespace {

constexpr int64_t kHeaderBytes = 32;
constexpr int64_t kBlockBytes = 19;
// Two samples stored whole and 15 bytes of two 4-bit steps each: 2 + 30 = 32 samples from 4 + 15 =
// 19 bytes.
constexpr int kBlockSamples = 32;
constexpr int kMaxGuesses = 63;

// The CD-ROM XA prediction filters; indices of 4 and more predict nothing.
constexpr float kVarnoFilter1[4] = {0.0f, 0.9375f, 1.796875f, 1.53125f};
constexpr float kVarnoFilter2[4] = {0.0f, 0.0f, -0.8125f, -0.859375f};

int32_t le32(const uint8_t* p) { return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24); }

float leFloat(const uint8_t* p) {
    const uint32_t bits = uint32_t(le32(p));
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

int16_t toSample(float v) { return int16_t(std::clamp(v, -32768.0f, 32767.0f)); }

// Rounds half away from zero, as the lookups ask.
int rounded(float v) { return int(std::lround(v)); }

std::vector<int32_t> table(const uint8_t* p, int64_t count) {
    std::vector<int32_t> values(static_cast<size_t>(count));
    for (int64_t i = 0; i < count; ++i) values[size_t(i)] = le32(p + 4 * i);
    return values;
}

}  // namespace

std::shared_ptr<const VarnoData> VarnoData::parse(std::span<const uint8_t> file, std::string* why) {
    // Each reason starts with the byte offset of what it is about.
    auto refuse = [why](int64_t at, const std::string& reason) -> std::shared_ptr<const VarnoData> {
        if (why) *why = "byte " + std::to_string(at) + ": " + reason;
        return nullptr;
    };
    const int64_t size = int64_t(file.size());
    // The size test comes first, so the tag comparison and the header reads below stay inside the
    // file.
    if (size <= kHeaderBytes || std::memcmp(file.data(), "Vrno2", 5) != 0) return refuse(0, "no es un banco de motor Vrno2");
    const uint8_t* p = file.data();
    auto bank = std::make_shared<VarnoData>();
    bank->minFrequency = leFloat(p + 8);
    bank->maxFrequency = leFloat(p + 12);
    // The fields are read as signed, so a count of 2^31 or more turns negative and is refused by
    // the next checks.
    const int64_t segs = le32(p + 16), cycles = le32(p + 20), count = le32(p + 24), rate = le32(p + 28);
    if (segs < 0 || cycles < 1 || count < 1) return refuse(16, "cabecera sin tramos, ciclos o muestras");
    if (rate < 1) return refuse(28, "frecuencia de muestreo menor que 1 Hz");
    if (!std::isfinite(bank->minFrequency) || !std::isfinite(bank->maxFrequency))
        return refuse(8, "RPM mínimas o máximas no finitas");
    // 64-bit sizes: counts near 2^31 must not wrap into a small "fits".
    const int64_t freqAt = kHeaderBytes, cycleAt = freqAt + 4 * (segs + 1), blocksAt = cycleAt + 4 * (cycles + 1);
    // The division rounds up, as a partly used last block is still stored whole: 33 samples need 2
    // blocks, 38 bytes.
    const int64_t needed = blocksAt + kBlockBytes * ((count + kBlockSamples - 1) / kBlockSamples);
    if (needed > size)
        return refuse(16, "cortado: sus cuentas piden " + std::to_string(needed) + " bytes y tiene " + std::to_string(size));
    bank->segCount = int(segs);
    bank->cycleCount = int(cycles);
    bank->sampleCount = int(count);
    bank->sampleRate = int(rate);
    // Both tables hold one entry more than their count, because they store boundaries: entry k + 1
    // ends what entry k begins. The last one may equal the sample count, one past the final
    // sample.
    bank->freqPos = table(p + freqAt, segs + 1);
    bank->cyclePos = table(p + cycleAt, cycles + 1);
    // The lookups divide by cycle lengths and read the recording at these positions: both tables
    // must rise (cycles strictly) and stay within it.
    auto within = [count](int32_t v) { return v >= 0 && v <= count; };
    if (!std::all_of(bank->freqPos.begin(), bank->freqPos.end(), within) ||
        !std::all_of(bank->cyclePos.begin(), bank->cyclePos.end(), within) ||
        !std::is_sorted(bank->freqPos.begin(), bank->freqPos.end()) ||
        std::adjacent_find(bank->cyclePos.begin(), bank->cyclePos.end(), std::greater_equal<>()) != bank->cyclePos.end())
        return refuse(freqAt, "tablas de RPM o de ciclos que no suben dentro de la grabación");
    // The strict rise checked above makes this at least 1, so sampleToCycle can divide by it.
    int32_t shortest = int32_t(count);
    for (int k = 0; k < bank->cycleCount; ++k) shortest = std::min(shortest, bank->cyclePos[k + 1] - bank->cyclePos[k]);
    bank->minPeriod = float(shortest);
    bank->samples = decode(file, blocksAt, bank->sampleCount);
    return bank;
}

// Each block carries its own first two samples, so blocks decode independently and no filter state
// passes between them. Only whole blocks are read; samples that the data does not reach stay 0.
std::vector<int16_t> VarnoData::decode(std::span<const uint8_t> data, int64_t offset, int count) {
    std::vector<int16_t> out(size_t(std::max(count, 0)));
    const int64_t size = int64_t(data.size());
    const int64_t blocks = offset >= 0 && offset < size ? (size - offset) / kBlockBytes : 0;
    float s[kBlockSamples];
    for (int64_t b = 0; b < blocks && b * kBlockSamples < count; ++b) {
        const uint8_t* p = data.data() + offset + kBlockBytes * b;
        // The high nibble and the next byte form the top 12 bits of a sample, while the low nibble
        // carries the filter index. Bytes 0x42, 0x01 give sample 0x0140 = 320 and filter 2.
        s[0] = float(int16_t(uint16_t(p[1] << 8 | (p[0] & 0xF0))));
        s[1] = float(int16_t(uint16_t(p[3] << 8 | (p[2] & 0xF0))));
        const int f = p[0] & 0x0F;
        const float c1 = f < 4 ? kVarnoFilter1[f] : 0.0f, c2 = f < 4 ? kVarnoFilter2[f] : 0.0f;
        const int shift = p[2] & 0x0F;
        // A shift of 0 scales by 4096 and 12 by 1; from 13 up the steps count for nothing and only
        // the prediction remains.
        const float scale = shift < 13 ? float(4096 >> shift) : 0.0f;
        for (int j = 0; j < 15; ++j) {
            const int n = 2 + 2 * j;
            const uint8_t byte = p[4 + j];
            // Moving the nibble to the top and shifting back extends its sign: 0x9 becomes -7, and
            // 0x7 stays 7.
            const float high = float(int32_t(uint32_t(byte) << 24) >> 28);
            const float low = float(int32_t(uint32_t(byte) << 28) >> 28);
            // The grouping is the recording's own: another order rounds differently.
            s[n] = (scale * high + c1 * s[n - 1]) + c2 * s[n - 2];
            s[n + 1] = c2 * s[n - 1] + (scale * low + c1 * s[n]);
        }
        const int first = int(b) * kBlockSamples, n = std::min(kBlockSamples, count - first);
        // Clamping happens only on output; the prediction above runs on the unclamped floats.
        for (int k = 0; k < n; ++k) out[size_t(first + k)] = toSample(s[k]);
    }
    return out;
}

int VarnoData::frequencyToSample(float rpm) const {
    if (segCount < 1) return 0;
    if (!(rpm > minFrequency)) return freqPos[0];  // NaN too
    if (rpm >= maxFrequency) return freqPos[size_t(segCount)];
    // The returns above leave minFrequency < rpm < maxFrequency, so the divisor is positive even
    // for a header with the two swapped. With 1000 to 7000 RPM in 3 segments, 4000 gives x = 1.5,
    // halfway through segment 1; if that runs from 400 to 1000, the result is 700.
    float x = (rpm - minFrequency) * float(segCount) / (maxFrequency - minFrequency);
    // A header's extreme frequencies overflow both differences into infinity, and their ratio is NaN.
    if (std::isnan(x)) x = 0;
    // The upper limit matters when x rounds up to segCount: entry d + 1 must still exist.
    const int d = std::clamp(int(std::floor(std::clamp(x, 0.0f, float(segCount)))), 0, segCount - 1);
    const float a = float(freqPos[size_t(d)]), b = float(freqPos[size_t(d) + 1]);
    return rounded((x - float(d)) * (b - a) + a);
}

// Positions outside the recording's cycles go to the first or last boundary, NaN to the first.
// With cycle 0 running from 100 to 300, 0.25 gives 150.
int VarnoData::cycleToSample(float c) const {
    if (cycleCount < 1) return 0;
    if (!(c > 0)) return cyclePos[0];
    if (c >= float(cycleCount)) return cyclePos[size_t(cycleCount)];
    const int k = std::min(int(std::floor(c)), cycleCount - 1);
    const float a = float(cyclePos[size_t(k)]), b = float(cyclePos[size_t(k) + 1]);
    return rounded((c - float(k)) * (b - a) + a);
}

// Cycle length at boundary k: the mean of the cycles on either side, or the single adjoining cycle
// at the ends. Boundaries 0, 100, 220 give 100, 110 and 120.
float VarnoData::boundaryPeriod(int k) const {
    if (k <= 0 || cycleCount == 1) return float(cyclePos[1] - cyclePos[0]);
    if (k >= cycleCount) return float(cyclePos[size_t(cycleCount)] - cyclePos[size_t(cycleCount) - 1]);
    return float(cyclePos[size_t(k) + 1] - cyclePos[size_t(k) - 1]) / 2;
}

float VarnoData::cyclePeriod(float c) const {
    if (cycleCount < 1) return 0;
    // A one-cycle bank has one length throughout.
    if (cycleCount == 1) return boundaryPeriod(0);
    c = std::isnan(c) ? 0.0f : std::clamp(c, 0.0f, float(cycleCount));
    const int k = std::min(int(std::floor(c)), cycleCount);
    if (k == cycleCount) return boundaryPeriod(k);
    // Blending between boundary values keeps the period continuous from one cycle to the next.
    // With the periods 100 and 110, c = 0.5 gives 105.
    const float a = boundaryPeriod(k), b = boundaryPeriod(k + 1);
    return a + (c - float(k)) * (b - a);
}

// Inverse of cycleToSample, up to its rounding, by an interpolating search. The answer stays
// within lo to hi - 1. For boundaries 0, 100, 220 and s = 160, the first guess is 160 / 220 * 2 =
// 1.45, so m = 1, and the result is 1 + 60 / 120 = 1.5.
float VarnoData::sampleToCycle(int s) const {
    if (cycleCount < 1 || s <= cyclePos[0]) return 0;
    if (s >= cyclePos[size_t(cycleCount)]) return float(cycleCount);
    auto within = [&](int m) {
        return float(m) + float(int64_t(s) - cyclePos[size_t(m)]) / float(cyclePos[size_t(m) + 1] - cyclePos[size_t(m)]);
    };
    int lo = 0, hi = cycleCount, m = 0;
    for (int guess = 0; guess < kMaxGuesses; ++guess) {
        const float span = float(cyclePos[size_t(hi)] - cyclePos[size_t(lo)]);
        const float x = float(int64_t(s) - cyclePos[size_t(lo)]) / span * float(hi - lo);
        // Kept within lo…hi − 1, where the answer lies, so every guess narrows the range.
        m = lo + int(std::floor(std::clamp(x, 0.0f, float(hi - lo - 1))));
        m = std::clamp(m, 0, cycleCount - 1);
        if (s < cyclePos[size_t(m)]) {
            hi = m;
            // No cycle is shorter than minPeriod, which limits how far back the answer can be: 250
            // samples before m with a minPeriod of 100 means at most 3 cycles.
            lo = std::max(lo, m - int(std::ceil(double(cyclePos[size_t(m)] - s) / minPeriod)));
        } else if (s < cyclePos[size_t(m) + 1]) {
            return within(m);
        } else {
            lo = m + 1;
            // The same limit upwards, plus one because hi is exclusive.
            hi = std::min(hi, m + int(std::ceil(double(s - cyclePos[size_t(m)]) / minPeriod)) + 1);
        }
        if (hi <= lo) break;
    }
    return within(m);
}

// Copies the whole range or nothing. An empty request succeeds wherever it starts, and the 64-bit
// sum keeps a large start and count from wrapping past the check.
bool VarnoData::getSamples(int start, int count, int16_t* into) const {
    if (count <= 0) return true;
    if (start < 0 || int64_t(start) + count - 1 >= sampleCount) return false;
    std::memcpy(into, samples.data() + start, size_t(count) * sizeof(int16_t));
    return true;
}

// RPM of the first and the last cycle, counting two revolutions per cycle, hence 120 rather than
// 60. At 32000 Hz a cycle of 1280 samples gives 3000. Needs a parsed bank, whose cycles are never
// empty.
std::pair<float, float> VarnoData::cycleRPM() const {
    const float rate = 120.0f * float(sampleRate);
    return {rate / float(cyclePos[1] - cyclePos[0]),
            rate / float(cyclePos[size_t(cycleCount)] - cyclePos[size_t(cycleCount) - 1])};
}

}  // namespace sorvanne

#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace sorvanne {

// A granular engine bank ("Vrno2"): one recording of an engine sweeping from its lowest to its
// highest RPM, where each RPM is reached (freqPos) and where every engine cycle starts (cyclePos).
// Immutable once parsed; the audio thread reads it without a lock.
class VarnoData {
public:
    // None unless `file` is a whole, valid bank: the magic, a sane header, both tables present and
    // rising within the recording, every sample block present. `why`, when given, then says which.
    static std::shared_ptr<const VarnoData> parse(std::span<const uint8_t> file, std::string* why = nullptr);

    // `count` samples from the 19-byte blocks at `offset` (each block stands alone: 32 samples
    // predicted in single precision from two stored ones); zero where `data` runs out.
    static std::vector<int16_t> decode(std::span<const uint8_t> data, int64_t offset, int count);

    // The position where the recording runs at `rpm`; the ends outside the recorded range.
    int frequencyToSample(float rpm) const;
    // The position of the fractional cycle number `c`; the ends outside the recording.
    int cycleToSample(float c) const;
    // The cycle length in samples around the fractional cycle `c`.
    float cyclePeriod(float c) const;
    // The fractional cycle number of the position `s`: a search bounded to 63 guesses.
    float sampleToCycle(int s) const;
    // Copies `count` samples from `start`; false, copying nothing, when that run leaves the
    // recording (true for a count of 0 or less).
    bool getSamples(int start, int count, int16_t* into) const;
    // The RPM of the first and of the last cycle (a cycle is two turns).
    std::pair<float, float> cycleRPM() const;

    float minFrequency = 0, maxFrequency = 0;
    int segCount = 0, cycleCount = 0, sampleCount = 0, sampleRate = 0;
    std::vector<int32_t> freqPos, cyclePos;
    std::vector<int16_t> samples;
    float minPeriod = 0;  // the shortest cycle, and never more than sampleCount

private:
    float boundaryPeriod(int k) const;
};

}  // namespace sorvanne

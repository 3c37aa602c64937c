#pragma once

#include "audio/sfx/VarnoData.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace sorvanne {

// A continuous engine at any RPM out of one bank: the recording plays at its own rate and is kept
// at the requested RPM by jumps of whole engine cycles, each cross-faded so the phase carries on.
// Output comes in packets of about 11 ms. Audio thread only, by the voice that owns it.
class VarnoSynth {
public:
    explicit VarnoSynth(std::shared_ptr<const VarnoData> data);

    // Jumps straight to the RPM.
    void start(float frequency);
    // Moves toward the RPM over ⌊latencyMs / 11⌋ + 1 packets.
    void update(float frequency, float latencyMs);
    // Writes the next packet at the start of `packet` (grown to P + O + 8 when shorter) and
    // returns its valid length. Stretches outside the recording are silent.
    int nextPacket(std::vector<int16_t>& packet);

    std::shared_ptr<const VarnoData> data;
    int packetSize = 0;   // P: the sample rate × 11 ms
    int noJumpSize = 0;   // the shortest distance between two jumps
    int overlapSize = 0;  // O: the cross-fade, the sample rate × 0.5 ms
    int playbackPos = 0;
    int currentPos = 0;
    int targetPos = 0;
    int packetCountdown = 1;
    int noJumpRemaining = 0;
    float currentCycle = 0;
    std::vector<int16_t> buff;  // the incoming side of a cross-fade
    bool started = false;

private:
    void copy(int count, int16_t* into);
};

// Reads a synthesiser's packets one output sample at a time with linear interpolation at any step.
class VarnoVoice {
public:
    explicit VarnoVoice(std::shared_ptr<const VarnoData> data);

    // The next output sample, `step` recording samples after the last one.
    float next(double step);

    VarnoSynth synth;
    std::vector<int16_t> pkt;
    int pktLen = 0, pktPos = 0;
    double frac = 0;
    float prev = 0, cur = 0;
};

}  // namespace sorvanne

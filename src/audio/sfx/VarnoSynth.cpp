/*
 * Turns one engine recording into an endless run of packets. Two positions move through the
 * recording: currentPos follows the requested RPM, and playbackPos is where samples are read.
 * nextPacket measures the lag between them in engine cycles and, once it reaches a whole number,
 * moves the reading by that many cycles under a cross-fade. VarnoVoice pulls those packets as it
 * needs them and interpolates between their samples.
 */
#include "audio/sfx/VarnoSynth.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace sorvanne {
namespace {

// A rate of 32 bits times 11 ms still fits an int.
int roundedSize(double v) { return int(std::lround(v)); }

}  // namespace

// The sizes are read through `data`, which must not be null and is declared first so that it is
// set before them. At 44100 Hz a packet is 485 samples and a fade 22.
VarnoSynth::VarnoSynth(std::shared_ptr<const VarnoData> bank)
    : data(std::move(bank)),
      packetSize(std::max(1, roundedSize(data->sampleRate * 0.011))),
      noJumpSize(packetSize),
      overlapSize(std::max(1, roundedSize(data->sampleRate * 0.0005))),
      buff(size_t(std::max(overlapSize, 256))) {}

void VarnoSynth::start(float frequency) {
    targetPos = currentPos = playbackPos = data->frequencyToSample(frequency);
    packetCountdown = 1;
    // A full distance left means the first packet after a start cannot jump.
    noJumpRemaining = noJumpSize;
    currentCycle = data->sampleToCycle(playbackPos);
    started = true;
}

void VarnoSynth::update(float frequency, float latencyMs) {
    targetPos = data->frequencyToSample(frequency);
    // At least one packet; a count past int's range (or no number) is held where it still fits.
    const float packets = latencyMs > 0 ? std::floor(latencyMs * 0.09090909f) : 0.0f;
    packetCountdown = int(std::min(packets, 2147483520.0f)) + 1;
}

void VarnoSynth::copy(int count, int16_t* into) {
    // A run that is only partly outside the recording is silenced whole.
    if (!data->getSamples(playbackPos, count, into)) std::memset(into, 0, size_t(count) * sizeof(int16_t));
}

int VarnoSynth::nextPacket(std::vector<int16_t>& packet) {
    const VarnoData& d = *data;
    const int P = packetSize, O = overlapSize;
    currentCycle = d.sampleToCycle(currentPos);
    const float step = float(targetPos - currentPos) / float(packetCountdown);

    int J = 0;
    float r = 1;
    if (noJumpRemaining < P) {
        const float playCycle = d.sampleToCycle(playbackPos);
        const float d0 = currentCycle - playCycle;
        // How many cycles the lag grows over one packet.
        const float drift = step / d.cyclePeriod(currentCycle) - float(P) / d.cyclePeriod(playCycle);
        const float allowed = float(noJumpRemaining) / float(P);
        // The lag at the first sample where a jump is allowed, and at the packet's end. With d0
        // 0.8, drift 0.5 and no distance left, it goes from 0.8 to 1.3 and crosses 1, so J is 1
        // and r is 0.4.
        const float a = d0 + allowed * drift, b = d0 + drift;
        if (std::floor(a) == std::floor(b)) {
            const float m = std::ceil(std::fabs(drift * 0.99999994f));
            if (std::fabs(a) > m) {
                J = int(std::trunc(a));
                r = allowed;
            }
        } else {
            J = int(a < b ? std::ceil(a) : std::floor(a));
            r = (float(J) - d0) / drift;
        }
        if (J == 0) r = 1;
    }
    const int first = std::clamp(int(std::lround(r * float(P))), 0, P);

    if (packet.size() < size_t(P + O + 8)) packet.assign(size_t(P + O + 8), 0);
    int16_t* out = packet.data();
    copy(first, out);
    playbackPos += first;
    noJumpRemaining = std::max(0, noJumpRemaining - first);

    int length = first;
    if (J != 0) {
        // Read ahead without moving playbackPos, so the jump below is measured from where the fade
        // begins.
        copy(O, out + first);
        // Whole cycles, so the position within the cycle is kept.
        playbackPos = d.cycleToSample(d.sampleToCycle(playbackPos) + float(J));
        copy(O, buff.data());
        const float dw = 1.0f / float(O);
        float w = 0;
        for (int k = 0; k < O; ++k, w += dw) {
            const float x = float(out[first + k]);
            out[first + k] = int16_t(std::clamp(std::lround(x + w * (float(buff[size_t(k)]) - x)), -32768L, 32767L));
        }
        playbackPos += O;
        noJumpRemaining = noJumpSize - O;
        // Negative when the jump falls near the end: with P 485, O 22 and first 470 it is -7, and
        // the packet grows to 492.
        const int rest = P - first - O;
        if (rest >= 1) {
            copy(rest, out + first + O);
            playbackPos += rest;
            noJumpRemaining -= rest;
            length = P;
        } else {
            length = first + O;
        }
    }
    currentPos = int(std::lround(float(currentPos) + step));
    // Stops at 1, so the divisor of the step is never zero.
    if (packetCountdown >= 2) --packetCountdown;
    return length;
}

VarnoVoice::VarnoVoice(std::shared_ptr<const VarnoData> data)
    : synth(std::move(data)), pkt(size_t(synth.packetSize + synth.overlapSize + 8)) {}

float VarnoVoice::next(double step) {
    frac += step;
    // A step of 2.5 consumes two samples and leaves half a sample in `frac`.
    while (frac >= 1) {
        frac -= 1;
        prev = cur;
        if (pktPos >= pktLen) {
            pktLen = synth.nextPacket(pkt);
            pktPos = 0;
            if (pktLen == 0) {
                cur = 0;
                continue;
            }
        }
        cur = float(pkt[size_t(pktPos)]) / 32768.0f;
        ++pktPos;
    }
    return prev + (cur - prev) * float(frac);
}

}  // namespace sorvanne

#include "audio/sfx/VarnoSynth.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace sorvanne {
namespace {

// A rate of 32 bits times 11 ms still fits an int.
int roundedSize(double v) { return int(std::lround(v)); }

// The highest position the synthesiser is kept at. The playback runs ahead of the requested
// position by up to about a cycle before a jump back, plus a packet when jumps are barred, and
// reads a packet and a cross-fade from there: a request at the recording's very end would play
// past it into silence. Held back by that much, the top RPM loops the recording's last cycles.
int highestPosition(const VarnoData& d, int packet, int overlap) {
    const int cycles = d.cycleCount;
    if (cycles < 1 || d.cyclePos.size() <= size_t(cycles)) return std::numeric_limits<int>::max();
    const int end = d.cyclePos[size_t(cycles)];
    int longest = 0;
    for (int k = std::max(0, cycles - 8); k < cycles; ++k) longest = std::max(longest, d.cyclePos[size_t(k) + 1] - d.cyclePos[size_t(k)]);
    const int64_t room = 2 * (int64_t(longest) + packet) + overlap;
    return int(std::max<int64_t>(d.cyclePos[0], end - room));
}

}  // namespace

VarnoSynth::VarnoSynth(std::shared_ptr<const VarnoData> bank)
    : data(std::move(bank)),
      packetSize(std::max(1, roundedSize(data->sampleRate * 0.011))),
      noJumpSize(packetSize),
      overlapSize(std::max(1, roundedSize(data->sampleRate * 0.0005))),
      buff(size_t(std::max(overlapSize, 256))),
      highestPos(highestPosition(*data, packetSize, overlapSize)) {}

void VarnoSynth::start(float frequency) {
    targetPos = currentPos = playbackPos = std::min(data->frequencyToSample(frequency), highestPos);
    packetCountdown = 1;
    noJumpRemaining = noJumpSize;
    currentCycle = data->sampleToCycle(playbackPos);
    started = true;
}

void VarnoSynth::update(float frequency, float latencyMs) {
    targetPos = std::min(data->frequencyToSample(frequency), highestPos);
    // Clamped so a hostile latency cannot overflow; a minute is far beyond any caller.
    const float packets = std::floor(std::clamp(latencyMs, 0.0f, 60000.0f) * 0.09090909f);
    packetCountdown = int(packets) + 1;
}

void VarnoSynth::copy(int count, int16_t* into) {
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
    if (packetCountdown >= 2) --packetCountdown;
    return length;
}

VarnoVoice::VarnoVoice(std::shared_ptr<const VarnoData> data)
    : synth(std::move(data)), pkt(size_t(synth.packetSize + synth.overlapSize + 8)) {}

float VarnoVoice::next(double step) {
    frac += step;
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

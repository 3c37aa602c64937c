#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace sorvanne::platform {

// Opus at 48000 Hz, stereo, 480-frame (10 ms) packets, 160 kbit/s constant bit rate: every
// packet is 200 bytes. Mono input goes to both channels.
class OpusEncoder {
public:
    // None when libopus cannot make the encoder or gives no packet while priming.
    static std::unique_ptr<OpusEncoder> create();
    ~OpusEncoder();
    OpusEncoder(const OpusEncoder&) = delete;
    OpusEncoder& operator=(const OpusEncoder&) = delete;

    // Queues the samples (−1…1, clamped to ±32767 in 16 bits) and returns the packet of the
    // next 480 queued frames; while fewer are queued, the previous packet again (none before the
    // first). Frames not yet encoded wait for the next call.
    std::optional<std::vector<uint8_t>> encode(const std::vector<float>& samples);

private:
    struct State;
    explicit OpusEncoder(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

// Decodes 48000 Hz stereo packets back to samples of the left channel; empty when libopus cannot
// make a decoder. A packet that does not decode is skipped.
std::vector<float> opusDecode(const std::vector<std::vector<uint8_t>>& packets);

}  // namespace sorvanne::platform

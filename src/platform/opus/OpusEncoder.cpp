/*
 * Turns mono float samples into fixed-size Opus packets and, in opusDecode, packets back into
 * samples. encode() queues 16-bit stereo in State, encodes at most one packet per call and keeps
 * the newest in `last`, which it repeats while the queue is too short. create() runs encode() on
 * silence first, so an encoder it hands out already has a packet to repeat.
 */
#include "platform/opus/OpusEncoder.h"

#include <opus.h>

#include <algorithm>
#include <cmath>

namespace sorvanne::platform {
namespace {

constexpr int kRate = 48000;
constexpr int kChannels = 2;
constexpr int kFrames = 480;
constexpr int kMaxPacket = 1500;

}  // namespace

struct OpusEncoder::State {
    ::OpusEncoder* encoder = nullptr;
    std::vector<int16_t> input;  // interleaved stereo
    size_t inputPos = 0;         // entries of `input` already encoded
    std::optional<std::vector<uint8_t>> last;
    // Covers the early returns of create() too, since the state owns the encoder from the moment
    // it is made.
    ~State() {
        if (encoder) opus_encoder_destroy(encoder);
    }
};

OpusEncoder::OpusEncoder(std::unique_ptr<State> state) : state_(std::move(state)) {}
OpusEncoder::~OpusEncoder() = default;

std::unique_ptr<OpusEncoder> OpusEncoder::create() {
    auto state = std::make_unique<State>();
    int error = 0;
    state->encoder = opus_encoder_create(kRate, kChannels, OPUS_APPLICATION_AUDIO, &error);
    if (error != OPUS_OK || !state->encoder) return nullptr;
    opus_encoder_ctl(state->encoder, OPUS_SET_BITRATE(160000));
    opus_encoder_ctl(state->encoder, OPUS_SET_VBR(0));
    std::unique_ptr<OpusEncoder> encoder(new OpusEncoder(std::move(state)));
    const std::vector<float> silence(kFrames, 0.0f);
    // One call queues exactly one packet's worth of silence; the loop ends at the first packet and
    // gives up after six tries.
    for (int attempt = 0; attempt < 6 && !encoder->state_->last; ++attempt) encoder->encode(silence);
    if (!encoder->state_->last) return nullptr;
    return encoder;
}

std::optional<std::vector<uint8_t>> OpusEncoder::encode(const std::vector<float>& samples) {
    State& s = *state_;
    // Drops what the previous call encoded; the entries behind it move to the front and keep their
    // order.
    s.input.erase(s.input.begin(), s.input.begin() + ptrdiff_t(s.inputPos));
    s.inputPos = 0;
    for (const float x : samples) {
        const float scaled = x * 32767.0f;
        // NaN falls to the lower bound rather than into an undefined conversion.
        const float v = scaled >= 32767.0f ? 32767.0f : std::max(scaled, -32767.0f);
        // NaN becomes silence, and the cast truncates: 0.5 scales to 16383.5 and is stored as
        // 16383.
        const int16_t sample = std::isnan(scaled) ? int16_t(0) : int16_t(v);
        s.input.push_back(sample);
        s.input.push_back(sample);
    }
    // 300 samples make 600 entries, short of 960, so the last packet repeats; 300 more make 1200,
    // of which 960 are encoded and 240 wait.
    if (s.input.size() < size_t(kFrames * kChannels)) return s.last;
    unsigned char packet[kMaxPacket];
    const opus_int32 size = opus_encode(s.encoder, s.input.data(), kFrames, packet, kMaxPacket);
    // Set before the size is checked, so frames that failed to encode are dropped as well and not
    // tried again.
    s.inputPos = size_t(kFrames * kChannels);
    if (size < 0) return std::nullopt;
    if (size > 0) s.last = std::vector<uint8_t>(packet, packet + size);
    return s.last;
}

std::vector<float> opusDecode(const std::vector<std::vector<uint8_t>>& packets) {
    int error = 0;
    ::OpusDecoder* decoder = opus_decoder_create(kRate, kChannels, &error);
    if (error != OPUS_OK || !decoder) return {};
    std::vector<float> out;
    std::vector<float> frames(960 * kChannels);
    for (const auto& packet : packets) {
        // The buffer takes 960 frames, twice what encode() puts in a packet. An error comes back
        // as a negative n, and the loop below then adds nothing.
        const int n = opus_decode_float(decoder, packet.data(), opus_int32(packet.size()), frames.data(), 960, 0);
        for (int i = 0; i < n; ++i) out.push_back(frames[size_t(i) * kChannels]);
    }
    opus_decoder_destroy(decoder);
    return out;
}

}  // namespace sorvanne::platform

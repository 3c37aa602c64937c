#pragma once

// Speech clips built bit by bit for the radio tests: the frame fields in the reader's order.

#include <cstdint>
#include <string>
#include <vector>

namespace sorvanne::test {

using Bytes = std::vector<uint8_t>;

// Bits least significant first, as the speech reader takes them.
struct SpeechBits {
    Bytes bytes;
    int64_t count = 0;  // bits written
    SpeechBits& put(uint32_t value, int n) {
        for (int i = 0; i < n; ++i, ++count) {
            if (count % 8 == 0) bytes.push_back(0);
            bytes.back() |= uint8_t(((value >> i) & 1) << (count % 8));
        }
        return *this;
    }
};

// The stream header with the tags the reader uses.
inline Bytes speechHeader(int version, int channels, int64_t samples, int codec = 22) {
    Bytes b = {'S', 'C', 'H', 'l', 0, 0, 0, 0, 'P', 'T', 6, 0};
    auto tag = [&](uint8_t t, uint32_t v) {
        b.insert(b.end(), {t, 4, uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
    };
    tag(0x80, uint32_t(version));
    tag(0x82, uint32_t(channels));
    tag(0x84, 22050);
    tag(0x85, uint32_t(samples));
    tag(0xA0, uint32_t(codec));
    b.push_back(0xFF);
    while (b.size() % 4) b.push_back(0);
    b[4] = uint8_t(b.size());
    return b;
}

inline void putLE(Bytes& b, uint32_t v) {
    for (int k = 0; k < 4; ++k) b.push_back(uint8_t(v >> (8 * k)));
}

// A data block of `count` samples per channel; each channel's data gets the skipped first byte.
inline void speechBlock(Bytes& stream, uint32_t count, const std::vector<Bytes>& channels, const char* tag = "SCDl") {
    Bytes b(tag, tag + 4);
    putLE(b, 0);
    putLE(b, count);
    uint32_t offset = 0;
    for (const Bytes& c : channels) {
        putLE(b, offset);
        offset += uint32_t(c.size()) + 1;
    }
    for (const Bytes& c : channels) {
        b.push_back(0);
        b.insert(b.end(), c.begin(), c.end());
    }
    const uint32_t size = uint32_t(b.size());
    for (int k = 0; k < 4; ++k) b[size_t(4 + k)] = uint8_t(size >> (8 * k));
    stream.insert(stream.end(), b.begin(), b.end());
}

inline void speechEnd(Bytes& stream) { stream.insert(stream.end(), {'S', 'C', 'E', 'l', 8, 0, 0, 0}); }

// A frame whose every field is as quiet as can be: zero reflection coefficients, no pitch, the
// two-level model with no pulse. With `params`, the first frame's codec parameters come first.
inline void silentFrame(SpeechBits& w, bool params) {
    if (params) w.put(0, 1).put(0, 4).put(0, 4).put(0, 6);  // threshold 32
    w.put(32, 6);
    for (int k = 1; k < 4; ++k) w.put(32, 6);
    for (int k = 4; k < 12; ++k) w.put(16, 5);
    for (int j = 0; j < 4; ++j) {
        w.put(0, 8).put(0, 4).put(0, 6);
        for (int i = 0; i < 108; ++i) w.put(0, 1);
    }
}

// A clip of version 3 whose frames each carry their output whole as a PCM patch.
inline Bytes pcmSpeechChannel(const std::vector<int16_t>& pcm) {
    Bytes data;
    for (size_t at = 0; at < pcm.size(); at += 432) {
        data.push_back(0xEE);
        SpeechBits w;
        silentFrame(w, at == 0);
        data.insert(data.end(), w.bytes.begin(), w.bytes.end());
        data.insert(data.end(), {0, 0, 432 >> 8, 432 & 0xFF});
        for (size_t k = 0; k < 432; ++k) {
            const int16_t v = at + k < pcm.size() ? pcm[at + k] : 0;
            data.push_back(uint8_t(uint16_t(v) >> 8));
            data.push_back(uint8_t(v));
        }
    }
    return data;
}

inline Bytes pcmSpeechClip(const std::vector<std::vector<int16_t>>& channels) {
    Bytes clip = speechHeader(3, int(channels.size()), int64_t(channels[0].size()));
    std::vector<Bytes> data;
    for (const auto& pcm : channels) data.push_back(pcmSpeechChannel(pcm));
    speechBlock(clip, uint32_t(channels[0].size()), data);
    speechEnd(clip);
    return clip;
}

}  // namespace sorvanne::test

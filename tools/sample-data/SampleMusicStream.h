#pragma once

// Writer of the audio block container as the music banks hold it: an "SCHl" header, "SCDl" data
// blocks of Maroth-XA v2 frames with big-endian counts and offsets, "SCCl" count blocks and an
// "SCEl" end. Header-only so the tests and benchmarks build their streams with it.

#include "SampleSoundCodec.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

namespace sample::music {

using sound::Bytes;
using sound::PCM;

inline void putBigEndian(Bytes& out, uint64_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out.push_back(uint8_t(value >> (8 * i)));
}

// A block: four tag bytes, the whole block's size (little-endian), the payload.
inline Bytes block(std::string_view tag, const Bytes& payload) {
    Bytes out(tag.begin(), tag.begin() + 4);
    const uint32_t size = uint32_t(payload.size() + 8);
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(size >> (8 * i)));
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

struct Tag {
    uint8_t tag = 0;
    uint64_t value = 0;
};

// The header block: "PT", platform 0 and a spare byte, three markers and the 0xFD that the movie
// reader scans after (so every reader finds the list), then each tag in as few bytes as its value
// needs, and 0xFF.
inline Bytes header(const std::vector<Tag>& tags) {
    Bytes payload = {'P', 'T', 0, 0, 0xFC, 0xFC, 0xFC, 0xFD};
    for (const Tag& t : tags) {
        int bytes = 1;
        while (bytes < 8 && t.value >> (8 * bytes)) ++bytes;
        payload.push_back(t.tag);
        payload.push_back(uint8_t(bytes));
        putBigEndian(payload, t.value, bytes);
    }
    payload.push_back(0xFF);
    return block("SCHl", payload);
}

// A data block: the count per channel, one offset per channel, then the channels' bytes in order.
inline Bytes dataBlock(uint32_t count, const std::vector<Bytes>& channels) {
    Bytes payload;
    putBigEndian(payload, count, 4);
    uint64_t at = 0;
    for (const Bytes& c : channels) {
        putBigEndian(payload, at, 4);
        at += c.size();
    }
    for (const Bytes& c : channels) payload.insert(payload.end(), c.begin(), c.end());
    return block("SCDl", payload);
}

struct StreamShape {
    int rate = 32000;
    bool rateTag = true;           // without it the reader takes 32000
    bool channelsTag = true;       // without it, mono
    int blockSamples = 28 * 64;    // per data block, a multiple of 28; the last takes what is left
    int rawFrames = 0;             // frames written raw at the start of each channel, the rest coded
    bool countBlock = false;       // an "SCCl" after the first data block
};

// One whole stream of the channels (all of one length).
inline Bytes stream(const std::vector<PCM>& channels, const StreamShape& shape) {
    const size_t length = channels.front().size();
    // Each channel's frames, coded ones predicted from the raw frames' history fields (the raw
    // writer stores a frame's last two samples there).
    std::vector<std::vector<Bytes>> frames;
    for (const PCM& pcm : channels) {
        std::vector<Bytes>& list = frames.emplace_back();
        const size_t raw = std::min(length, size_t(shape.rawFrames) * 28);
        const PCM head(pcm.begin(), pcm.begin() + long(raw)), tail(pcm.begin() + long(raw), pcm.end());
        const Bytes rawBytes = sound::rawXa2(head);
        for (size_t f = 0; f < rawBytes.size(); f += 61) list.emplace_back(rawBytes.begin() + long(f), rawBytes.begin() + long(f) + 61);
        const int32_t h1 = raw ? head[raw - 1] : 0, h2 = raw > 1 ? head[raw - 2] : 0;
        const Bytes coded = sound::encodeXa2(tail, h1, h2);
        for (size_t f = 0; f < coded.size(); f += 15) list.emplace_back(coded.begin() + long(f), coded.begin() + long(f) + 15);
    }
    std::vector<Tag> tags;
    if (shape.channelsTag) tags.push_back({0x82, channels.size()});
    if (shape.rateTag) tags.push_back({0x84, uint64_t(shape.rate)});
    tags.push_back({0x85, length});
    Bytes out = header(tags);
    bool first = true;
    for (size_t start = 0; start < length; start += size_t(shape.blockSamples)) {
        const size_t count = std::min(length - start, size_t(shape.blockSamples));
        std::vector<Bytes> data(channels.size());
        for (size_t c = 0; c < channels.size(); ++c)
            for (size_t f = start / 28; f < (start + count + 27) / 28; ++f)
                data[c].insert(data[c].end(), frames[c][f].begin(), frames[c][f].end());
        const Bytes b = dataBlock(uint32_t(count), data);
        out.insert(out.end(), b.begin(), b.end());
        if (first && shape.countBlock) {
            Bytes countPayload;
            putBigEndian(countPayload, length, 4);
            const Bytes c = block("SCCl", countPayload);
            out.insert(out.end(), c.begin(), c.end());
        }
        first = false;
    }
    const Bytes end = block("SCEl", {});
    out.insert(out.end(), end.begin(), end.end());
    return out;
}

}  // namespace sample::music

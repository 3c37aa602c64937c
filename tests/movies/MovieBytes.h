#pragma once

// Hand-made movie containers for the movie tests.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace sorvanne::test {

using MovieBytes = std::vector<uint8_t>;

inline MovieBytes operator+(MovieBytes a, const MovieBytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A chunk: tag, little-endian size counting the header, payload.
inline MovieBytes mpcChunk(const std::string& tag, const MovieBytes& payload) {
    const uint32_t size = uint32_t(payload.size() + 8);
    MovieBytes b(tag.begin(), tag.end());
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(size >> (8 * i)));
    return b + payload;
}

inline MovieBytes sequenceHeader(int width, int height, int aspect, int rateCode) {
    return {0, 0, 1, 0xB3, uint8_t(width >> 4), uint8_t((width & 15) << 4 | height >> 8), uint8_t(height & 255),
            uint8_t(aspect << 4 | rateCode), 0x10, 0x20};
}

inline MovieBytes gopHeader() { return {0, 0, 1, 0xB8, 0, 8, 0, 0}; }

// A picture header and a little slice data after it.
inline MovieBytes pictureHeader(int temporalRef, int type) {
    return {0, 0, 1, 0, uint8_t(temporalRef >> 2), uint8_t((temporalRef & 3) << 6 | type << 3), 0xFF, 0xF8, 0, 0, 1, 1};
}

inline MovieBytes be32(uint32_t v) { return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; }

// An "SCDl" payload: the per-channel sample count, then each channel's data after the offset table.
inline MovieBytes audioBlock(uint32_t count, const std::vector<MovieBytes>& channels) {
    MovieBytes table = be32(count), data;
    for (const MovieBytes& channel : channels) {
        table = table + be32(uint32_t(data.size()));
        data = data + channel;
    }
    return table + data;
}

// A coded frame: header byte (selector << 4 | shift) and 28 residuals, high nibble first.
inline MovieBytes codedFrame(int selector, int shift, const std::vector<int>& residuals) {
    MovieBytes b{uint8_t(selector << 4 | shift)};
    for (size_t j = 0; j < 28; j += 2) {
        const int hi = j < residuals.size() ? residuals[j] : 0, lo = j + 1 < residuals.size() ? residuals[j + 1] : 0;
        b.push_back(uint8_t((hi & 15) << 4 | (lo & 15)));
    }
    return b;
}

// A raw frame: the new history, then 28 samples as they are.
inline MovieBytes rawFrame(int16_t s1, int16_t s2, int16_t sample) {
    MovieBytes b{0xEE};
    for (const int16_t v : {s1, s2}) b = b + MovieBytes{uint8_t(uint16_t(v) >> 8), uint8_t(v)};
    for (int j = 0; j < 28; ++j) b = b + MovieBytes{uint8_t(uint16_t(sample) >> 8), uint8_t(sample)};
    return b;
}

// A tag list after some skipped bytes.
inline MovieBytes audioTags(std::initializer_list<std::pair<int, uint32_t>> tags) {
    MovieBytes b{'P', 'T', 0, 0, 0xFD};
    for (const auto& [tag, value] : tags) b = b + MovieBytes{uint8_t(tag), 4} + be32(value);
    return b + MovieBytes{0xFF};
}

// One I picture per chunk, each displayed in file order.
inline MovieBytes stillPictures(int count) {
    MovieBytes b;
    for (int i = 0; i < count; ++i) b = b + mpcChunk("MPCh", pictureHeader(0, 1));
    return b;
}

}  // namespace sorvanne::test

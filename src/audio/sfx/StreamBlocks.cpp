/*
 * Finds its way through tagged binary data without reading outside the given span. Offsets are
 * signed 64-bit and are compared by subtracting from the end, so a huge offset or block size ends
 * a loop instead of wrapping. The tag scan and the block walk are independent; a caller gives each
 * its own start.
 */
#include "audio/sfx/StreamBlocks.h"

#include <algorithm>
#include <limits>

namespace sorvanne::StreamBlocks {

bool isTag(std::span<const uint8_t> data, int64_t at, const Tag& tag) {
    if (at < 0 || int64_t(data.size()) - at < 4) return false;
    return std::equal(tag.begin(), tag.end(), data.begin() + at, [](char t, uint8_t b) { return uint8_t(t) == b; });
}

uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint32_t be32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

Tags scanTags(std::span<const uint8_t> data, int64_t from, int64_t end) {
    Tags tags;
    end = std::min(end, int64_t(data.size()));
    for (int64_t at = std::max<int64_t>(from, 0); at < end;) {
        const uint8_t t = data[size_t(at)];
        if (t >= 0xFC && t <= 0xFE) {
            ++at;
            continue;
        }
        if (t == 0xFF || end - at < 2) break;
        const int64_t length = data[size_t(at) + 1];
        const int64_t stop = std::min(at + 2 + length, end);
        uint64_t value = 0;
        // A non-zero top byte would be lost by the next shift, so the value sticks at the maximum
        // from there. Leading zeros cost nothing: nine bytes starting with 0 still fit.
        for (int64_t i = at + 2; i < stop; ++i)
            value = value >> 56 ? std::numeric_limits<uint64_t>::max() : value << 8 | data[size_t(i)];
        tags.set(t, value);
        // Steps by the stated length, not the clipped one, so a cut value puts `at` past the end
        // and stops the loop.
        at += 2 + length;
    }
    return tags;
}

std::vector<Block> walk(std::span<const uint8_t> data, int64_t from, Unknown unknown) {
    std::vector<Block> blocks;
    const int64_t end = int64_t(data.size());
    for (int64_t at = std::max<int64_t>(from, 0); end - at >= kBlockHeader;) {
        Block block{at, le32(data.data() + at + 4), {}};
        std::copy_n(data.begin() + at, 4, block.tag.begin());
        // A size below the header's would let the walk stall on the same block; this keeps each
        // step at 8 bytes or more.
        if (block.tag == kEnd || block.size < kBlockHeader) break;
        const bool known = block.tag == kCount || block.tag == kData;
        if (!known && unknown == Unknown::stop) break;
        blocks.push_back(block);
        at += block.size;
    }
    return blocks;
}

}  // namespace sorvanne::StreamBlocks

#include "audio/music/MusicDecoder.h"

#include "audio/sfx/MarothXA.h"
#include "audio/sfx/StreamBlocks.h"

#include <algorithm>
#include <limits>

namespace sorvanne::MusicDecoder {
namespace {

constexpr int64_t kTagsFrom = 16;
constexpr int kDefaultRate = 32000;

struct DataBlock {
    int64_t offset = 0;
    int64_t count = 0;
};

}  // namespace

std::optional<MusicPCM> decodeStream(std::span<const uint8_t> data, int64_t offset) {
    const int64_t end = int64_t(data.size());
    if (offset < 0 || end - offset < kTagsFrom || !StreamBlocks::isTag(data, offset, StreamBlocks::kHeader))
        return std::nullopt;
    const int64_t headerEnd = offset + StreamBlocks::le32(data.data() + offset + 4);
    const StreamBlocks::Tags tags = StreamBlocks::scanTags(data, offset + kTagsFrom, headerEnd);

    // A rate of 0 would never advance a channel: read as absent. One outside what music is recorded
    // at is no stream: at 1 Hz a few frames would play for hours.
    const uint64_t rateTag = tags.get(0x84).value_or(kDefaultRate);
    if (rateTag != 0 && (rateTag < uint64_t(kMinRate) || rateTag > uint64_t(kMaxRate))) return std::nullopt;
    const int rate = rateTag == 0 ? kDefaultRate : int(rateTag);
    const uint64_t channels = tags.get(0x82).value_or(1);
    if (channels > uint64_t(kMaxChannels)) return std::nullopt;
    const int64_t n = std::max<int64_t>(int64_t(channels), 1);

    // Each channel's frames of every block lie apart in the data, at least 15 bytes for 28
    // samples: what the bytes after the header could hold bounds the counts, so a crafted count
    // never sizes the arrays beyond the data. Real streams stay well inside the bound.
    const int64_t room = std::max<int64_t>(end - std::max(headerEnd, int64_t(0)), 0);
    const int64_t capacity = room / (int64_t(MarothXA::kCodedFrameBytes) * n) * int64_t(MarothXA::kFrameSamples);
    std::vector<DataBlock> blocks;
    int64_t total = 0;
    for (const StreamBlocks::Block& block : StreamBlocks::walk(data, headerEnd, StreamBlocks::Unknown::stop)) {
        if (block.tag != StreamBlocks::kData) continue;
        if (end - block.offset < 12) break;
        const int64_t count = std::min<int64_t>(StreamBlocks::be32(data.data() + block.offset + 8), capacity - total);
        blocks.push_back({block.offset, count});
        total += count;
    }
    const int64_t length = std::min<uint64_t>(uint64_t(total), tags.get(0x85).value_or(uint64_t(total)));

    // Channels past the second are never returned, so they are not decoded.
    const int64_t kept = std::min<int64_t>(n, 2);
    std::vector<int16_t> out[2];
    MarothXA::History history[2];
    for (int64_t c = 0; c < kept; ++c) out[c].assign(size_t(total), 0);
    int64_t base = 0;
    for (const DataBlock& block : blocks) {
        const int64_t table = block.offset + 12;
        for (int64_t c = 0; c < kept && block.count > 0; ++c) {
            if (end - table < 4 * (c + 1)) break;
            const int64_t at = table + 4 * n + StreamBlocks::be32(data.data() + table + 4 * c);
            if (at >= end) continue;
            MarothXA::decode(data, size_t(at), std::span(out[c]).subspan(size_t(base), size_t(block.count)), history[c]);
        }
        base += block.count;
    }

    MusicPCM pcm;
    pcm.rate = rate;
    out[0].resize(size_t(length));
    pcm.left = std::make_shared<const std::vector<int16_t>>(std::move(out[0]));
    if (kept == 2) {
        out[1].resize(size_t(length));
        pcm.right = std::make_shared<const std::vector<int16_t>>(std::move(out[1]));
    } else {
        pcm.right = pcm.left;
    }
    return pcm;
}

}  // namespace sorvanne::MusicDecoder

#include "audio/music/MusicDecoder.h"

#include "audio/sfx/MarothXA.h"
#include "audio/sfx/StreamBlocks.h"

#include <algorithm>
#include <limits>
#include <string>

namespace sorvanne::MusicDecoder {
namespace {

constexpr int64_t kTagsFrom = 16;

struct DataBlock {
    int64_t offset = 0;
    int64_t count = 0;
};

}  // namespace

std::optional<MusicPCM> decodeStream(std::span<const uint8_t> data, int64_t offset, std::string* why) {
    auto refuse = [why](std::string reason) -> std::optional<MusicPCM> {
        if (why) *why = std::move(reason);
        return std::nullopt;
    };
    const int64_t end = int64_t(data.size());
    const std::string at = "byte " + std::to_string(offset) + ": ";
    if (offset < 0 || end - offset < kTagsFrom)
        return refuse(at + "la cabecera SCHl pide " + std::to_string(kTagsFrom) + " bytes y quedan " +
                      std::to_string(std::max<int64_t>(end - offset, 0)));
    if (!StreamBlocks::isTag(data, offset, StreamBlocks::kHeader)) return refuse(at + "no empieza por SCHl");
    // A header running past the data is scanned as far as the data goes, and no block follows it.
    const int64_t headerEnd = offset + int64_t(StreamBlocks::le32(data.data() + offset + 4));
    const StreamBlocks::Tags tags = StreamBlocks::scanTags(data, offset + kTagsFrom, headerEnd);

    // A rate past 64 signed bits is no number a rate is kept in.
    const int64_t rate = int64_t(std::min<uint64_t>(tags.get(0x84).value_or(kDefaultRate),
                                                    uint64_t(std::numeric_limits<int64_t>::max())));
    const uint64_t n = std::max<uint64_t>(tags.get(0x82).value_or(1), 1);

    // The arrays hold every block's count, samples no frame fills being silence; but a count is a
    // u32 in every block, so the whole takes no more than the bytes after the header could fill
    // with the smallest frames of one channel. No sample the data carries is lost to this.
    const int64_t room = std::max<int64_t>(end - headerEnd, 0);
    const int64_t capacity = room / int64_t(MarothXA::kCodedFrameBytes) * int64_t(MarothXA::kFrameSamples);
    std::vector<DataBlock> blocks;
    int64_t total = 0;
    for (const StreamBlocks::Block& block : StreamBlocks::walk(data, headerEnd, StreamBlocks::Unknown::stop)) {
        if (block.tag != StreamBlocks::kData) continue;
        // A count cut by the end of the data ends the walk there.
        if (end - block.offset < 12) break;
        const int64_t count = std::min<int64_t>(StreamBlocks::be32(data.data() + block.offset + 8), capacity - total);
        blocks.push_back({block.offset, count});
        total += count;
    }
    const int64_t length = std::min<uint64_t>(uint64_t(total), tags.get(0x85).value_or(uint64_t(total)));

    // Channels past the second are never returned, so they are not decoded.
    const int64_t kept = int64_t(std::min<uint64_t>(n, 2));
    std::vector<int16_t> out[2];
    MarothXA::History history[2];
    for (int64_t c = 0; c < kept; ++c) out[c].assign(size_t(total), 0);
    int64_t base = 0;
    for (const DataBlock& block : blocks) {
        const int64_t table = block.offset + 12;
        // With the offset table reaching past the data no channel's frames lie in it.
        const bool inData = n <= uint64_t(end - table) / 4;
        for (int64_t c = 0; c < kept && block.count > 0 && inData; ++c) {
            const int64_t from = table + 4 * int64_t(n);
            const uint32_t start = StreamBlocks::be32(data.data() + table + 4 * c);
            if (start >= end - from) continue;
            MarothXA::decode(data, size_t(from + start), std::span(out[c]).subspan(size_t(base), size_t(block.count)),
                             history[c]);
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

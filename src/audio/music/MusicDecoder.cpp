#include "audio/music/MusicDecoder.h"

#include "audio/sfx/MarothXA.h"
#include "audio/sfx/StreamBlocks.h"

#include <algorithm>
#include <limits>
#include <string>

namespace sorvanne::MusicDecoder {
namespace {

constexpr int64_t kTagsFrom = 16;
constexpr int kDefaultRate = 32000;

struct DataBlock {
    int64_t offset = 0;
    int64_t count = 0;
};

// A block of `size` bytes at `at` that runs past the end of the data: the reason, at its size word.
std::optional<std::string> pastTheEnd(const char* what, int64_t at, int64_t size, int64_t end) {
    if (size <= end - at) return std::nullopt;
    return "byte " + std::to_string(at + 4) + ": " + what + " dice " + std::to_string(size) + " bytes y quedan " +
           std::to_string(end - at);
}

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
    const int64_t headerSize = StreamBlocks::le32(data.data() + offset + 4);
    if (auto cut = pastTheEnd("la cabecera SCHl", offset, headerSize, end)) return refuse(std::move(*cut));
    const int64_t headerEnd = offset + headerSize;
    const StreamBlocks::Tags tags = StreamBlocks::scanTags(data, offset + kTagsFrom, headerEnd);

    // A rate of 0 would never advance a channel: read as absent. One outside what music is recorded
    // at is no stream: at 1 Hz a few frames would play for hours.
    const uint64_t rateTag = tags.get(0x84).value_or(kDefaultRate);
    if (rateTag != 0 && (rateTag < uint64_t(kMinRate) || rateTag > uint64_t(kMaxRate)))
        return refuse(at + "audio a " + std::to_string(rateTag) + " Hz (la música va de " + std::to_string(kMinRate) +
                      " a " + std::to_string(kMaxRate) + " Hz)");
    const int rate = rateTag == 0 ? kDefaultRate : int(rateTag);
    const uint64_t channels = tags.get(0x82).value_or(1);
    if (channels > uint64_t(kMaxChannels))
        return refuse(at + std::to_string(channels) + " canales (como mucho " + std::to_string(kMaxChannels) + ")");
    const int64_t n = std::max<int64_t>(int64_t(channels), 1);

    // Each channel's frames of every block lie apart in the data, at least 15 bytes for 28
    // samples: what the bytes after the header could hold bounds the counts, so a crafted count
    // never sizes the arrays beyond the data. Real streams stay well inside the bound.
    const int64_t room = std::max<int64_t>(end - std::max(headerEnd, int64_t(0)), 0);
    const int64_t capacity = room / (int64_t(MarothXA::kCodedFrameBytes) * n) * int64_t(MarothXA::kFrameSamples);
    std::vector<DataBlock> blocks;
    int64_t total = 0;
    for (const StreamBlocks::Block& block : StreamBlocks::walk(data, headerEnd, StreamBlocks::Unknown::stop)) {
        const std::string tag(block.tag.begin(), block.tag.end());
        if (auto cut = pastTheEnd(("el bloque " + tag).c_str(), block.offset, block.size, end)) return refuse(std::move(*cut));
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

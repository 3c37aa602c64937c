#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace sorvanne {

// A decoded music wave, shared by the decode cache and the channels that play it. Both sides have
// the same length; a mono wave's right side is the very array of its left.
struct MusicPCM {
    std::shared_ptr<const std::vector<int16_t>> left, right;
    int64_t rate = 32000;  // Hz as the stream's header gives it; a channel plays nothing of a wave at 0

    int64_t length() const { return left ? int64_t(left->size()) : 0; }
};

// The music's reader of the stream container (audio/sfx/StreamBlocks.h): Maroth-XA v2 frames in
// big-endian data blocks, the tag list from the header's byte 16.
namespace MusicDecoder {

// The rate of a stream whose header has no rate tag.
inline constexpr int64_t kDefaultRate = 32000;

// The stream whose "SCHl" block starts at `offset` of `data` (a whole bank file); none when fewer
// than 16 bytes remain there or the tag is not "SCHl", `why` then saying which, starting
// "byte <offset>: ". Rate and channel count are taken as the header gives them. Damaged or cut data
// still decodes: frames that do not fit end their channel's block, a block cut by the end of the
// data keeps what is there, what no frame fills stays 0. Pure; any thread.
std::optional<MusicPCM> decodeStream(std::span<const uint8_t> data, int64_t offset, std::string* why = nullptr);

}  // namespace MusicDecoder
}  // namespace sorvanne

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
    int rate = 32000;  // Hz, above 0

    int64_t length() const { return left ? int64_t(left->size()) : 0; }
};

// The music's reader of the stream container (audio/sfx/StreamBlocks.h): Maroth-XA v2 frames in
// big-endian data blocks, the tag list from the header's byte 16.
namespace MusicDecoder {

// More than any music stream has; a header asking for more is no stream.
inline constexpr int kMaxChannels = 8;

// The rates music streams are made at; a header giving another is no stream.
inline constexpr int kMinRate = 8000, kMaxRate = 48000;

// The stream whose "SCHl" block starts at `offset` of `data` (a whole bank file); none when fewer
// than 16 bytes remain there, the tag is not "SCHl", the header asks for more than kMaxChannels or
// gives a rate (other than 0, read as the default) outside kMinRate…kMaxRate, or the header or a
// block says it runs past the end of `data`; `why` then says which, starting "byte <offset>: ".
// Inside whole blocks damaged data still decodes: frames that do not fit end their channel's block,
// what no frame fills stays 0. Pure; any thread.
std::optional<MusicPCM> decodeStream(std::span<const uint8_t> data, int64_t offset, std::string* why = nullptr);

}  // namespace MusicDecoder
}  // namespace sorvanne

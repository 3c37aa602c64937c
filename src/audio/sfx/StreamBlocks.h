#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace sorvanne::StreamBlocks {

// The block container of the music, the radio speech and the movie audio: 8-byte block headers
// (four tag bytes in file order, then the whole block's size as a little-endian u32) one after
// another; a stream is an "SCHl" header, "SCCl" and "SCDl" blocks, and an "SCEl" end. Each reader
// walks and scans from its own start; this holds only what they share.

inline constexpr int64_t kBlockHeader = 8;

using Tag = std::array<char, 4>;
inline constexpr Tag kHeader{'S', 'C', 'H', 'l'}, kCount{'S', 'C', 'C', 'l'}, kData{'S', 'C', 'D', 'l'},
    kEnd{'S', 'C', 'E', 'l'};

// True when the four bytes at `at` are `tag`; false when they do not fit in `data`.
bool isTag(std::span<const uint8_t> data, int64_t at, const Tag& tag);

uint32_t le32(const uint8_t* p);
uint32_t be32(const uint8_t* p);

// The header's tag list: values by tag, the later of a repeated tag. A value is big-endian; one
// that does not fit in 64 bits reads as the largest.
class Tags {
public:
    std::optional<uint64_t> get(uint8_t tag) const {
        return present_[tag] ? std::optional(values_[tag]) : std::nullopt;
    }
    void set(uint8_t tag, uint64_t value) {
        values_[tag] = value;
        present_.set(tag);
    }

private:
    std::array<uint64_t, 256> values_{};
    std::bitset<256> present_;
};

// The items of a tag list between `from` and `end` (clamped to the data): 0xFC–0xFE are markers,
// 0xFF ends the list, any other byte is a tag followed by a length byte and that many value bytes.
// A value cut by the end keeps the bytes before it, and the scan ends there.
Tags scanTags(std::span<const uint8_t> data, int64_t from, int64_t end);

struct Block {
    int64_t offset = 0;  // of its header in the data
    int64_t size = 0;    // as its header says, the 8 header bytes included; may run past the data
    Tag tag{};
};

// What a walk does with a block other than "SCCl" and "SCDl".
enum class Unknown : uint8_t { stop, skip };

// The blocks of a stream from `from` (the first block after its header) up to, not including, its
// "SCEl" block. The walk also ends where fewer than 8 bytes remain and at a size below 8.
std::vector<Block> walk(std::span<const uint8_t> data, int64_t from, Unknown unknown);

}  // namespace sorvanne::StreamBlocks

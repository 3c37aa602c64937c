#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace sorvanne::SFXCodec {

// One channel of a sound bank decoded from its first block at byte `offset`: exactly `samples`
// values (none for a count of 0 or less), zero where the data runs out. Decoding never fails.

// Maroth-XA v2 frames (MarothXA.h), the codec "xa2" of the sound index.
std::vector<int16_t> marothXaV2(std::span<const uint8_t> data, int64_t offset, int64_t samples);

// The console's SPU ADPCM: 16-byte blocks of a filter and shift byte, a flag byte (end and loop
// marks, not read: the index's count ends a sound) and 28 four-bit codes, low nibble first.
std::vector<int16_t> vag(std::span<const uint8_t> data, int64_t offset, int64_t samples);

// The same into a caller's buffer, all of which is written.
void marothXaV2(std::span<const uint8_t> data, int64_t offset, std::span<int16_t> out);
void vag(std::span<const uint8_t> data, int64_t offset, std::span<int16_t> out);

inline constexpr int64_t kVagBlockBytes = 16;

}  // namespace sorvanne::SFXCodec

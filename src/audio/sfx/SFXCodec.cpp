#include "audio/sfx/SFXCodec.h"

#include "audio/sfx/MarothXA.h"

#include <algorithm>

namespace sorvanne::SFXCodec {
namespace {

// The SPU's prediction filters in 64ths; indices above 4 use the last pair.
constexpr int32_t kVagFilter1[5] = {0, 60, 115, 98, 122};
constexpr int32_t kVagFilter2[5] = {0, 0, -52, -55, -60};

std::vector<int16_t> decoded(int64_t samples, void (*decode)(std::span<const uint8_t>, int64_t, std::span<int16_t>),
                             std::span<const uint8_t> data, int64_t offset) {
    std::vector<int16_t> out(size_t(std::max<int64_t>(samples, 0)));
    decode(data, offset, out);
    return out;
}

}  // namespace

void marothXaV2(std::span<const uint8_t> data, int64_t offset, std::span<int16_t> out) {
    std::fill(out.begin(), out.end(), int16_t(0));
    if (offset < 0 || uint64_t(offset) >= data.size()) return;
    MarothXA::History history;
    MarothXA::decode(data, size_t(offset), out, history);
}

void vag(std::span<const uint8_t> data, int64_t offset, std::span<int16_t> out) {
    std::fill(out.begin(), out.end(), int16_t(0));
    // Unsigned and measured from the end: an offset near the top of the range must not wrap.
    const size_t size = data.size(), blockBytes = size_t(kVagBlockBytes);
    if (offset < 0 || uint64_t(offset) >= size) return;
    const size_t total = out.size();
    int32_t h1 = 0, h2 = 0;
    size_t i = 0;
    for (size_t block = size_t(offset); i < total && size - block >= blockBytes; block += blockBytes) {
        const uint8_t* b = data.data() + block;
        const int shift = b[0] & 0x0F;
        const int f = std::min(b[0] >> 4, 4);
        const int32_t c1 = kVagFilter1[f], c2 = kVagFilter2[f];
        const size_t want = std::min<size_t>(28, total - i);
        for (size_t k = 0; k < want; ++k) {
            const uint8_t byte = b[2 + k / 2];
            const uint32_t nibble = (k & 1) ? (byte >> 4) : (byte & 0x0Fu);
            // Sign-extended and times 4096 in one step: the code in the top four bits, down by 16.
            const int32_t d = (int32_t(nibble << 28) >> 16) >> shift;
            const int32_t t = std::clamp(d + ((h1 * c1 + h2 * c2) >> 6), -32768, 32767);
            out[i + k] = int16_t(t);
            h2 = h1;
            h1 = t;
        }
        i += want;
    }
}

std::vector<int16_t> marothXaV2(std::span<const uint8_t> data, int64_t offset, int64_t samples) {
    return decoded(samples, marothXaV2, data, offset);
}

std::vector<int16_t> vag(std::span<const uint8_t> data, int64_t offset, int64_t samples) {
    return decoded(samples, vag, data, offset);
}

}  // namespace sorvanne::SFXCodec

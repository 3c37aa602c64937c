/*
 * Expands ADPCM frames to 16-bit samples: each pass of the loop reads one raw or coded frame, and
 * the two newest samples pass from frame to frame in h1 and h2 and return to the caller through
 * history.
 */
#include "audio/sfx/MarothXA.h"

#include <algorithm>

namespace sorvanne::MarothXA {
namespace {

// The CD-ROM XA prediction filters in 256ths.
constexpr int32_t kXAFilter1[4] = {0, 240, 460, 392};
constexpr int32_t kXAFilter2[4] = {0, 0, -208, -220};

int16_t bigEndian16(const uint8_t* p) { return int16_t(uint16_t(p[0] << 8 | p[1])); }

}  // namespace

size_t decode(std::span<const uint8_t> data, size_t offset, std::span<int16_t> out, History& history) {
    const size_t size = data.size();
    const uint8_t* bytes = data.data();
    size_t at = offset, written = 0;
    int32_t h1 = history.h1, h2 = history.h2;
    while (written < out.size() && at < size) {
        const uint8_t* frame = bytes + at;
        const size_t want = std::min(kFrameSamples, out.size() - written);
        // The tag is tested first because 0xEE would also parse as a coded header, with filter 2
        // and shift 22.
        if (frame[0] == kRawFrameTag) {
            if (size - at < kRawFrameBytes) break;
            for (size_t k = 0; k < want; ++k) out[written + k] = bigEndian16(frame + 5 + 2 * k);
            h1 = bigEndian16(frame + 1);
            h2 = bigEndian16(frame + 3);
            at += kRawFrameBytes;
        } else {
            if (size - at < kCodedFrameBytes) break;
            const int f = (frame[0] >> 4) & 3;
            const int shift = (frame[0] & 0x0F) + 8;
            const int32_t c1 = kXAFilter1[f], c2 = kXAFilter2[f];
            for (size_t k = 0; k < want; ++k) {
                const uint8_t b = frame[1 + k / 2];
                const uint32_t nibble = (k & 1) ? (b & 0x0Fu) : (b >> 4);
                // Moving the code to the top bits and shifting back down extends its sign: code 15
                // with shift 8 gives -1048576, which adds -4096 after the >> 8 below.
                const int32_t d = int32_t(nibble << 28) >> shift;
                const int32_t t = std::clamp((c1 * h1 + c2 * h2 + d) >> 8, -32768, 32767);
                out[written + k] = int16_t(t);
                h2 = h1;
                h1 = t;
            }
            at += kCodedFrameBytes;
        }
        written += want;
    }
    history = {h1, h2};
    return written;
}

}  // namespace sorvanne::MarothXA

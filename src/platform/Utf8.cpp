/*
 * Copies well-formed UTF-8 through unchanged and substitutes U+FFFD byte by byte where decoding
 * fails.
 */
#include "platform/Utf8.h"

#include <cstdint>

namespace sorvanne::platform {

std::string decodeUTF8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    const size_t size = bytes.size();
    size_t i = 0;
    while (i < size) {
        const uint8_t c = data[i];
        const size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        bool valid = len > 0 && i + len <= size;
        for (size_t k = 1; valid && k < len; ++k) valid = (data[i + k] & 0xC0) == 0x80;
        if (valid && len > 1) {
            uint32_t cp = c & (0x7F >> len);
            for (size_t k = 1; k < len; ++k) cp = cp << 6 | (data[i + k] & 0x3F);
            // Indexed by length, this rejects overlong forms: C0 80 decodes to 0, below the 0x80
            // that two bytes require.
            constexpr uint32_t minimum[] = {0, 0, 0x80, 0x800, 0x10000};
            valid = cp >= minimum[len] && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
        }
        if (valid) {
            out.append(bytes.substr(i, len));
            i += len;
        } else {
            out += "\xEF\xBF\xBD";
            // Only one byte is skipped, so decoding resumes at the very next one; a truncated E2
            // 82 therefore yields two replacement characters.
            ++i;
        }
    }
    return out;
}

}  // namespace sorvanne::platform

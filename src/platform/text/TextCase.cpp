/*
 * Changes the case of UTF-8 text. Pure ASCII, empty text included, is mapped byte by byte; other
 * text goes through UTF-16 for ICU's full mapping and back out as scalars or UTF-8. Any ICU
 * failure gives an empty result, which a caller cannot tell from empty input.
 */
#include "platform/text/TextCase.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <vector>

namespace sorvanne::platform {

std::u32string upperCaseScalars(std::string_view utf8) {
    // Names are nearly always ASCII, whose full mapping is the plain one; ICU only for the rest.
    if (std::all_of(utf8.begin(), utf8.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        std::u32string out(utf8.size(), U'\0');
        for (size_t i = 0; i < utf8.size(); ++i) {
            const char c = utf8[i];
            // The two cases lie 32 apart: 'a' (97) becomes 'A' (65).
            out[i] = char32_t(c >= 'a' && c <= 'z' ? c - 32 : c);
        }
        return out;
    }
    // Keeps the sizes below within int32_t, even the buffer of three times the length. Longer text
    // gives an empty result.
    if (utf8.size() > size_t(INT32_MAX) / 4) return {};
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = 0;
    // UTF-16 never needs more units than UTF-8 has bytes, so this holds the whole text and a
    // terminator.
    std::vector<UChar> text(utf8.size() + 1);
    u_strFromUTF8WithSub(text.data(), int32_t(text.size()), &length, utf8.data(), int32_t(utf8.size()), 0xFFFD,
                         nullptr, &status);
    if (U_FAILURE(status)) return {};
    // Upper-casing grows text by at most three units a unit (ΐ gives three letters).
    std::vector<UChar> upper(size_t(length) * 3 + 1);
    const int32_t upperLength = u_strToUpper(upper.data(), int32_t(upper.size()), text.data(), length, "", &status);
    if (U_FAILURE(status)) return {};
    std::u32string out;
    out.reserve(size_t(upperLength));
    for (int32_t i = 0; i < upperLength;) {
        UChar32 c;
        // Moves i on by one unit, or by two for a surrogate pair, which becomes one scalar.
        U16_NEXT(upper.data(), i, upperLength, c);
        out.push_back(char32_t(c));
    }
    return out;
}

std::string upperCase(std::string_view utf8) {
    std::string out;
    for (const char32_t c : upperCaseScalars(utf8)) {
        // The mapping gives scalar values only, which always encode.
        char bytes[U8_MAX_LENGTH];
        int32_t length = 0;
        // This macro checks no bounds; the buffer has room for the longest encoding. É takes two
        // bytes.
        U8_APPEND_UNSAFE(bytes, length, UChar32(c));
        out.append(bytes, size_t(length));
    }
    return out;
}

std::string lowerCase(std::string_view utf8) {
    if (std::all_of(utf8.begin(), utf8.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        std::string out(utf8);
        for (char& c : out)
            if (c >= 'A' && c <= 'Z') c = char(c + 32);
        return out;
    }
    if (utf8.size() > size_t(INT32_MAX) / 4) return {};
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = 0;
    std::vector<UChar> text(utf8.size() + 1);
    u_strFromUTF8WithSub(text.data(), int32_t(text.size()), &length, utf8.data(), int32_t(utf8.size()), 0xFFFD,
                         nullptr, &status);
    if (U_FAILURE(status)) return {};
    // Lower-casing grows text by at most three units a unit, as upper-casing does.
    std::vector<UChar> lower(size_t(length) * 3 + 1);
    const int32_t lowerLength = u_strToLower(lower.data(), int32_t(lower.size()), text.data(), length, "", &status);
    if (U_FAILURE(status)) return {};
    // One UTF-16 unit takes at most three UTF-8 bytes, and a surrogate pair takes four for its two
    // units. The slack is cut off once the real length is known.
    std::string out(size_t(lowerLength) * 3 + 1, '\0');
    int32_t outLength = 0;
    u_strToUTF8(out.data(), int32_t(out.size()), &outLength, lower.data(), lowerLength, &status);
    if (U_FAILURE(status)) return {};
    out.resize(size_t(outLength));
    return out;
}

}  // namespace sorvanne::platform

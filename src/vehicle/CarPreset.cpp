/*
 * Parses colour text into numbers and finds a preset's part by its slot. Conversion and validity
 * check share one parser, so they agree on which text counts as a number.
 */
#include "vehicle/CarPreset.h"

#include <cstdint>

namespace sorvanne {
namespace {

std::optional<uint32_t> hexadecimal(std::string_view text) {
    size_t i = !text.empty() && text[0] == '+' ? 1 : 0;
    if (i == text.size()) return std::nullopt;
    uint64_t value = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return std::nullopt;
        value = value * 16 + uint64_t(digit);
        // Testing after every digit keeps the value within 32 bits before the next multiply, so
        // the 64-bit sum cannot wrap however long the text is.
        if (value > UINT32_MAX) return std::nullopt;
    }
    return static_cast<uint32_t>(value);
}

}  // namespace

glm::vec3 srgbFromHex(std::string_view text) {
    // Only the low 24 bits are used: "FF8000" and "1FF8000" both give 255, 128, 0 before the
    // division.
    const uint32_t v = hexadecimal(text).value_or(0);
    return glm::vec3(float((v >> 16) & 0xFF), float((v >> 8) & 0xFF), float(v & 0xFF)) / 255.0f;
}

bool readsAsHex(std::string_view text) { return hexadecimal(text).has_value(); }

std::optional<CarPreset::Solid> CarPreset::solid(const std::string& slot) const {
    for (const Solid& s : solids)
        if (s.slot == slot) return s;
    return std::nullopt;
}

}  // namespace sorvanne

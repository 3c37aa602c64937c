/*
 * Hands out joystick axis slots by walking the set bits of the capability text in ascending event
 * code, hats left out, until axisCount slots are filled or 64 codes are checked.
 */
#include "platform/hid/EvdevAxes.h"

#include <charconv>
#include <cstdint>
#include <sstream>

namespace sorvanne::platform {
namespace {

constexpr int kHatFirst = 0x10;  // ABS_HAT0X
constexpr int kHatLast = 0x17;   // ABS_HAT3Y
constexpr int kLastUsageCode = 8;
constexpr int kWordBits = int(sizeof(long) * 8);

}  // namespace

std::vector<int> evdevAxisUsages(const std::string& absCapabilities, int axisCount) {
    std::vector<std::string> words;
    std::istringstream in(absCapabilities);
    for (std::string w; in >> w;) words.push_back(w);

    std::vector<int> usages;
    if (words.empty()) {
        for (int k = 0; k < axisCount; ++k) usages.push_back(k <= kLastUsageCode ? 0x30 + k : 0);
        return usages;
    }
    auto bit = [&](int code) {
        // Words are counted from the end of the text because the last one holds the lowest codes.
        const size_t fromEnd = size_t(code / kWordBits);
        if (fromEnd >= words.size()) return false;
        const std::string& text = words[words.size() - 1 - fromEnd];
        std::uint64_t word = 0;
        std::from_chars(text.data(), text.data() + text.size(), word, 16);  // unreadable counts as no axes
        return ((word >> (code % kWordBits)) & 1u) != 0;
    };
    // With "30027" and four axes, bits 0, 1, 2 and 5 give 0x30, 0x31, 0x32 and 0x35; bits 16 and
    // 17 are hats.
    for (int code = 0; code < 64 && int(usages.size()) < axisCount; ++code) {
        if (code >= kHatFirst && code <= kHatLast) continue;
        if (bit(code)) usages.push_back(code <= kLastUsageCode ? 0x30 + code : 0);
    }
    while (int(usages.size()) < axisCount) usages.push_back(0);
    return usages;
}

}  // namespace sorvanne::platform

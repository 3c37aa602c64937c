/*
 * Changes letter case on a copy by shifting within the alphabet; other bytes, including those of
 * multi-byte UTF-8 characters, stay unchanged.
 */
#include "core/AsciiCase.h"

namespace sorvanne {

std::string asciiUpper(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return out;
}

std::string asciiLower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

}  // namespace sorvanne

/*
 * Looks up options in an argument list by exact match and turns text into numbers, with an empty
 * optional as the answer for whatever is absent or malformed. optionalValueAfter builds on
 * valueAfter, and readFloat and readDouble share readReal, which takes the C conversion function
 * as a parameter. readInt goes through std::from_chars instead.
 */
#include "core/CommandLine.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cctype>
#include <cstdlib>

namespace sorvanne {
namespace CommandLine {
bool present(const std::vector<std::string>& arguments, std::string_view option) {
    return std::find(arguments.begin(), arguments.end(), option) != arguments.end();
}

std::optional<std::string> valueAfter(const std::vector<std::string>& arguments, std::string_view option) {
    auto it = std::find(arguments.begin(), arguments.end(), option);
    // The absent case is tested first, because it + 1 may not be formed from end().
    if (it == arguments.end() || it + 1 == arguments.end()) return std::nullopt;
    return *(it + 1);
}

std::optional<std::string> optionalValueAfter(const std::vector<std::string>& arguments,
                                              std::string_view option) {
    auto value = valueAfter(arguments, option);
    // The empty test guards [0]; an empty argument is returned as a value, while "-5" counts as an
    // option and gives none.
    if (value && !value->empty() && (*value)[0] == '-') return std::nullopt;
    return value;
}

}  // namespace CommandLine

namespace {
// strtod accepts what a whole-text decimal, hexadecimal, "inf" or "nan" reading accepts, but also
// leading blanks; those are refused here so " 5" is not a number.
template <typename T, typename Convert>
std::optional<T> readReal(std::string_view text, Convert convert) {
    if (text.empty() || std::isspace(static_cast<unsigned char>(text.front()))) return std::nullopt;
    // The C functions need a terminating NUL, which a string_view does not promise.
    const std::string copy(text);
    char* end = nullptr;
    errno = 0;
    const T value = convert(copy.c_str(), &end);
    // Stopping early means trailing text: "5x" leaves end on the x and gives none.
    if (end != copy.c_str() + copy.size()) return std::nullopt;
    return value;
}
}  // namespace

std::optional<float> readFloat(std::string_view text) { return readReal<float>(text, std::strtof); }

std::optional<double> readDouble(std::string_view text) { return readReal<double>(text, std::strtod); }

std::optional<int> readInt(std::string_view text) {
    // from_chars accepts "-" but no "+", so one plus is removed here: "+5" reads as 5, while "+-5"
    // and "++5" are refused.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-') return std::nullopt;
    }
    if (text.empty() || text.front() == '+') return std::nullopt;
    int value = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // A value outside the range of int sets ec, and "12a" leaves ptr on the a; both give none.
    if (ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace sorvanne

/*
 * Reads the command-line options of a split-screen test: how many players, and over how many
 * displays, the second capped by the first.
 */
#include "split/MPTestOptions.h"

#include "core/OptionTable.h"

#include <algorithm>
#include <cctype>

namespace sorvanne::MPTestOptions {
namespace {

std::string lowercased(std::string text) {
    // Taken as unsigned char because std::tolower is undefined for negative values.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

}  // namespace

std::optional<int> splitTest(const std::vector<std::string>& arguments) {
    const auto players = CommandLine::number(arguments, "--split-test");
    return players ? std::optional<int>(int(*players)) : std::nullopt;
}

int displays(const std::vector<std::string>& arguments, int players) {
    const auto value = CommandLine::text(arguments, "--displays");
    if (!value) return 1;
    const auto wanted = readCount(*value);
    // "all" counts the screens, and a windowless run has none: one display, as for a word.
    if (!wanted && lowercased(*value) != "all") CommandLine::refused("--displays", *value, "se usa 1");
    // The outer max wins, so even 0 players give 1. For 2 players, 5 displays become 2.
    return int(std::max<int64_t>(1, std::min<int64_t>(wanted.value_or(1), players)));
}

}  // namespace sorvanne::MPTestOptions

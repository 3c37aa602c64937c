#include "crash/CrashOptions.h"

#include "core/CommandLine.h"
#include "core/OptionTable.h"
#include "core/Warn.h"

#include <cctype>
#include <string_view>

namespace sorvanne::CrashOptions {
namespace {

bool digit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

// A number in decimal notation: a sign, digits with at most one point, an exponent.
bool decimal(std::string_view t) {
    size_t i = 0, digits = 0;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    for (bool point = false; i < t.size(); ++i) {
        if (digit(t[i])) ++digits;
        else if (t[i] == '.' && !point) point = true;
        else break;
    }
    if (digits == 0) return false;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
        if (i == t.size() || !digit(t[i])) return false;
        while (i < t.size() && digit(t[i])) ++i;
    }
    return i == t.size();
}

}  // namespace

std::optional<std::string> crashTest(const std::vector<std::string>& args) {
    if (!CommandLine::present(args, "--crash-test")) return std::nullopt;
    return CommandLine::optionalValueAfter(args, "--crash-test").value_or("all");
}

std::optional<double> heliTest(const std::vector<std::string>& args) {
    if (!CommandLine::present(args, "--heli-test")) return std::nullopt;
    // The seconds are written in decimal: a hexadecimal "0x10" that the number reader would take
    // as 16 is no run length.
    const auto value = CommandLine::valueAfter(args, "--heli-test");
    if (value && readDouble(*value) && !decimal(*value)) {
        const OptionRow& row = *findOption("--heli-test");
        warn("--heli-test: valor no válido «" + *value + "»; " + std::string(row.instead) + rangeText(row));
        return 60.0;
    }
    return CommandLine::number(args, "--heli-test").value_or(60.0);
}

}  // namespace sorvanne::CrashOptions

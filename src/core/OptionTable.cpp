/*
 * Holds the table of command-line options and the checks that turn their raw texts into usable
 * values. A reader asks CommandLine::text(), number() or name() for an option; rowOf() finds its
 * row, the argument after it is fetched, and checkedNumber() or checkedName() measures that
 * against the row. A value that fails produces one warning through refused(), and the caller gets
 * either a clamped number or nothing. An absent option gives nothing and no warning. The table is
 * constant, so the calls need no set-up and no particular order.
 */
#include "core/OptionTable.h"

#include "core/CommandLine.h"
#include "core/Warn.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <limits>

namespace sorvanne {
namespace {

using K = ValueKind;
using A = Arity;
using O = Outside;

// A flag, a text and a number row.
constexpr OptionRow flag(std::string_view name) { return {name}; }
// The kind text means that the value is passed on unchecked; arity optionalValue is for options
// that may also stand alone.
constexpr OptionRow text(std::string_view name, Arity arity = A::value) { return {name, arity, K::text}; }
// `instead` is needed on clamping rows too, because it is the message for a value that does not
// read. For "--players", "x" gives "se ignora (1…4)" while "9" gives "se usa 4 (1…4)".
constexpr OptionRow number(std::string_view name, Arity arity, ValueKind kind, double low, double high,
                           Outside outside, std::string_view instead) {
    return {name, arity, kind, low, high, outside, instead};
}
// The two zeros fill the numeric range, which a names row does not use; checkedName() looks only
// at `values` and `instead`.
constexpr OptionRow names(std::string_view name, std::string_view values, std::string_view instead) {
    return {name, A::value, K::names, 0, 0, O::fallback, instead, values};
}

// The finite values of the field a number fills: beyond them a value is no number of its type.
constexpr double kFloat = std::numeric_limits<float>::max();
// As a bound this admits any finite double, and an infinity falls outside it.
constexpr double kDouble = std::numeric_limits<double>::max();
// The 64-bit whole numbers as doubles reach them: -2^63 exactly, and the largest double below 2^63.
constexpr double kInt64Low = -0x1p63, kInt64High = 0x1p63 - 1024;

// A number's range is the one its mode sets, else its field's type; a count a run cannot hold
// is bounded where the run uses it. Texts that name something in the data (events, zones, cars,
// screens, scenarios) are checked by the reader that has the data.
constexpr OptionRow kRows[] = {
    // The parsed options.
    text("--data"),
    text("--disc"),
    text("--lightbar"),
    number("--grade", A::value, K::real, -kFloat, kFloat, O::fallback, "se ignora"),
    number("--cam", A::value, K::reals, -kFloat, kFloat, O::fallback, "se saltan las piezas que no son números"),
    flag("--drive"),
    flag("--car"),
    text("--car-preset"),
    number("--carcam", A::value, K::reals, -kFloat, kFloat, O::fallback, "se saltan las piezas que no son números"),
    number("--autodrive", A::optionalValue, K::real, -kDouble, kDouble, O::fallback, "se ignora"),
    number("--near", A::value, K::real, -kFloat, kFloat, O::fallback, "se ignora"),
    number("--scale", A::value, K::real, -kFloat, kFloat, O::fallback, "se usa la escala dinámica"),
    flag("--no-ui"),
    number("--quit-after", A::value, K::real, -kDouble, kDouble, O::fallback, "se ignora"),
    text("--ui-test"),
    number("--ui-time", A::value, K::real, -kDouble, kDouble, O::fallback, "se usa el valor por omisión"),
    flag("--ui-hud-demo"),
    text("--screenshot"),
    flag("--bench"),
    number("--frames", A::value, K::integer, kInt64Low, kInt64High, O::fallback, "se usan 30 fotogramas"),
    number("--seconds", A::value, K::real, -kDouble, kDouble, O::fallback, "se usa el valor por omisión"),
    number("--size", A::value, K::size, 1, 16384, O::fallback, "cada lado va de 1 a 16384 píxeles"),
    flag("-h"),
    flag("--help"),
    // The modes.
    text("--probe"),
    text("--fx-test"),
    text("--movie-test", A::optionalValue),
    flag("--engine"),
    flag("--realtime"),
    flag("--mute"),
    text("--physics-test", A::optionalValue),
    flag("--physics-trace"),
    text("--race-test"),
    number("--opponents", A::value, K::integer, INT_MIN, INT_MAX, O::fallback, "se usan los rivales de la prueba"),
    text("--save"),
    text("--garage-test"),
    text("--garage-mode"),
    names("--garage-screen", "carlot|mycars|customize|parts|visual|paint|vinyl|rims|spoiler|kit|lightbar|zuredurov",
          "se queda en el garaje"),
    number("--garage-select", A::value, K::integer, 0, kDouble, O::fallback, "la selección no se mueve"),
    text("--garage-scene"),
    text("--garage-swap-test"),
    text("--scene-car"),
    text("--fe-angle"),
    flag("--radar-test"),
    flag("--prologue-test"),
    flag("--career-test"),
    flag("--career"),
    number("--split-test", A::value, K::integer, 1, 4, O::clamp, "se ignora"),
    text("--displays"),
    number("--players", A::value, K::integer, 1, 4, O::clamp, "se ignora"),
    text("--race"),
    flag("--quickrace-test"),
    number("--split", A::value, K::integer, 0, 4, O::clamp, "un jugador sin pantalla de unión"),
    flag("--multi-display-test"),
    flag("--unplug-test"),
    flag("--race-audit"),
    text("--crash-test", A::optionalValue),
    number("--heli-test", A::optionalValue, K::real, -kDouble, kDouble, O::fallback, "se usan 60 s"),
    flag("--no-crash"),
    flag("--no-heli"),
    number("--traffic-test", A::value, K::real, -kDouble, kDouble, O::fallback, "se ignora"),
    number("--traffic-max", A::value, K::integer, 0, INT_MAX, O::clamp, "se ignora"),
    number("--heat", A::value, K::real, -kFloat, kFloat, O::fallback, "se ignora"),
    names("--test-plan", "busted|run|flee", "se usa busted"),
    flag("--no-traffic"),
    flag("--no-police"),
    flag("--debug-hud"),
    flag("--audit"),
    {"--make-icon", A::two, K::text},
    flag("--audio-devices"),
    flag("--radio-test"),
    flag("--pad-audio-test"),
    flag("--lightbar-test"),
    text("--radio-out"),
    flag("--radio-log"),
    flag("--sound-dump"),
    text("--sound-test", A::optionalValue),
    number("--sound-live", A::optionalValue, K::real, -kDouble, kDouble, O::fallback, "se usan 3 s"),
    flag("--sound-trace"),
    flag("--sound-off"),
    number("--volume", A::value, K::real, 0, 1, O::clamp, "se ignora"),
    flag("--music-off"),
    number("--music-volume", A::value, K::real, 0, 1, O::clamp, "se ignora"),
    flag("--music-test"),
    number("--music-live", A::optionalValue, K::real, -kDouble, kDouble, O::fallback, "se usan 5 s"),
    number("--project", A::value, K::integer, -kDouble, kDouble, O::fallback, "se elige al azar"),
    flag("--busted"),
    flag("--no-movies"),
    flag("--skip-intro"),
    text("--movie"),
    text("--iso"),
    text("--lang"),
};

std::string lowercased(std::string_view s) {
    std::string out(s);
    // The parameter is unsigned char because std::tolower is undefined for negative values, which
    // bytes beyond ASCII have where char is signed.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return out;
}

std::string shortNumber(double v) {
    char text[32];
    // Fifteen significant digits print 0.1 as "0.1" and 2147483647 in full, and the longest result
    // still fits the 32 bytes.
    std::snprintf(text, sizeof text, "%.15g", v);
    return text;
}

// A whole number; one beyond int reads as that many so that it meets the range.
std::optional<double> readWhole(std::string_view text) {
    // Tried first, so an ordinary int does not depend on the tests for large values below.
    if (const auto n = readInt(text)) return double(*n);
    const auto v = readDouble(text);
    // Lets "3000000000" through as 3e9, so "--players" clamps it to 4 instead of calling it
    // unreadable. "2.5" fails the trunc test, and so does NaN, which equals nothing.
    if (v && (std::isinf(*v) || (std::trunc(*v) == *v && std::fabs(*v) > double(INT_MAX)))) return v;
    return std::nullopt;
}

// Spares the callers a null check: the reference is to a table row or to a static default, and
// both live as long as the program.
const OptionRow& rowOf(std::string_view option) {
    const OptionRow* row = findOption(option);
    if (!row) {
        // Every reader names an option of the table; a missing row is a fault of this program.
        static const OptionRow unknown{};
        // This row has arity none and the range 0 to 0, so text() still takes a plain value while
        // number() turns down anything but 0.
        return unknown;
    }
    return *row;
}

}  // namespace

// Unlike readWhole(), this stays in integers throughout, so large counts keep their exact value
// instead of being rounded to a double.
std::optional<int64_t> readCount(std::string_view text) {
    // std::from_chars accepts a minus sign but no plus, so one leading plus is removed by hand.
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty() || text.front() == '+') return std::nullopt;
    int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // A number too large for 64 bits sets ec, and trailing characters leave end short of the text:
    // "12x" stops at the "x" and is refused.
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// The span views the static table, so it and the row pointers from findOption() stay valid for the
// whole run.
std::span<const OptionRow> optionRows() { return kRows; }

// An exact, case-sensitive match by linear search; the name includes its dashes.
const OptionRow* findOption(std::string_view name) {
    for (const OptionRow& row : kRows)
        if (row.name == name) return &row;
    return nullptr;
}

std::string rangeText(const OptionRow& row) {
    // INT_MIN/INT_MAX and the largest float and double: the type's end, which says nothing.
    const auto shown = [](double bound) {
        // INT_MAX is the threshold because the wider type ends lie beyond it as well, and INT_MIN
        // has an even larger magnitude.
        return std::fabs(bound) >= double(INT_MAX) ? std::string() : shortNumber(bound);
    };
    const std::string low = shown(row.low), high = shown(row.high);
    // One hidden bound leaves its side blank: "--traffic-max" shows " (0…)", "--volume" shows "
    // (0…1)", and "--heat", with both hidden, shows nothing.
    return low.empty() && high.empty() ? std::string() : " (" + low + "…" + high + ")";
}

std::vector<std::string> optionNames(const OptionRow& row) {
    std::vector<std::string> out;
    size_t start = 0;
    // The test is <= so that a list ending in "|" would still yield its empty last piece; the
    // second condition keeps a row without names from yielding one empty name.
    while (start <= row.names.size() && !row.names.empty()) {
        size_t end = row.names.find('|', start);
        if (end == std::string_view::npos) end = row.names.size();
        out.emplace_back(row.names.substr(start, end - start));
        // Steps over the separator. For "busted|run|flee" start goes 0, 7, 11 and then 16, which
        // is past the size of 15 and ends the loop.
        start = end + 1;
    }
    return out;
}

namespace CommandLine {

// The other checks here report through this function, so their warnings share one form; `instead`
// arrives complete, with any range or list of names already in it.
void refused(std::string_view option, std::string_view value, std::string_view instead) {
    constexpr size_t kShown = 60;
    std::string shown(value.substr(0, kShown));
    if (value.size() > kShown) shown += "…";
    warn(std::string(option) + ": valor no válido «" + shown + "»; " + std::string(instead));
}

// The row's arity picks the lookup, so an option whose value may be missing has to be marked
// optionalValue in the table.
std::optional<std::string> text(const std::vector<std::string>& arguments, std::string_view option) {
    if (rowOf(option).arity == Arity::optionalValue) return optionalValueAfter(arguments, option);
    return valueAfter(arguments, option);
}

// Takes a single number, for reals and size rows too: only the integer kind goes through
// readWhole(), and the rest through readDouble().
std::optional<double> checkedNumber(const OptionRow& row, std::string_view text) {
    const std::optional<double> read = row.kind == ValueKind::integer ? readWhole(text) : readDouble(text);
    // NaN has to stop here: it fails both range comparisons below, and on a clamping row
    // std::clamp would hand it back unchanged.
    if (!read || std::isnan(*read)) {
        refused(row.name, text, std::string(row.instead) + rangeText(row));
        return std::nullopt;
    }
    // Both ends belong to the range, so "--volume 1" passes without a warning.
    if (*read >= row.low && *read <= row.high) return read;
    switch (row.outside) {
        case Outside::clamp: {
            // "--volume 1.5" becomes 1 and warns "se usa 1 (0…1)"; an infinity ends at the nearest
            // bound in the same way.
            const double clamped = std::clamp(*read, row.low, row.high);
            refused(row.name, text, "se usa " + shortNumber(clamped) + rangeText(row));
            return clamped;
        }
        case Outside::fallback: refused(row.name, text, std::string(row.instead) + rangeText(row)); return std::nullopt;
    }
    // Reached only if `outside` holds something other than its two enumerators.
    return std::nullopt;
}

std::optional<double> number(const std::vector<std::string>& arguments, std::string_view option) {
    const OptionRow& row = rowOf(option);
    const auto value = valueAfter(arguments, option);
    // Returns without a warning, since the option was given correctly without its value. A row
    // with a required value skips this test, and checkedNumber() reports such a text as invalid.
    if (!value) return std::nullopt;
    // An optional number is not followed by it when another option comes next; "-5" is a number.
    if (row.arity == Arity::optionalValue && value->starts_with('-') && !readDouble(*value)) return std::nullopt;
    return checkedNumber(row, *value);
}

// Both sides are lowercased for the comparison only; the warning shows the value and the names as
// they were written.
bool nameExists(std::string_view option, std::string_view value, const std::vector<std::string>& existing,
                std::string_view instead) {
    const std::string wanted = lowercased(value);
    for (const std::string& name : existing)
        if (lowercased(name) == wanted) return true;
    notAmong(option, value, existing, instead);
    return false;
}

void notAmong(std::string_view option, std::string_view value, const std::vector<std::string>& existing,
              std::string_view instead) {
    // A long list keeps the line readable: its first names and how many more there are.
    constexpr size_t kListed = 12;
    std::string list;
    // The separator goes before each name but the first, so the list has no trailing comma.
    for (size_t i = 0; i < existing.size() && i < kListed; ++i) list += (i ? ", " : "") + existing[i];
    // Fifteen names give the first twelve and then " y 3 más"; exactly twelve get no suffix.
    if (existing.size() > kListed) list += " y " + std::to_string(existing.size() - kListed) + " más";
    // An empty list reads "hay ninguno", so the line still makes sense when there is nothing to
    // choose from.
    refused(option, value, "hay " + (list.empty() ? std::string("ninguno") : list) + "; " + std::string(instead));
}

std::optional<std::string> checkedName(const OptionRow& row, std::string_view text) {
    const std::vector<std::string> values = optionNames(row);
    // nameExists() has already written the warning, so nothing more is reported here.
    if (!nameExists(row.name, text, values, row.instead)) return std::nullopt;
    const std::string wanted = lowercased(text);
    // Dereferencing is sound because nameExists() found a match by the same lowercase comparison.
    // "BUSTED" comes back as "busted", so callers can compare with the table's own spelling.
    return *std::find_if(values.begin(), values.end(), [&](const std::string& v) { return lowercased(v) == wanted; });
}

std::optional<std::string> name(const std::vector<std::string>& arguments, std::string_view option) {
    const auto value = text(arguments, option);
    // An absent option ends here silently; only a value that was actually given can be refused.
    if (!value) return std::nullopt;
    return checkedName(rowOf(option), *value);
}

}  // namespace CommandLine

}  // namespace sorvanne

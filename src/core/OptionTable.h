#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sorvanne {

// How many arguments follow an option.
enum class Arity { none, value, optionalValue, two };

// What an option's value is.
enum class ValueKind {
    none,     // a flag
    text,     // a path, or a name its own reader checks against the data
    names,    // one of the row's `names`
    integer,  // a whole number in [low, high]
    real,     // a number in [low, high]
    reals,    // a list "a,b,…" of numbers, each in [low, high]
    size,     // "WxH", each side in [low, high]
};

// A number outside its range: the nearest end, or the reader's fallback.
enum class Outside { clamp, fallback };

// One option of the command line, as every reader of it takes it.
struct OptionRow {
    std::string_view name;
    Arity arity = Arity::none;
    ValueKind kind = ValueKind::none;
    double low = 0, high = 0;
    Outside outside = Outside::fallback;
    // What is used instead of a value that cannot be used, as the message says it.
    std::string_view instead = "se ignora";
    std::string_view names = {};  // ValueKind::names: the accepted values, separated by "|"
};

// Every option the program accepts, in no particular order.
std::span<const OptionRow> optionRows();
// The row of an option; none for an argument that is no option.
const OptionRow* findOption(std::string_view name);
// A number row's range as its lines show it: " (low…high)", without a bound that is only its
// type's end.
std::string rangeText(const OptionRow& row);
// The accepted values of a names row.
std::vector<std::string> optionNames(const OptionRow& row);

// A decimal count with an optional sign, up to 64 bits; none for anything else.
std::optional<int64_t> readCount(std::string_view text);

namespace CommandLine {

// The text an option takes at its first occurrence, as its row's arity says; none when absent or
// without a value.
std::optional<std::string> text(const std::vector<std::string>& arguments, std::string_view option);

// A number read by the row: the value within the range; else one line naming the option, the
// value, what is used instead and the range, then the clamped value (clamping rows) or none (when
// it does not read, or outside a fallback row's range).
std::optional<double> checkedNumber(const OptionRow& row, std::string_view text);
// The same for the option's value at its first occurrence; none without a value (an optional value
// that begins with "-" and is no number is another option).
std::optional<double> number(const std::vector<std::string>& arguments, std::string_view option);

// One of a names row's values (compared without case, given back as the row writes it); none,
// after one line with the values there are, for anything else.
std::optional<std::string> checkedName(const OptionRow& row, std::string_view text);
std::optional<std::string> name(const std::vector<std::string>& arguments, std::string_view option);

// Whether a name read elsewhere is among the names that exist (compared without case); if not,
// one line naming the option, the value, the names (the first twelve and how many more) and what
// is used instead.
bool nameExists(std::string_view option, std::string_view value, const std::vector<std::string>& existing,
                std::string_view instead);
// That line alone, for a name its reader looked up by its own rule and did not find.
void notAmong(std::string_view option, std::string_view value, const std::vector<std::string>& existing,
              std::string_view instead);

// The one line for a value that cannot be used: "<option>: valor no válido «<value>»; <instead>".
// A very long value is shortened.
void refused(std::string_view option, std::string_view value, std::string_view instead);

}  // namespace CommandLine

}  // namespace sorvanne

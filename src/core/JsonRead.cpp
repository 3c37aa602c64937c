/*
 * Turns parsed JSON values into typed C++ values, with messages that name the place of a value
 * that will not do. Each conversion takes a value and a `Place`; on a wrong type it returns
 * `place.mismatch`, which throws in a strict place and yields none in a loose one. The free
 * functions and the `Reader` methods are thin wrappers that pick the place and its typing, then
 * run these conversions.
 */
#include "core/JsonRead.h"

#include "core/DataFile.h"
#include "core/Warn.h"

#include <charconv>

namespace sorvanne::JsonRead {

std::string Says::missing(std::string_view key, std::string_view where) {
    return "falta «" + std::string(key) + "» en " + std::string(where);
}

std::string Says::between(const std::string& lo, const std::string& hi) { return " debe estar entre " + lo + " y " + hi; }

std::string shownNumber(double value) {
    // The shortest text of a double takes at most 24 characters, as in -1.7976931348623157e+308,
    // so the conversion cannot run out of room.
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    return std::string(text, end);
}

std::string shown(const std::string& value) { return "«" + value + "»"; }

void tell(const std::string& line) {
    if (!DataFile::tellLine(line)) warn(line);
}

// Built from the outermost parent inwards: member `a` of element 2 of `list` gives "list[2].a".
// The test on `data()` lets an empty key still add its dot.
std::string Place::text() const {
    std::string out = parent ? parent->text() : std::string(head);
    if (name.data()) {
        if (!out.empty()) out += '.';
        out += name;
    }
    if (index != kNoIndex) out += "[" + std::to_string(index) + "]";
    return out;
}

void Place::fail(std::string_view says) const { throw Error(text() + std::string(says)); }

std::nullopt_t Place::mismatch(std::string_view says) const {
    if (typing == Typing::strict) fail(says);
    return std::nullopt;
}

namespace as {

std::optional<std::string> text(const Json& value, const Place& place) {
    if (!value.is_string()) return place.mismatch(Says::text);
    return value.get<std::string>();
}

std::optional<bool> boolean(const Json& value, const Place& place) {
    if (!value.is_boolean()) return place.mismatch(Says::boolean);
    return value.get<bool>();
}

std::optional<double> real(const Json& value, const Place& place) {
    if (!value.is_number()) return place.mismatch(Says::number);
    return value.get<double>();
}

// Unlike a wrong type, a number such as 1e39 throws even in a loose place, since it goes through
// `fail`.
std::optional<float> number(const Json& value, const Place& place) {
    if (!value.is_number()) return place.mismatch(Says::number);
    // Beyond float range it would become infinite, which no data value means.
    const std::optional<float> f = asFloat(Number::of(value));
    if (!f) place.fail(Says::finite);
    return f;
}

// 3.0 reads as 3; 3.5 and 3000000000 count as mismatches, so a loose place reads them as absent.
std::optional<int> integer(const Json& value, const Place& place) {
    const std::optional<int64_t> w = asWhole(value, kI32Lo, kI32Hi);
    if (!w) return place.mismatch(Says::whole);
    return int(*w);
}

std::optional<int64_t> whole(const Json& value, const Place& place) {
    const std::optional<int64_t> w = asWhole(value, kI64Lo, kI64Hi);
    if (!w) return place.mismatch(Says::whole);
    return w;
}

std::optional<uint32_t> u32(const Json& value, const Place& place) {
    const std::optional<uint32_t> u = asU32(value);
    if (!u) return place.mismatch(Says::u32);
    return u;
}

// The reader refers to `value`, which must outlive it, but owns its place as text because `place`
// lasts only for this read.
std::optional<Reader> record(const Json& value, const Place& place) {
    if (!value.is_object()) return place.mismatch(Says::object);
    return Reader(value, place.text(), place.typing);
}

}  // namespace as

// `find` on a value that is not an object gives `end()`, so a loose reader over one finds no
// members.
const Json* optional(const Json& object, std::string_view key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return nullptr;
    return &*it;
}

const Json& required(const Json& object, std::string_view key, std::string_view where) {
    const Json* value = optional(object, key);
    if (!value) throw Error(Says::missing(key, where));
    return *value;
}

const Json& object(const Json& value, const std::string& where) {
    if (!value.is_object()) Place::top(where).fail(Says::object);
    return value;
}

const Json& array(const Json& value, const std::string& where) {
    if (!value.is_array()) Place::top(where).fail(Says::list);
    return value;
}

// Dereferenced unchecked here and below: a top place is strict, so a mismatch throws instead of
// giving none.
std::string string(const Json& value, const std::string& where) { return *as::text(value, Place::top(where)); }

float number(const Json& value, const std::string& where) { return *as::number(value, Place::top(where)); }

int integer(const Json& value, const std::string& where) { return *as::integer(value, Place::top(where)); }

std::vector<float> numbers(const Json& value, const std::string& where) {
    return *each(as::number)(value, Place::top(where));
}

std::string Reader::string(std::string_view key) const { return get(key, as::text); }
float Reader::number(std::string_view key) const { return get(key, as::number); }
int Reader::integer(std::string_view key) const { return get(key, as::integer); }
bool Reader::boolean(std::string_view key) const { return get(key, as::boolean); }
// Goes through `get`, not `list`, so a missing list throws even in a loose reader.
std::vector<float> Reader::numbers(std::string_view key) const { return get(key, each(as::number)); }
std::optional<std::string> Reader::optionalString(std::string_view key) const { return optional(key, as::text); }
// `get` makes the place strict and the record takes its typing, so the child of a loose reader is
// strict.
Reader Reader::child(std::string_view key) const { return get(key, as::record); }

}  // namespace sorvanne::JsonRead

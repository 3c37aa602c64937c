#pragma once

// Keyed JSON reading with Spanish messages. A strict reader throws Error naming the place of a
// value it cannot use; a loose one reads what is not of the type it asks for as absent; skip mode
// leaves out each bad entry of a file with one line and loads the rest. Include only from .cpp
// files: it pulls in nlohmann/json.

#include "core/Error.h"
#include "core/JsonNumber.h"
#include "core/JsonParse.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace sorvanne::JsonRead {

// What a value of the wrong type or range is told, after the text of its place.
namespace Says {
inline constexpr const char *object = " debe ser un objeto", *list = " debe ser una lista", *text = " debe ser un texto",
                            *number = " debe ser un número", *finite = " debe ser un número finito",
                            *boolean = " debe ser true o false", *whole = " debe ser un número entero",
                            *i32 = " debe ser un número entero de 32 bits",
                            *u32 = " debe ser un número entero entre 0 y 4294967295";
std::string missing(std::string_view key, std::string_view where);
// " debe estar entre <lo> y <hi>".
std::string between(const std::string& lo, const std::string& hi);
}  // namespace Says

// A value as a line shows it: numbers in their shortest text, texts in «».
std::string shownNumber(double value);
std::string shown(const std::string& value);
template <class T>
    requires std::is_arithmetic_v<T>
std::string shown(T value) {
    if constexpr (std::is_same_v<T, bool>) return value ? "true" : "false";
    else if constexpr (std::is_integral_v<T>) return std::to_string(value);
    else return shownNumber(double(value));
}

// A line about a value the game goes on without (clamped, or replaced by its default). While a
// file is read through DataFile it goes to that file's lines, named by the file; otherwise to warn.
void tell(const std::string& line);

// How a read takes a value of another type than it asks for.
enum class Typing : uint8_t {
    strict,  // throws Error naming the value's place
    loose,   // reads it as absent; a value that is not an object reads as an empty record
};

// Where a value stands, for messages: made into text only when a read fails. A place points to
// its parent, so it lives only as long as the read that made it.
struct Place {
    static constexpr size_t kNoIndex = size_t(-1);
    const Place* parent = nullptr;
    std::string_view head;     // without a parent: the text of the place so far
    std::string_view name;     // a key, even an empty one; no key has no data
    size_t index = kNoIndex;   // an element of the list named so far
    Typing typing = Typing::strict;

    // A place given whole as text.
    static Place top(std::string_view text) { return {nullptr, text, {}, kNoIndex, Typing::strict}; }
    Place member(std::string_view key) const { return {this, {}, key, kNoIndex, typing}; }
    Place element(size_t i) const { return {this, {}, {}, i, typing}; }

    std::string text() const;
    // Throws Error "<place><says>".
    [[noreturn]] void fail(std::string_view says) const;
    // A value of another type than asked: fail(says) in a strict place, absent in a loose one.
    std::nullopt_t mismatch(std::string_view says) const;
};

// Where a loose read of a value on its own stands: it is never told.
inline constexpr Place kLoose{nullptr, {}, {}, Place::kNoIndex, Typing::loose};

class Reader;

// `read` as a conversion (see as): a function that reads a record, T read(const Reader&), reads
// it through as::record.
template <class Read>
auto conversion(Read read);

// Conversions read one value: std::optional<T> convert(const Json& value, const Place& place).
// A value of another type goes through place.mismatch; one of the right type that will not do
// throws through place.fail.
namespace as {
std::optional<std::string> text(const Json& value, const Place& place);
std::optional<bool> boolean(const Json& value, const Place& place);
std::optional<double> real(const Json& value, const Place& place);      // any number
std::optional<float> number(const Json& value, const Place& place);     // a number within float range
std::optional<int> integer(const Json& value, const Place& place);      // an integral value within int
std::optional<int64_t> whole(const Json& value, const Place& place);    // an integral value within 64 bits
std::optional<uint32_t> u32(const Json& value, const Place& place);
std::optional<Reader> record(const Json& value, const Place& place);   // an object, read by key

// `convert` held to [lo, hi]: a value outside fails through the place.
template <class Convert, class T>
auto within(Convert convert, T lo, T hi) {
    return [=](const Json& value, const Place& place) {
        auto v = convert(value, place);
        if (v && !(*v >= lo && *v <= hi)) place.fail(Says::between(shown(lo), shown(hi)));
        return v;
    };
}
// `convert` held to [lo, hi]: a value outside is told and taken at the nearer end.
template <class Convert, class T>
auto clamped(Convert convert, T lo, T hi) {
    return [=](const Json& value, const Place& place) {
        auto v = convert(value, place);
        if (v && !(*v >= lo && *v <= hi)) {
            const T end = *v < lo ? lo : hi;
            tell(place.text() + Says::between(shown(lo), shown(hi)) + "; se usa " + shown(end));
            *v = end;
        }
        return v;
    };
}
}  // namespace as

// The elements of a list, each through `convert`; in a loose place one of another type makes the
// whole list absent.
template <class Convert>
auto each(Convert convert) {
    using T = typename std::invoke_result_t<Convert, const Json&, const Place&>::value_type;
    return [convert](const Json& value, const Place& place) -> std::optional<std::vector<T>> {
        if (!value.is_array()) return place.mismatch(Says::list);
        std::vector<T> out;
        out.reserve(value.size());
        for (size_t i = 0; i < value.size(); ++i) {
            std::optional<T> element = convert(value[i], place.element(i));
            if (!element) return std::nullopt;
            out.push_back(std::move(*element));
        }
        return out;
    };
}

// An object member; absent and null both read as none.
const Json* optional(const Json& object, std::string_view key);
// An object member that must be present and not null.
const Json& required(const Json& object, std::string_view key, std::string_view where);

// Strict reads of one value; `where` names it in messages.
const Json& object(const Json& value, const std::string& where);
const Json& array(const Json& value, const std::string& where);
std::string string(const Json& value, const std::string& where);
float number(const Json& value, const std::string& where);   // any JSON number within float range
int integer(const Json& value, const std::string& where);    // a number with an integral value
std::vector<float> numbers(const Json& value, const std::string& where);

// Keyed reads of one JSON object; `where` names it in messages. Required reads are strict
// whatever the reader's typing; optional reads and lists follow it.
//
// Each read takes `read`: a conversion (see `as`), or a function that reads a record,
// T read(const Reader&), which then must be an object.
class Reader {
public:
    Reader(const Json& value, std::string place, Typing typing = Typing::strict)
        : object(typing == Typing::strict ? JsonRead::object(value, place) : value), where(std::move(place)),
          typing_(typing) {}
    // A whole file: `place` names it in messages ("el archivo") while its own keys go by their
    // names alone.
    static Reader file(const Json& value, std::string place, Typing typing = Typing::strict) {
        Reader top(value, std::move(place), typing);
        top.keysAlone_ = true;
        return top;
    }

    const Json& object;  // what is read; in a loose reader, perhaps not an object
    std::string where;

    Typing typing() const { return typing_; }
    Place place(std::string_view key) const {
        return {nullptr, keysAlone_ ? std::string_view() : where, key, Place::kNoIndex, typing_};
    }
    std::string path(std::string_view key) const { return place(key).text(); }
    // A member; absent and null both read as none.
    const Json* find(std::string_view key) const { return JsonRead::optional(object, key); }
    // A member that must be present and not null.
    const Json& at(std::string_view key) const { return required(object, key, where); }

    template <class Read>
    auto get(std::string_view key, Read read) const {
        Place strict = place(key);
        strict.typing = Typing::strict;
        return *conversion(read)(at(key), strict);
    }
    // None when absent or null.
    template <class Read>
    auto optional(std::string_view key, Read read) const {
        const Json* value = find(key);
        return value ? conversion(read)(*value, place(key)) : std::nullopt;
    }
    // Each element of the list `key`: required in a strict reader; in a loose one a list that is
    // absent, of another type or with an element of another type is empty.
    template <class Read>
    auto list(std::string_view key, Read read) const {
        const auto all = each(conversion(read));
        if (typing_ == Typing::strict) return get(key, all);
        return optional(key, all).value_or(decltype(get(key, all)){});
    }
    // Each member of the object `key` with its name: read(const std::string&, const Reader&). The
    // object is required in a strict reader, and each member must be an object; in a loose one an
    // absent object or one of another type has none.
    template <class Read>
    void members(std::string_view key, Read read) const {
        const Json* value = typing_ == Typing::strict ? &at(key) : find(key);
        if (!value) return;
        const Place outer = place(key);
        if (!value->is_object()) {
            outer.mismatch(Says::object);
            return;
        }
        for (const auto& item : value->items())
            read(item.key(), Reader(item.value(), outer.member(item.key()).text(), typing_));
    }

    // The member `key`, or `fallback` when it is absent; one that will not do (another type, out
    // of its range) is told with the fallback used, whatever the reader's typing.
    template <class Read, class T>
    T value(std::string_view key, Read read, T fallback) const {
        const Json* found = find(key);
        if (!found) return fallback;
        Place strict = place(key);
        strict.typing = Typing::strict;
        try {
            if (auto v = conversion(read)(*found, strict)) return T(std::move(*v));
        } catch (const Error& e) {
            tell(std::string(e.what()) + "; se usa " + shown(fallback));
        }
        return fallback;
    }

    std::string string(std::string_view key) const;
    float number(std::string_view key) const;
    int integer(std::string_view key) const;
    bool boolean(std::string_view key) const;
    std::vector<float> numbers(std::string_view key) const;
    std::optional<std::string> optionalString(std::string_view key) const;
    Reader child(std::string_view key) const;

private:
    Typing typing_;
    bool keysAlone_ = false;
};

template <class Read>
auto conversion(Read read) {
    if constexpr (std::is_invocable_v<Read, const Reader&>) {
        using T = std::invoke_result_t<Read, const Reader&>;
        return [read](const Json& value, const Place& place) -> std::optional<T> {
            if (const std::optional<Reader> record = as::record(value, place)) return read(*record);
            return std::nullopt;
        };
    } else {
        return read;
    }
}

// Skip mode: the entries of a list or object in a file, each read on its own. An entry whose read
// throws Error is left out with one line, "<file>: se omite <entry>: <why>", and the rest load.
// An entry that is not an object is passed over by a loose owner and left out by a strict one.
class Skipping {
public:
    Skipping(std::string file, std::vector<std::string>& lines) : file_(std::move(file)), lines_(lines) {}

    // read(size_t index, const Reader& entry, std::string& name) for each element of the list
    // `key` of `owner`; `name` starts as the entry's place and may be set to name it otherwise.
    template <class Read>
    void elements(const Reader& owner, std::string_view key, Read read) const {
        const Json* list = owner.find(key);
        if (!list || !list->is_array()) return;
        const Place outer = owner.place(key);
        for (size_t i = 0; i < list->size(); ++i)
            entry(owner, (*list)[i], outer.element(i),
                  [&](const Reader& r, std::string& name) { read(i, r, name); });
    }
    // The same with read(const std::string& key, …) for each member of the object `key`.
    template <class Read>
    void members(const Reader& owner, std::string_view key, Read read) const {
        const Json* object = owner.find(key);
        if (!object || !object->is_object()) return;
        const Place outer = owner.place(key);
        for (const auto& item : object->items())
            entry(owner, item.value(), outer.member(item.key()),
                  [&](const Reader& r, std::string& name) { read(item.key(), r, name); });
    }

private:
    template <class Read>
    void entry(const Reader& owner, const Json& value, const Place& place, Read read) const {
        if (owner.typing() == Typing::loose && !value.is_object()) return;
        std::string name = place.text();
        try {
            read(Reader(value, name, owner.typing()), name);
        } catch (const Error& e) {
            lines_.push_back(file_ + ": se omite " + name + ": " + e.what());
        }
    }

    std::string file_;
    std::vector<std::string>& lines_;
};

}  // namespace sorvanne::JsonRead

#pragma once

// Strict keyed reads for the front-end files: every whole number has the range its field names.
// Include only from .cpp files: it pulls in nlohmann/json.

#include "core/Error.h"
#include "core/JsonRead.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sorvanne::FEJson {

using Json = nlohmann::json;

inline Json parse(std::string_view text, const std::string& fileName) { return JsonRead::parse(text, fileName); }

// A JSON number as the parser read it: JSON integers that fit 64 bits keep their sign's type.
struct Number {
    enum class Kind : uint8_t { whole, negative, real };
    Kind kind = Kind::whole;
    uint64_t u = 0;
    int64_t i = 0;
    double d = 0;

    static Number of(const Json& v) {
        if (v.is_number_unsigned()) return {Kind::whole, v.get<uint64_t>()};
        if (v.is_number_integer()) return {Kind::negative, 0, v.get<int64_t>()};
        return {Kind::real, 0, 0, v.get<double>()};
    }
    double value() const { return kind == Kind::whole ? double(u) : kind == Kind::negative ? double(i) : d; }
};

// A whole number within [lo, hi]; a float counts when its value is whole.
inline std::optional<int64_t> asWhole(const Number& n, double lo, double hi) {
    if (n.kind == Number::Kind::whole) {
        if (double(n.u) > hi || n.u > uint64_t(std::numeric_limits<int64_t>::max())) return std::nullopt;
        return int64_t(n.u);
    }
    if (n.kind == Number::Kind::negative) {
        if (double(n.i) < lo || double(n.i) > hi) return std::nullopt;
        return n.i;
    }
    // 2^63 itself is out of the signed range, hence the strict bound.
    if (!(n.d >= lo && n.d <= hi && n.d < 9223372036854775808.0) || std::floor(n.d) != n.d) return std::nullopt;
    return int64_t(n.d);
}
inline std::optional<int64_t> asWhole(const Json& v, double lo, double hi) {
    return v.is_number() ? asWhole(Number::of(v), lo, hi) : std::nullopt;
}

inline std::optional<uint32_t> asU32(const Number& n) {
    if (n.kind == Number::Kind::whole && n.u > 0xFFFFFFFFu) return std::nullopt;
    const auto w = asWhole(n, 0, 4294967295.0);
    return w ? std::optional(uint32_t(*w)) : std::nullopt;
}
inline std::optional<uint32_t> asU32(const Json& v) { return v.is_number() ? asU32(Number::of(v)) : std::nullopt; }

inline constexpr double kI64Lo = -9223372036854775808.0, kI64Hi = 9223372036854775807.0;
inline constexpr double kI32Lo = -2147483648.0, kI32Hi = 2147483647.0;

// What a value of the wrong type or range is told, after the text of its place.
namespace Says {
inline constexpr const char *object = " debe ser un objeto", *list = " debe ser una lista", *text = " debe ser un texto",
                            *i64 = " debe ser un número entero", *i32 = " debe ser un número entero de 32 bits",
                            *u32 = " debe ser un número entero entre 0 y 4294967295", *number = " debe ser un número",
                            *finite = " debe ser un número finito";
inline std::string missing(std::string_view key, const std::string& where) {
    return "falta «" + std::string(key) + "» en " + where;
}
}  // namespace Says

// A float-range number; none when it would become infinite, which no data value means.
inline std::optional<float> asFloat(const Number& n) {
    const double d = n.value();
    if (!(std::fabs(d) <= std::numeric_limits<float>::max())) return std::nullopt;
    return float(d);
}

// Where a value stands, for error messages; built into text only when a read fails, so the
// happy path allocates nothing for it.
struct Place {
    const Place* parent = nullptr;
    std::string_view name;        // a key, or the file's name at the top
    size_t index = size_t(-1);    // an element of the list `name`

    std::string text() const {
        std::string out = parent ? parent->text() + "." + std::string(name) : std::string(name);
        if (index != size_t(-1)) out += "[" + std::to_string(index) + "]";
        return out;
    }
};

class Keys {
public:
    Keys(const Json& value, const Place& place) : object_(value), place_(place) {
        if (!object_.is_object()) throw Error(place_.text() + Says::object);
    }

    const Json* find(const char* key) const {
        const auto it = object_.find(key);
        return it == object_.end() || it->is_null() ? nullptr : &*it;
    }
    const Json& at(const char* key) const {
        const Json* v = find(key);
        if (!v) throw Error(Says::missing(key, place_.text()));
        return *v;
    }
    std::string path(const char* key) const { return Place{&place_, key}.text(); }

    std::string string(const char* key) const {
        const Json& v = at(key);
        if (!v.is_string()) throw Error(path(key) + Says::text);
        return v.get<std::string>();
    }
    uint32_t u32(const char* key) const { return u32Of(at(key), {&place_, key}); }
    std::optional<uint32_t> optionalU32(const char* key) const {
        const Json* v = find(key);
        return v ? std::optional(u32Of(*v, {&place_, key})) : std::nullopt;
    }
    int64_t i64(const char* key) const {
        const auto v = asWhole(at(key), kI64Lo, kI64Hi);
        if (!v) throw Error(path(key) + Says::i64);
        return *v;
    }
    int32_t i32(const char* key) const {
        const auto v = asWhole(at(key), kI32Lo, kI32Hi);
        if (!v) throw Error(path(key) + Says::i32);
        return int32_t(*v);
    }
    float f32(const char* key) const { return floatOf(at(key), {&place_, key}); }
    std::vector<float> floats(const char* key) const {
        const Json& list = array(key);
        std::vector<float> out;
        out.reserve(list.size());
        for (size_t i = 0; i < list.size(); ++i) out.push_back(floatOf(list[i], {&place_, key, i}));
        return out;
    }
    std::vector<uint32_t> u32s(const char* key) const {
        const Json& list = array(key);
        std::vector<uint32_t> out;
        out.reserve(list.size());
        for (size_t i = 0; i < list.size(); ++i) out.push_back(u32Of(list[i], {&place_, key, i}));
        return out;
    }
    std::vector<std::string> strings(const char* key) const {
        const Json& list = array(key);
        std::vector<std::string> out;
        for (size_t i = 0; i < list.size(); ++i) {
            if (!list[i].is_string()) throw Error(Place{&place_, key, i}.text() + Says::text);
            out.push_back(list[i].get<std::string>());
        }
        return out;
    }
    const Json& array(const char* key) const {
        const Json& v = at(key);
        if (!v.is_array()) throw Error(path(key) + Says::list);
        return v;
    }
    // A member object; `place` must outlive the reader it gives.
    Keys child(const char* key, Place& place) const {
        place = Place{&place_, key};
        return Keys(at(key), place);
    }
    template <class T, class F>
    std::vector<T> list(const char* key, F read) const {
        const Json& items = array(key);
        std::vector<T> out;
        out.reserve(items.size());
        for (size_t i = 0; i < items.size(); ++i) {
            const Place place{&place_, key, i};
            out.push_back(read(Keys(items[i], place)));
        }
        return out;
    }
    // Each member of the object `key`, read with its name.
    template <class F>
    void members(const char* key, F read) const {
        const Place outer{&place_, key};
        const Json& items = at(key);
        if (!items.is_object()) throw Error(outer.text() + Says::object);
        for (const auto& item : items.items()) {
            const Place place{&outer, item.key()};
            read(item.key(), Keys(item.value(), place));
        }
    }

private:
    static uint32_t u32Of(const Json& v, const Place& place) {
        const auto u = asU32(v);
        if (!u) throw Error(place.text() + Says::u32);
        return *u;
    }
    static float floatOf(const Json& v, const Place& place) {
        if (!v.is_number()) throw Error(place.text() + Says::number);
        const auto f = asFloat(Number::of(v));
        if (!f) throw Error(place.text() + Says::finite);
        return *f;
    }

    const Json& object_;
    const Place& place_;
};

}  // namespace sorvanne::FEJson

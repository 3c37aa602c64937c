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

// A whole number within [lo, hi]; a float counts when its value is whole.
inline std::optional<int64_t> asWhole(const Json& v, double lo, double hi) {
    if (v.is_number_unsigned()) {
        const uint64_t u = v.get<uint64_t>();
        if (double(u) > hi || u > uint64_t(std::numeric_limits<int64_t>::max())) return std::nullopt;
        return int64_t(u);
    }
    if (v.is_number_integer()) {
        const int64_t i = v.get<int64_t>();
        if (double(i) < lo || double(i) > hi) return std::nullopt;
        return i;
    }
    if (v.is_number_float()) {
        const double d = v.get<double>();
        // 2^63 itself is out of the signed range, hence the strict bound.
        if (!(d >= lo && d <= hi && d < 9223372036854775808.0) || std::floor(d) != d) return std::nullopt;
        return int64_t(d);
    }
    return std::nullopt;
}

inline std::optional<uint32_t> asU32(const Json& v) {
    if (v.is_number_unsigned() && v.get<uint64_t>() > 0xFFFFFFFFu) return std::nullopt;
    const auto w = asWhole(v, 0, 4294967295.0);
    return w ? std::optional(uint32_t(*w)) : std::nullopt;
}

class Keys {
public:
    Keys(const Json& value, std::string where) : object_(value), where_(std::move(where)) {
        if (!object_.is_object()) throw Error(where_ + " debe ser un objeto");
    }

    const Json* find(const char* key) const {
        const auto it = object_.find(key);
        return it == object_.end() || it->is_null() ? nullptr : &*it;
    }
    const Json& at(const char* key) const {
        const Json* v = find(key);
        if (!v) throw Error("falta «" + std::string(key) + "» en " + where_);
        return *v;
    }
    std::string path(const char* key) const { return where_ + "." + key; }

    std::string string(const char* key) const {
        const Json& v = at(key);
        if (!v.is_string()) throw Error(path(key) + " debe ser un texto");
        return v.get<std::string>();
    }
    uint32_t u32(const char* key) const { return u32Of(at(key), path(key)); }
    std::optional<uint32_t> optionalU32(const char* key) const {
        const Json* v = find(key);
        return v ? std::optional(u32Of(*v, path(key))) : std::nullopt;
    }
    int64_t i64(const char* key) const {
        const auto v = asWhole(at(key), -9223372036854775808.0, 9223372036854775807.0);
        if (!v) throw Error(path(key) + " debe ser un número entero");
        return *v;
    }
    int32_t i32(const char* key) const {
        const auto v = asWhole(at(key), -2147483648.0, 2147483647.0);
        if (!v) throw Error(path(key) + " debe ser un número entero de 32 bits");
        return int32_t(*v);
    }
    float f32(const char* key) const { return floatOf(at(key), path(key)); }
    std::vector<float> floats(const char* key) const {
        const Json& list = array(key);
        std::vector<float> out;
        out.reserve(list.size());
        for (size_t i = 0; i < list.size(); ++i) out.push_back(floatOf(list[i], path(key) + "[" + std::to_string(i) + "]"));
        return out;
    }
    std::vector<uint32_t> u32s(const char* key) const {
        const Json& list = array(key);
        std::vector<uint32_t> out;
        out.reserve(list.size());
        for (size_t i = 0; i < list.size(); ++i) out.push_back(u32Of(list[i], path(key) + "[" + std::to_string(i) + "]"));
        return out;
    }
    std::vector<std::string> strings(const char* key) const {
        const Json& list = array(key);
        std::vector<std::string> out;
        for (size_t i = 0; i < list.size(); ++i) {
            if (!list[i].is_string()) throw Error(path(key) + "[" + std::to_string(i) + "] debe ser un texto");
            out.push_back(list[i].get<std::string>());
        }
        return out;
    }
    const Json& array(const char* key) const {
        const Json& v = at(key);
        if (!v.is_array()) throw Error(path(key) + " debe ser una lista");
        return v;
    }
    Keys child(const char* key) const { return Keys(at(key), path(key)); }
    template <class T, class F>
    std::vector<T> list(const char* key, F read) const {
        const Json& items = array(key);
        std::vector<T> out;
        out.reserve(items.size());
        for (size_t i = 0; i < items.size(); ++i) out.push_back(read(Keys(items[i], path(key) + "[" + std::to_string(i) + "]")));
        return out;
    }

private:
    static uint32_t u32Of(const Json& v, const std::string& where) {
        const auto u = asU32(v);
        if (!u) throw Error(where + " debe ser un número entero entre 0 y 4294967295");
        return *u;
    }
    static float floatOf(const Json& v, const std::string& where) {
        if (!v.is_number()) throw Error(where + " debe ser un número");
        const double d = v.get<double>();
        if (!(std::fabs(d) <= std::numeric_limits<float>::max())) throw Error(where + " debe ser un número finito");
        return float(d);
    }

    const Json& object_;
    std::string where_;
};

}  // namespace sorvanne::FEJson

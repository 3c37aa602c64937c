#pragma once

// The ranges JSON numbers are read into, shared by the keyed reader and the streaming ones.
// Include only from .cpp files: it pulls in nlohmann/json.

#include <cmath>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>

namespace sorvanne::JsonRead {

// A JSON number as the parser read it: JSON integers that fit 64 bits keep their sign's type.
struct Number {
    enum class Kind : uint8_t { whole, negative, real };
    Kind kind = Kind::whole;
    uint64_t u = 0;
    int64_t i = 0;
    double d = 0;

    static Number of(const nlohmann::json& v) {
        if (v.is_number_unsigned()) return {Kind::whole, v.get<uint64_t>()};
        if (v.is_number_integer()) return {Kind::negative, 0, v.get<int64_t>()};
        return {Kind::real, 0, 0, v.get<double>()};
    }
    double value() const { return kind == Kind::whole ? double(u) : kind == Kind::negative ? double(i) : d; }
};

inline constexpr double kI64Lo = -9223372036854775808.0, kI64Hi = 9223372036854775807.0;
inline constexpr double kI32Lo = -2147483648.0, kI32Hi = 2147483647.0;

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
inline std::optional<int64_t> asWhole(const nlohmann::json& v, double lo, double hi) {
    return v.is_number() ? asWhole(Number::of(v), lo, hi) : std::nullopt;
}

inline std::optional<uint32_t> asU32(const Number& n) {
    if (n.kind == Number::Kind::whole && n.u > 0xFFFFFFFFu) return std::nullopt;
    const auto w = asWhole(n, 0, 4294967295.0);
    return w ? std::optional(uint32_t(*w)) : std::nullopt;
}
inline std::optional<uint32_t> asU32(const nlohmann::json& v) {
    return v.is_number() ? asU32(Number::of(v)) : std::nullopt;
}

// A float-range number; none when it would become infinite, which no data value means.
inline std::optional<float> asFloat(const Number& n) {
    const double d = n.value();
    if (!(std::fabs(d) <= std::numeric_limits<float>::max())) return std::nullopt;
    return float(d);
}

}  // namespace sorvanne::JsonRead

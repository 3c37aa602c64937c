#include "core/Vertex.h"

#include <cstring>

namespace sorvanne {

uint16_t halfFromFloat(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    const uint16_t sign = static_cast<uint16_t>((bits >> 16) & 0x8000);
    const uint32_t magnitude = bits & 0x7FFFFFFF;

    if (magnitude >= 0x7F800000)  // infinity, or NaN keeping its top payload bits and quiet
        return sign | (magnitude == 0x7F800000 ? 0x7C00 : 0x7E00 | ((magnitude >> 13) & 0x3FF));
    if (magnitude >= 0x477FF000) return sign | 0x7C00;  // 65520 and above round past the largest half
    if (magnitude < 0x33000000) return sign;            // below half the smallest subnormal

    const uint32_t exponent = magnitude >> 23;
    uint32_t mantissa = magnitude & 0x7FFFFF;
    uint32_t shift = 13;
    uint32_t half;
    if (exponent >= 113) {  // a normal half: rebias the exponent, keep the top 10 mantissa bits
        half = ((exponent - 112) << 10) | (mantissa >> 13);
    } else {  // a subnormal half: counts of 2^-24 with the implicit bit made explicit
        mantissa |= 0x800000;
        shift = 126 - exponent;
        half = mantissa >> shift;
    }
    const uint32_t rest = mantissa & ((1u << shift) - 1), halfway = 1u << (shift - 1);
    if (rest > halfway || (rest == halfway && (half & 1))) ++half;  // a carry may step into the exponent: right
    return static_cast<uint16_t>(sign | half);
}

float floatFromHalf(uint16_t half) {
    const uint32_t sign = uint32_t(half & 0x8000) << 16;
    const uint32_t exponent = (half >> 10) & 0x1F;
    uint32_t mantissa = half & 0x3FF;
    uint32_t bits;
    if (exponent == 0x1F) {
        bits = sign | 0x7F800000 | (mantissa << 13);
    } else if (exponent != 0) {
        bits = sign | ((exponent + 112) << 23) | (mantissa << 13);
    } else if (mantissa == 0) {
        bits = sign;
    } else {  // subnormal: normalise
        int e = 113;
        while (!(mantissa & 0x400)) {
            mantissa <<= 1;
            --e;
        }
        bits = sign | (uint32_t(e) << 23) | ((mantissa & 0x3FF) << 13);
    }
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

}  // namespace sorvanne

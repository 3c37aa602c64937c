#pragma once

#include <cstddef>
#include <cstdint>

namespace sorvanne {

// Half-precision bits of a float, rounded to the nearest even; overflow gives infinity, NaN stays NaN.
uint16_t halfFromFloat(float value);
float floatFromHalf(uint16_t half);

// The program's one vertex layout, 32 bytes without padding. The renderers describe it as
// float3 at 0, float2 at 12, half4 at 20 and normalised signed char4 at 28.
struct Vertex {
    static constexpr uint16_t kHalfOne = 0x3C00;

    float px = 0, py = 0, pz = 0;  // model space, metres, Z up
    float u = 0, v = 0;            // as stored in the file
    uint16_t r = kHalfOne, g = kHalfOne, b = kHalfOne, a = kHalfOne;  // linear multiplier, half floats
    int8_t normal[4] = {0, 0, 127, 0};                                // unit normal × 127, fourth byte 0
};

static_assert(sizeof(Vertex) == 32 && offsetof(Vertex, u) == 12 && offsetof(Vertex, r) == 20 &&
                  offsetof(Vertex, normal) == 28,
              "the GPU vertex layout");

}  // namespace sorvanne

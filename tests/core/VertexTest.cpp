#include "core/Vertex.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace sorvanne::test {
namespace {

TEST(Vertex, FloatsRoundToTheNearestEvenHalf) {
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float value;
        uint16_t half;
    };
    const Case cases[] = {
        {0.0f, 0x0000},
        {-0.0f, 0x8000},
        {1.0f, 0x3C00},
        {-2.5f, 0xC100},
        {65504.0f, 0x7BFF},                    // the largest half
        {65519.0f, 0x7BFF},                    // just below the halfway point to 65536
        {65520.0f, 0x7C00},                    // halfway rounds to even: infinity
        {1e10f, 0x7C00},
        {-inf, 0xFC00},
        {std::ldexp(1.0f, -14), 0x0400},       // smallest normal
        {std::ldexp(1.0f, -24), 0x0001},       // smallest subnormal
        {std::ldexp(1.0f, -25), 0x0000},       // halfway to it: even is zero
        {std::ldexp(3.0f, -26), 0x0001},       // past halfway
        {std::ldexp(3.0f, -25), 0x0002},       // 1.5 units: ties to even 2
        {1.0f + std::ldexp(1.0f, -11), 0x3C00},      // tie, stays on even 1.0
        {1.0f + std::ldexp(3.0f, -11), 0x3C02},      // tie, goes up to even mantissa 2
        {1.0f + std::ldexp(1.0f, -11) + std::ldexp(1.0f, -20), 0x3C01},  // above the tie
        {std::ldexp(1023.5f, -24), 0x0400},    // subnormal rounding carries into the smallest normal
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(halfFromFloat(c.value), c.half);
    }
    const uint16_t nan = halfFromFloat(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(nan & 0x7C00, 0x7C00);
    EXPECT_NE(nan & 0x03FF, 0);
}

TEST(Vertex, EveryHalfSurvivesARoundTrip) {
    for (uint32_t h = 0; h <= 0xFFFF; ++h) {
        const float value = floatFromHalf(uint16_t(h));
        if (std::isnan(value)) continue;
        ASSERT_EQ(halfFromFloat(value), h) << std::hex << h;
    }
    EXPECT_EQ(floatFromHalf(0x0001), std::ldexp(1.0f, -24));
    EXPECT_EQ(floatFromHalf(0xC100), -2.5f);
}

}  // namespace
}  // namespace sorvanne::test

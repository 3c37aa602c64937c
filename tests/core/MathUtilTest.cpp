/*
 * Pins the maths helpers, the SplitMix generator and the pct percentile function to known values,
 * exact where the bits matter and within a tolerance where rounding may differ. The tests share no
 * state, so their order is free. The frustum test joins two pieces: it multiplies the projection
 * from reverseInfinite by a lookAt view and hands the product to Frustum.
 */
#include "core/MathUtil.h"
#include "core/Percentile.h"
#include "core/SplitMix.h"

#include <cmath>
#include <cstring>
#include <glm/ext/matrix_clip_space.hpp>
#include <gtest/gtest.h>

namespace sorvanne {
namespace {

// The corners of an empty box have to start out inside-out, min not below p and max not above it,
// or the first glm::min and glm::max would not land on p. center() must still answer zero for such
// a box.
TEST(MathUtil, EmptyBoxAccumulatesToTheFirstPoint) {
    const AABB empty = AABB::empty();
    EXPECT_EQ(empty.center(), glm::vec3(0));
    AABB box = empty;
    const glm::vec3 p(3, -2, 7);
    box.min = glm::min(box.min, p);
    box.max = glm::max(box.max, p);
    EXPECT_EQ(box.min, p);
    EXPECT_EQ(box.max, p);
}

// A reverse-depth projection without a far plane, as the engine makes.
glm::mat4 reverseInfinite(float fovY, float aspect, float near) {
    const float f = 1.0f / std::tan(fovY / 2);
    glm::mat4 m(0.0f);
    m[0][0] = f / aspect;
    m[1][1] = f;
    m[2][3] = -1;
    // With w = -z, a point d ahead gets depth near / d: for near 0.3 that is 1 at distance 0.3 and
    // 0.1 at 3, sinking towards 0.
    m[3][2] = near;
    return m;
}

TEST(MathUtil, FrustumCullsBehindTheNearPlaneOnly) {
    const glm::mat4 view = lookAt({0, 0, 0}, {0, 1, 0}, {0, 0, 1});
    const Frustum frustum(reverseInfinite(1.0f, 16.0f / 9.0f, 0.3f) * view);
    ASSERT_EQ(frustum.planes.size(), 5u);
    auto box = [](glm::vec3 c, float h) { return AABB{c - h, c + h}; };
    EXPECT_FALSE(frustum.intersects(box({0, -10, 0}, 1)));      // behind the camera
    EXPECT_TRUE(frustum.intersects(box({0, 10, 0}, 1)));        // ahead
    EXPECT_TRUE(frustum.intersects(box({0, 1e7f, 0}, 1)));      // any distance ahead
    EXPECT_FALSE(frustum.intersects(box({500, 10, 0}, 1)));     // far to the right
    EXPECT_TRUE(frustum.intersects(box({0, 0, 0}, 5)));         // straddling the near plane
    EXPECT_TRUE(Frustum().intersects(box({0, -10, 0}, 1)));     // no planes reject nothing
    // Comparisons with NaN are false, so a box with such bounds is kept rather than culled.
    const AABB nan{glm::vec3(NAN), glm::vec3(NAN)};
    EXPECT_TRUE(frustum.intersects(nan));
}

TEST(MathUtil, LookAtLooksDownMinusZ) {
    const glm::mat4 v = lookAt({0, 0, 0}, {0, 1, 0}, {0, 0, 1});
    const glm::vec4 ahead = v * glm::vec4(0, 5, 0, 1);
    const glm::vec4 side = v * glm::vec4(1, 0, 0, 1);
    EXPECT_NEAR(ahead.x, 0, 1e-6);
    EXPECT_NEAR(ahead.y, 0, 1e-6);
    EXPECT_NEAR(ahead.z, -5, 1e-6);
    EXPECT_NEAR(side.x, 1, 1e-6);
    EXPECT_NEAR(side.y, 0, 1e-6);
    EXPECT_NEAR(side.z, 0, 1e-6);
    const glm::vec4 eyeAway = lookAt({10, 0, 2}, {10, 1, 2}, {0, 0, 1}) * glm::vec4(10, 0, 2, 1);
    EXPECT_NEAR(glm::length(glm::vec3(eyeAway)), 0, 1e-5);
}

TEST(MathUtil, SrgbToLinear) {
    const glm::vec3 l = srgbToLinear({0.04045f, 1.0f, 0.0f});
    EXPECT_FLOAT_EQ(l.x, 0.04045f / 12.92f);
    EXPECT_FLOAT_EQ(l.y, 1.0f);
    EXPECT_EQ(l.z, 0.0f);
    EXPECT_NEAR(srgbToLinear(glm::vec3(0.5f)).x, 0.2140411, 1e-6);
}

TEST(MathUtil, PiIsOneStepBelowTheNearestFloat) {
    uint32_t bits;
    std::memcpy(&bits, &kPi, 4);
    EXPECT_EQ(bits, 0x40490FDAu);
}

TEST(SplitMix, KnownSequence) {
    SplitMix zero(0);
    EXPECT_EQ(zero.next(), 0xE220A8397B1DCDAFull);
    EXPECT_EQ(zero.next(), 0x6E789E6AA1B965F4ull);
    SplitMix world(0x5eed2005);
    EXPECT_NEAR(world.nextFloat(), 0.13744855f, 1e-7);
    SplitMix a(42), b = a;
    a.next();
    b.next();
    EXPECT_EQ(a.next(), b.next());
}

TEST(Percentile, PicksTheRoundedIndex) {
    EXPECT_EQ(pct({}, 0.5), 0);
    // The results fit index p * (n - 1), rounded, in the sorted values: 0.5 * 3 = 1.5 goes to 2,
    // which holds 3, and 0.95 * 19 = 18.05 goes to 18, which holds 19.
    EXPECT_EQ(pct({4, 1, 3, 2}, 0.5), 3);
    std::vector<double> twenty;
    for (int i = 20; i >= 1; --i) twenty.push_back(i);
    EXPECT_EQ(pct(twenty, 0.95), 19);
    for (double p : {0.0, 0.3, 1.0}) EXPECT_EQ(pct({7.5}, p), 7.5);
}

}  // namespace
}  // namespace sorvanne

/*
 * Pins a seeded random generator to exact floats, bounded integers and shuffle order. Draws are
 * counted by comparing its state with that of a second generator stepped by plain next calls, so
 * an operation that takes one draw too many fails even when its result is right.
 */
#include "core/SplitMix.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace sorvanne {
namespace {

SplitMix advanced(uint64_t seed, int steps) {
    SplitMix rng(seed);
    for (int i = 0; i < steps; ++i) rng.next();
    return rng;
}

TEST(SplitMix, FloatsOfTheBreakerSeed) {
    SplitMix rng(45802);
    for (const float want : {0.394776f, 0.105153f, 0.829090f, 0.924898f, 0.293045f}) EXPECT_NEAR(rng.nextFloat(), want, 5e-7f);
}

// With count 2^63 + 1 half the outputs fall in the rejected stretch, so both paths show.
TEST(SplitMix, NextBelowDrawsAgainInTheShortStretch) {
    constexpr uint64_t count = (1ull << 63) + 1;
    struct Case {
        uint64_t seed;
        uint64_t k;
        int draws;
    };
    // Seed 0 has two outputs rejected before the third is kept; seed 2 keeps its first.
    for (const Case& c : {Case{0, 243808509735772839ull, 3}, Case{2, 5452762862878174055ull, 1}}) {
        SplitMix rng(c.seed);
        EXPECT_EQ(rng.nextBelow(count), c.k) << c.seed;
        EXPECT_EQ(rng.state, advanced(c.seed, c.draws).state) << c.seed;
    }
    SplitMix one(7);
    EXPECT_EQ(one.nextBelow(1), 0u);
}

TEST(SplitMix, ShuffleSwapsFromTheFrontWithOneDrawPerChoice) {
    std::vector<int> list = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    SplitMix rng(42);
    rng.shuffle(list);
    EXPECT_EQ(list, (std::vector<int>{7, 2, 4, 5, 1, 9, 6, 3, 8, 0}));
    EXPECT_EQ(rng.state, advanced(42, 9).state) << "the last position draws nothing";

    std::array<int, 1> single = {5};
    std::vector<int> empty;
    SplitMix quiet(42);
    quiet.shuffle(single);
    quiet.shuffle(empty);
    // One element or none leaves nothing to choose, so the state is still the seed.
    EXPECT_EQ(quiet.state, 42u);
}

}  // namespace
}  // namespace sorvanne

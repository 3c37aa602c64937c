#pragma once

#include <cstdint>

namespace sorvanne {

// SplitMix64: the reproducible random generator of every simulation. A plain value;
// copies continue the same sequence.
struct SplitMix {
    uint64_t state = 0;

    SplitMix() = default;
    explicit SplitMix(uint64_t seed) : state(seed) {}

    uint64_t next() {
        state += 0x9E3779B97F4A7C15ull;
        uint64_t z = state;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }

    // [0, 1) in 2^24 equal steps from the output's top 24 bits.
    float nextFloat() { return static_cast<float>(next() >> 40) * (1.0f / 16777216.0f); }
};

}  // namespace sorvanne

#pragma once

#include <cstdint>
#include <iterator>
#include <utility>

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

    // Uniform in [0, count) with no modulo bias: the high half of output · count, drawing again
    // while the low half falls in the short first stretch. count must not be 0.
    uint64_t nextBelow(uint64_t count) {
        unsigned __int128 m = static_cast<unsigned __int128>(next()) * count;
        if (static_cast<uint64_t>(m) < count) {
            const uint64_t threshold = (0 - count) % count;
            while (static_cast<uint64_t>(m) < threshold) m = static_cast<unsigned __int128>(next()) * count;
        }
        return static_cast<uint64_t>(m >> 64);
    }

    // Front to back, each position swapped with one drawn from itself and those after it; the
    // last position has no choice left and draws nothing.
    template <typename List>
    void shuffle(List& list) {
        using std::swap;
        const size_t count = std::size(list);
        for (size_t i = 0; i + 1 < count; ++i) {
            const size_t k = static_cast<size_t>(nextBelow(count - i));
            if (k != 0) swap(list[i], list[i + k]);
        }
    }
};

}  // namespace sorvanne

#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

namespace sorvanne {

// The ambience zones over the city: the "Ambience" entry of effects.json's "parameterMaps", a
// quadtree over `rect` whose leaves name a set; a set's first integer is its zone.
struct AmbienceMap {
    // At most this many levels are walked: deeper trees (or ones that loop) answer 0.
    static constexpr int kMaxLevels = 64;

    // None when effects.json, its "parameterMaps", the "Ambience" entry, its "rect" (numbers) or its
    // "sets" (lists of integers) are missing or malformed; "quads" of another type is empty.
    static std::shared_ptr<const AmbienceMap> load(const std::filesystem::path& root);

    // The zone at a world position; 0 when none.
    int64_t zone(float x, float y) const;

    std::vector<float> rect;          // x min, y min, x max, y max
    std::vector<int64_t> quads;       // four a node, node 0 the root; a first of 0 marks a leaf
    std::vector<std::vector<int64_t>> sets;
};

}  // namespace sorvanne

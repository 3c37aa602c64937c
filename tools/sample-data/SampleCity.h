#pragma once

// The layout of the sample city, shared by every generator that draws or collides with it: a
// 4×4 grid of 200 m tiles, a road grid every 100 m (40 m wide, flat at z = 0), one block
// between each pair of roads, one of each tile's four a park, and one overpass; east of it a
// highway out over fields on three more tiles.

#include <vector>

namespace sample::city {

constexpr int kTiles = 4;            // per side
constexpr float kTileSize = 200.0f;  // metres
constexpr float kExtent = kTiles * kTileSize;
constexpr float kBlockPitch = 100.0f;  // road centre lines at multiples of this
constexpr float kRoadHalfWidth = 20.0f;
constexpr float kGroundZ = 0.0f;
constexpr float kSlabTop = 0.2f;  // every block stands on a pavement slab this high; a park is just the slab


struct Block {
    float x0, y0, x1, y1;  // footprint, metres
    float height;          // roof above the ground; a park has none and cars drive onto it
    bool park;
};

// Blocks row by row; a block spans [100i + 20, 100i + 80] on each axis.
inline std::vector<Block> blocks() {
    std::vector<Block> list;
    const int perSide = static_cast<int>(kExtent / kBlockPitch);
    for (int j = 0; j < perSide; ++j)
        for (int i = 0; i < perSide; ++i) {
            const float x0 = i * kBlockPitch + kRoadHalfWidth, y0 = j * kBlockPitch + kRoadHalfWidth;
            const int tx = i / 2, ty = j / 2;
            const bool park = i % 2 == (tx + ty) % 2 && j % 2 == (tx * 3 + ty) % 2;
            list.push_back({x0, y0, x0 + kBlockPitch - 2 * kRoadHalfWidth, y0 + kBlockPitch - 2 * kRoadHalfWidth,
                            8.0f + static_cast<float>((i * 7 + j * 3) % 5) * 6.0f, park});
        }
    return list;
}

// An overpass along the road y = 600 over the crossing road x = 300: a second deck above the street.
struct Bridge {
    float x0 = 250.0f, x1 = 350.0f;
    float y = 600.0f;
    float halfWidth = 6.0f;
    float deckZ = 7.0f;
};

// The avenue y = 100 leaves the city through a gap in its east wall and runs on as a highway
// between crash rails, over fields, to a wall at its far end: it stretches the road network to
// 1.4 km, so cars can get farther from each other than the despawn distance.
struct Highway {
    float y = 100.0f;
    float x0 = kExtent, x1 = kExtent + 3 * kTileSize;
    float halfWidth = kRoadHalfWidth;
    float railTop = 1.2f;
    // The road's edges, where its rails stand.
    float south() const { return y - halfWidth; }
    float north() const { return y + halfWidth; }
};

struct Tile {
    int tx, ty;
    bool highway;
};

// The city's tiles row by row, then the highway's.
inline std::vector<Tile> tiles() {
    std::vector<Tile> list;
    for (int ty = 0; ty < kTiles; ++ty)
        for (int tx = 0; tx < kTiles; ++tx) list.push_back({tx, ty, false});
    const Highway highway;
    const int row = static_cast<int>(highway.y / kTileSize);
    for (int tx = kTiles; tx < static_cast<int>(highway.x1 / kTileSize); ++tx) list.push_back({tx, row, true});
    return list;
}

// The safehouse. A continued career starts across the road x = 400 from its garage's door
// (x = 380, y = 425), facing it: far enough out (more than 18 m) for the door to open as soon as the
// car drives up to it, with room to turn down the road before it.
constexpr float kSafehouseX = 400.0f, kSafehouseY = 400.0f;
constexpr float kRespawnX = 414.0f, kRespawnY = 425.0f, kRespawnZ = 0.5f;
constexpr float kRespawnHeading = 180.0f;  // degrees: facing −X

}  // namespace sample::city

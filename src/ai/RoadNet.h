#pragma once

// The AI's street network from roads.json: nodes joined by straight or cubic Bézier segments, a
// lane profile per node and a 50 m grid for nearest-segment queries. World frame, Z up, metres.

#include "core/SplitMix.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <glm/vec3.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace sorvanne {

// Lane types AI cars drive, spawn on and route through.
inline constexpr int trafficLaneTypes[] = {1};
// Lane types that count as road surface.
inline constexpr int drivableLaneTypes[] = {1, 4, 10};

class RoadNet {
public:
    // Segment flag bits.
    static constexpr int secondary = 0x1;
    static constexpr int noTraffic = 0x2;
    static constexpr int noRoadblock = 0x8;
    static constexpr int copAccess = 0x20;
    static constexpr int oneWay = 0x40;
    static constexpr int curved = 0x100;
    static constexpr int endReversed = 0x200;
    static constexpr int startReversed = 0x400;

    static constexpr float unreachable = 3.4028235e38f;

    struct Lane {
        int type = 0;
        float width = 0;   // metres; only its magnitude counts
        float offset = 0;  // metres from the centre line; only its magnitude counts
    };
    struct Profile {
        int numZones = 0;
        int middleZone = 0;
        std::vector<Lane> lanes;
    };
    struct Seg {
        int n0 = 0, n1 = 0;
        int flags = 0;
        glm::vec3 p0{0.0f}, p1{0.0f}, p2{0.0f}, p3{0.0f};
        bool curved = false;
        float length = 0;             // max(lut[16], 0.01)
        std::array<float, 17> lut{};  // arc length from t = 0 to t = k/16
    };
    struct Hit {
        int seg = 0;
        float t = 0;
        float dist = 0;  // horizontal distance + half the height difference
    };
    struct Extents {
        float min = 0, max = 0;  // signed lateral offsets, positive to the right of n0 → n1
    };

    using SegmentFilter = std::function<bool(int seg)>;
    using WallTest = std::function<bool(glm::vec3 a, glm::vec3 b)>;

    // Throws Error naming the file and the entry when it cannot be read, is not JSON, lacks a key,
    // holds a wrong type, a segment end that is no node, a short vector or a curve too long for a
    // float. Whole numbers are read as written, however large; one beyond int's range is held at its
    // nearer end, which names no entry either, and flags keep their low 32 bits. Said in `warnings`
    // and loaded: a node's profile outside its list (no lanes), an entry of a node's segment list
    // that is no segment (passed by), a segment that does not fit in the grid (never found as the
    // nearest there).
    explicit RoadNet(const std::filesystem::path& file);
    // The same from the file's text; `fileName` names it in messages.
    static RoadNet decode(std::string_view json, const std::string& fileName = "roads.json");

    // Every query that takes a segment index needs a valid one.
    glm::vec3 point(int seg, float t) const;
    glm::vec3 tangent(int seg, float t) const;  // unit length
    float t(int seg, float atDistance) const;
    float distance(int seg, float atT) const;

    // The cheapest segment accepted by the filter whose cost is below maxDist. Visits only the
    // grid cells within maxDist; not for two threads at once.
    std::optional<Hit> nearest(glm::vec3 p, float maxDist, const SegmentFilter& filter = {}) const;

    // Whether a wall cuts the segment; asked of the wall test once per segment for the graph's life.
    bool blocked(int seg);

    // At n1 (end ≠ 0) or n0: the offset magnitudes of the lanes of the given types serving travel
    // in the given direction (forward: n0 → n1), the lane next to the road's middle first.
    std::vector<float> laneOffsets(int seg, bool forward, int end, std::span<const int> types) const;
    // At n1 (end ≠ 0) or n0: the signed lateral extent of the drivable lanes.
    std::optional<Extents> roadExtents(int seg, int end) const;

    bool openToTraffic(int seg) { return !(segs[size_t(seg)].flags & noTraffic) && !blocked(seg); }
    bool openToCops(int seg);

    // The segment taken at node `at` after leaving `from`: down the field when one is given, else the
    // first non-secondary road, else a draw from rng among the secondary ones. None at a dead end.
    std::optional<int> next(int from, int at, bool cops, const std::vector<float>* field, SplitMix& rng);

    // Shortest road distance from every node to `node` (unreachable: 3.4028235e38).
    std::vector<float> distanceField(int node, bool cops);

    int nodeCount() const { return static_cast<int>(nodePos.size()); }
    int segCount() const { return static_cast<int>(segs.size()); }
    // A node's segment list may name segments that do not exist; every walk over it asks this.
    bool isSeg(int seg) const { return seg >= 0 && seg < segCount(); }
    // The grid key of cell (cx, cy) = (floor(x / 50), floor(y / 50)): cx in the upper, cy in the lower 32 bits.
    static int64_t cellKey(int32_t cx, int32_t cy) { return int64_t(uint64_t(uint32_t(cx)) << 32 | uint32_t(cy)); }

    std::vector<glm::vec3> nodePos;
    std::vector<int> nodeProfile;  // outside the profile list: no lanes
    std::vector<std::string> warnings;  // "roads.json: …"; one line per kind of fault
    std::vector<std::vector<int>> nodeSegs;
    std::vector<Profile> profiles;
    std::vector<Seg> segs;
    float cell = 50.0f;
    std::unordered_map<int64_t, std::vector<int32_t>> grid;
    WallTest wallTest;                 // installed by the AI world before any query
    std::vector<int8_t> blockedCache;  // −1 untested, 0 free, 1 blocked

private:
    RoadNet() = default;
    void build(const std::string& fileName);
    void measure();
    void fillGrid(const std::string& fileName);
    void indexCells();
    const Profile* profileAt(int seg, int end) const;
    bool usable(int seg, int at, bool cops);

    // Per segment, the horizontal box of its control points and their height range: a lower bound
    // on its nearest cost lets a query skip segments that cannot win.
    struct Bounds {
        float x0, y0, x1, y1, z0, z1;
        float reach;  // largest coordinate magnitude, for the rounding margin
    };
    std::vector<Bounds> bounds;
    int32_t gridX0 = 0, gridY0 = 0, gridX1 = -1, gridY1 = -1;  // occupied cells
    // The grid's lists again as (start, count) in cellSegs, row by row over the occupied cells, when
    // that rectangle is small enough: a query then reads cells without hashing.
    std::vector<std::pair<uint32_t, uint32_t>> denseCells;
    std::vector<int32_t> cellSegs;
    const int32_t* cellList(int32_t cx, int32_t cy, size_t& count) const;
    // Per segment, what the current nearest query (numbered queryMark) has learnt of it.
    struct Probe {
        uint32_t seen = 0, asked = 0, measured = 0;
        bool accepted = false;
        float t = 0, cost = 0;
    };
    mutable std::vector<Probe> probes;
    mutable uint32_t queryMark = 0;
};

}  // namespace sorvanne

// The sample city's road graph, roads.json, laid on its drawn streets: avenues with two lanes each
// way on x and y = 100, 400 and 700, one-lane streets on the other interior lines, and a narrow
// service ring between the edge wall and the outer blocks. Beside the grid: a curved slip road
// across a park, a one-way couplet, a street with two lanes one way and one the other, paths
// through parks, a one-way spur into a park that ends there, a road out of town that the city
// wall closes, and the highway east to its end wall. The broken variant gets a graph whose
// segment names a node that does not exist.
#include "SampleCity.h"
#include "SampleFiles.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace sample {
namespace {

constexpr int kSecondary = 0x1, kNoTraffic = 0x2, kNoRoadblock = 0x8, kCopAccess = 0x20, kOneWay = 0x40,
              kCurved = 0x100, kEndReversed = 0x200, kStartReversed = 0x400;

constexpr int kLines = static_cast<int>(city::kExtent / city::kBlockPitch) + 1;  // 0 … 8
// The outer lines run between the edge wall (1 m in) and the outer blocks (20 m in).
constexpr float kEdgeRoad = 10.0f;

enum Profile { kAvenue, kStreet, kAvenueParking, kTwoPlusOne };

Json lane(int type, double width, double offset) { return {{"type", type}, {"width", width}, {"offset", offset}}; }

Json profiles() {
    Json list = Json::array();
    list.push_back({{"numZones", 4}, {"middleZone", 2},
                    {"lanes", {lane(1, 3.6, -5.4), lane(1, 3.6, -1.8), lane(1, 3.6, 1.8), lane(1, 3.6, 5.4)}}});
    list.push_back({{"numZones", 2}, {"middleZone", 1}, {"lanes", {lane(1, 3.6, -1.8), lane(1, 3.6, 1.8)}}});
    // Parked cars along both kerbs: road surface, but no lane to drive in.
    list.push_back({{"numZones", 6}, {"middleZone", 3},
                    {"lanes", {lane(4, 2.4, -8.4), lane(1, 3.6, -5.4), lane(1, 3.6, -1.8), lane(1, 3.6, 1.8),
                               lane(1, 3.6, 5.4), lane(4, 2.4, 8.4)}}});
    // One lane below the middle, two above: segments drawn against the two lanes' way set the
    // reversal bit of that end.
    list.push_back({{"numZones", 3}, {"middleZone", 1},
                    {"lanes", {lane(1, 3.6, -1.8), lane(1, 3.6, 1.8), lane(1, 3.6, 5.4)}}});
    return list;
}

struct Network {
    struct Node {
        float x, y, z;
        int profile;
        std::vector<int> segs;
    };
    struct Seg {
        int n0, n1, flags;
        std::vector<float> startControl{0, 0, 0}, endControl{0, 0, 0};
    };
    std::vector<Node> nodes;
    std::vector<Seg> segs;

    int node(float x, float y, float z, int profile) {
        nodes.push_back({x, y, z, profile, {}});
        return int(nodes.size()) - 1;
    }
    int link(int a, int b, int flags) {
        segs.push_back({a, b, flags});
        nodes[size_t(a)].segs.push_back(int(segs.size()) - 1);
        nodes[size_t(b)].segs.push_back(int(segs.size()) - 1);
        return int(segs.size()) - 1;
    }

    // Each node lists its segments counterclockwise from east by the way they leave it, so route
    // choice meets them in a fixed, readable order.
    void orderByHeading() {
        for (int n = 0; n < int(nodes.size()); ++n) {
            auto heading = [&](int s) {
                const Seg& seg = segs[size_t(s)];
                const bool leavesStart = seg.n0 == n;
                const Node& here = nodes[size_t(n)];
                const Node& there = nodes[size_t(leavesStart ? seg.n1 : seg.n0)];
                const std::vector<float>& control = leavesStart ? seg.startControl : seg.endControl;
                float dx = there.x - here.x, dy = there.y - here.y;
                if (seg.flags & kCurved) dx = control[0], dy = control[1];
                const float a = std::atan2(dy, dx);
                return a < 0 ? a + 6.2831853f : a;
            };
            std::vector<int>& list = nodes[size_t(n)].segs;
            std::stable_sort(list.begin(), list.end(), [&](int a, int b) { return heading(a) < heading(b); });
        }
    }

    Json json() const {
        Json nodeList = Json::array(), segList = Json::array();
        for (const Node& n : nodes) nodeList.push_back({{"p", {n.x, n.y, n.z}}, {"profile", n.profile}, {"segments", n.segs}});
        for (const Seg& s : segs) {
            const Node &a = nodes[size_t(s.n0)], &b = nodes[size_t(s.n1)];
            segList.push_back({{"nodes", {s.n0, s.n1}},
                               {"length", std::round(std::hypot(b.x - a.x, b.y - a.y))},
                               {"flags", s.flags},
                               {"startControl", s.startControl},
                               {"endControl", s.endControl}});
        }
        return {{"nodes", nodeList}, {"segments", segList}, {"profiles", profiles()}};
    }
};

float lineAt(int k) { return k == 0 ? kEdgeRoad : k == kLines - 1 ? city::kExtent - kEdgeRoad : float(k) * city::kBlockPitch; }
bool avenue(int k) { return k == 1 || k == 4 || k == 7; }
bool edge(int k) { return k == 0 || k == kLines - 1; }
// The avenue x = 400 runs 300 m without a junction from y = 100: the streets y = 200 and 300 pass it.
bool junction(int i, int j) { return !(i == 4 && (j == 2 || j == 3)); }

int profileAt(int i, int j) {
    if (edge(i) || edge(j)) return avenue(i) || avenue(j) ? kAvenue : kStreet;
    if (j == 7) return kAvenueParking;
    if (avenue(i) || avenue(j)) return kAvenue;
    if (i == 2 && (j == 2 || j == 3)) return kTwoPlusOne;
    return kStreet;
}

// The paths and the spur leave the streets only across parks, which have ground and no walls.
void requirePark(float x, float y) {
    for (const city::Block& b : city::blocks())
        if (x > b.x0 && x < b.x1 && y > b.y0 && y < b.y1 && b.park) return;
    throw std::runtime_error("the road network expects a park at " + std::to_string(x) + ", " + std::to_string(y));
}

Json network() {
    Network net;
    int grid[kLines][kLines];
    for (int j = 0; j < kLines; ++j)
        for (int i = 0; i < kLines; ++i)
            grid[i][j] = junction(i, j) ? net.node(lineAt(i), lineAt(j), city::kGroundZ, profileAt(i, j)) : -1;

    // Along x: every line west to east.
    for (int j = 0; j < kLines; ++j) {
        int last = -1;
        for (int i = 0; i < kLines; ++i) {
            if (grid[i][j] < 0) continue;
            if (last >= 0) net.link(last, grid[i][j], (edge(j) ? kSecondary : 0) | (j == 7 ? kNoRoadblock : 0));
            last = grid[i][j];
        }
    }
    // Along y: south to north, but for the street x = 200's southbound stretches and the one-way
    // couplet x = 500 (north) and x = 600 (south) between the avenues y = 400 and 700.
    for (int i = 0; i < kLines; ++i) {
        int last = -1, lastJ = -1;
        for (int j = 0; j < kLines; ++j) {
            if (grid[i][j] < 0) continue;
            if (last >= 0) {
                const int south = last, north = grid[i][j];
                if (i == 2 && lastJ >= 1 && j <= 4) {
                    // Drawn north to south against the two northbound lanes of the junctions at y = 200, 300.
                    const int flags = (lastJ == 2 || lastJ == 3 ? kEndReversed : 0) | (j == 2 || j == 3 ? kStartReversed : 0);
                    net.link(north, south, flags);
                } else if (i == 5 && lastJ >= 4 && j <= 7) {
                    net.link(south, north, kOneWay);
                } else if (i == 6 && lastJ >= 4 && j <= 7) {
                    net.link(north, south, kOneWay);
                } else {
                    net.link(south, north, edge(i) ? kSecondary : 0);
                }
            }
            last = grid[i][j];
            lastJ = j;
        }
    }

    // A slip road sweeping across the park between the junctions (200, 200) and (300, 300).
    requirePark(250, 250);
    Network::Seg& slip = net.segs[size_t(net.link(grid[2][2], grid[3][3], kCurved | kNoRoadblock))];
    slip.startControl = {55, 0, 0};
    slip.endControl = {0, -55, 0};
    // Paths across parks: one closed to everyone, one that only the police may use.
    requirePark(150, 350);
    net.link(grid[1][3], grid[2][4], kNoTraffic);
    requirePark(650, 650);
    net.link(grid[6][6], grid[7][7], kNoTraffic | kCopAccess);
    // A one-way spur into the park at (550, 350) that stops there, on a node without lanes.
    requirePark(550, 350);
    net.link(grid[5][3], net.node(550, 350, city::kGroundZ + city::kSlabTop, -1), kOneWay);
    // The road out of town west of (10, 300), closed by the city's edge wall.
    net.link(grid[0][3], net.node(0.25f, lineAt(3), city::kGroundZ, kStreet), 0);
    // The highway on from the avenue's east end, with a junction at each tile's edge.
    const city::Highway highway;
    int last = grid[kLines - 1][int(highway.y / city::kBlockPitch)];
    for (float x = highway.x0 + city::kTileSize; x < highway.x1; x += city::kTileSize) {
        const int ahead = net.node(x, highway.y, city::kGroundZ, kAvenue);
        net.link(last, ahead, 0);
        last = ahead;
    }
    net.link(last, net.node(highway.x1 - kEdgeRoad, highway.y, city::kGroundZ, kAvenue), 0);

    net.orderByHeading();
    return net.json();
}

}  // namespace

void writeRoads(const fs::path& dataFolder) { writeJson(dataFolder / "roads.json", network()); }

void writeBrokenRoads(const fs::path& dataFolder) {
    writeJson(dataFolder / "roads.json",
              {{"nodes",
                {{{"p", {100, 100, 0}}, {"profile", 0}, {"segments", {0, 1}}},
                 {{"p", {200, 100, 0}}, {"profile", 0}, {"segments", {0}}},
                 {{"p", {100, 200, 0}}, {"profile", 0}, {"segments", {1}}}}},
               {"segments",
                {{{"nodes", {0, 1}}, {"length", 100}, {"flags", 0}, {"startControl", {0, 0, 0}}, {"endControl", {0, 0, 0}}},
                 {{"nodes", {0, 7}}, {"length", 100}, {"flags", 0}, {"startControl", {0, 0, 0}}, {"endControl", {0, 0, 0}}}}},
               {"profiles", {{{"numZones", 2}, {"middleZone", 1}, {"lanes", {lane(1, 3.6, -1.8), lane(1, 3.6, 1.8)}}}}}});
}

}  // namespace sample

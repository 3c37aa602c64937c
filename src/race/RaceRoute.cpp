/*
 * Turns a start marker and a list of gates into a polyline on the roads and answers distance
 * questions about it. The constructor feeds the markers to a RouteBuilder, which joins each gate
 * to the last by a shortest-path search and emits raw points as it goes. It then cuts small loops
 * and measures the line again before it derives gate distances, lap lengths and tangents, since
 * these read the cut line. The queries rest on a binary search by distance, so the points must
 * stay in ascending order of it.
 */
#include "race/RaceRoute.h"

#include "ai/RoadNet.h"
#include "core/MathUtil.h"
#include "race/RaceData.h"
#include "race/RaceWorld.h"

#include <algorithm>
#include <cmath>
#include <glm/geometric.hpp>
#include <limits>
#include <optional>
#include <utility>

namespace sorvanne {
namespace {

constexpr float kDegToRad = kPi / 180.0f;
constexpr float kAnchorReach = 45.0f;
// Metres added to a way that passes a gate against its heading: the line does so only when the
// right way round is over 250 m longer.
constexpr float kHeadingPenalty = 250.0f;
constexpr float kPieceStep = 4.0f;
// Points closer than this to the last are dropped, which keeps the raw distances strictly rising.
constexpr float kMinSpacing = 0.5f;
// Bounds one search on a huge graph; a target already seen by then still gets a way, though
// perhaps not the shortest.
constexpr int kMaxExpansions = 60000;
constexpr int kMaxWalkBack = 99999;

float groundDistance(glm::vec3 a, glm::vec3 b) { return std::hypot(b.x - a.x, b.y - a.y); }

// A place on the road graph: `d` is measured from the end where travel enters the segment.
struct Anchor {
    int seg = 0;
    float d = 0;
    bool forward = true;
};

struct Placed {
    glm::vec3 pos{0.0f};
    glm::vec3 heading{1, 0, 0};
    bool valid = false;  // fewer than two numbers: nowhere
};

// A missing height counts as 0. Yaw is in degrees from +x towards +y: 90 gives the heading (0, 1,
// 0).
Placed placeMarker(const RaceMarker& m) {
    Placed out;
    if (m.pos.size() < 2) return out;
    out.pos = {m.pos[0], m.pos[1], m.pos.size() > 2 ? m.pos[2] : 0.0f};
    out.heading = {std::cos(m.yaw * kDegToRad), std::sin(m.yaw * kDegToRad), 0};
    out.valid = true;
    return out;
}

// Lays the raw line leg by leg. Call start once, then leg for each gate in passing order; each leg
// sets out from where the one before it ended.
class RouteBuilder {
public:
    RouteBuilder(const RoadNet& net, const RaceBarrierLines& barriers)
        : net(net), barriers(barriers), crossCache(size_t(net.segCount()), -1) {}

    void start(const RaceMarker& marker) {
        const Placed at = placeMarker(marker);
        anchorNow = at.valid ? anchor(at) : std::nullopt;
        if (!anchorNow) legErrors = 1;
        prevPos = at.pos;
    }

    // Adds exactly one gate index per call, even when nothing is drawn, so gateIndices stays in
    // step with the gates passed.
    void leg(const RaceMarker& marker) {
        if (full) {
            gateIndices.push_back(int(points.size()) - 1);
            return;
        }
        const Placed at = placeMarker(marker);
        // An unplaceable gate stays where the previous marker was.
        const glm::vec3 gatePos = at.valid ? at.pos : prevPos;
        const std::optional<Anchor> gate = at.valid ? anchor(at) : std::nullopt;
        // joinOnRoads emits nothing when it returns false, so the straight line can start at the
        // last point drawn.
        if (!anchorNow || !gate || !joinOnRoads(*gate, at.heading)) {
            straight(points.empty() ? prevPos : points.back().p, gatePos);
            ++legErrors;
            anchorNow = gate;
        }
        gateIndices.push_back(points.empty() ? 0 : int(points.size()) - 1);
        prevPos = gatePos;
    }

    std::vector<RaceRoute::Point> points;
    std::vector<int> gateIndices;
    int legErrors = 0;
    // Nothing more is laid out: the points budget is spent, or distances passed float range.
    bool full = false;

private:
    float len(int seg) const { return net.segs[size_t(seg)].length; }

    // Tests the segment in chords of about 3 m, 10 of them for 30 m and never fewer than 2; the
    // answer is cached, as a search asks for the same segment many times.
    bool crossesBarrier(int seg) {
        int8_t& cached = crossCache[size_t(seg)];
        if (cached < 0) {
            cached = 0;
            if (!barriers.lines.empty()) {
                const float k = std::floor(len(seg) / 3.0f);
                const int K = k >= 3 ? int(std::min(k, 1e6f)) : 2;
                glm::vec3 prev = net.point(seg, 0);
                for (int i = 1; i <= K && !cached; ++i) {
                    const glm::vec3 p = net.point(seg, float(i) / float(K));
                    if (barriers.crosses({prev.x, prev.y}, {p.x, p.y})) cached = 1;
                    prev = p;
                }
            }
        }
        return cached == 1;
    }

    bool usable(int seg) { return net.roadExtents(seg, 0).has_value() && !crossesBarrier(seg); }

    std::optional<Anchor> anchor(const Placed& at) {
        // Prefers an open segment; failing that, any segment in reach will do, so a marker beside
        // a barrier still has a place.
        auto hit = net.nearest(at.pos, kAnchorReach, [this](int s) { return usable(s); });
        if (!hit) hit = net.nearest(at.pos, kAnchorReach);
        if (!hit) return std::nullopt;
        const glm::vec3 t = net.tangent(hit->seg, hit->t);
        const float along = net.distance(hit->seg, hit->t);
        if (t.x * at.heading.x + t.y * at.heading.y >= 0) return Anchor{hit->seg, along, true};
        return Anchor{hit->seg, len(hit->seg) - along, false};
    }

    struct Path {
        std::vector<int> segs;
        float cost = 0;
    };

    // Shortest road path between two nodes over usable segments, either direction.
    std::optional<Path> path(int from, int to) {
        if (from == to) return Path{};
        const size_t n = size_t(net.nodeCount());
        cost.assign(n, RoadNet::unreachable);
        arriving.assign(n, -1);
        heap.clear();
        cost[size_t(from)] = 0;
        push({0, from});
        int expansions = 0;
        while (!heap.empty()) {
            const Entry e = pop();
            // A node is pushed again when a cheaper way turns up, not moved in the heap: if it
            // went in at 120 and later at 90, the 120 entry is skipped here.
            if (e.cost > cost[size_t(e.node)]) continue;
            if (e.node == to) break;
            if (expansions++ >= kMaxExpansions) break;
            for (const int s : net.nodeSegs[size_t(e.node)]) {
                if (!net.isSeg(s) || !usable(s)) continue;
                const RoadNet::Seg& seg = net.segs[size_t(s)];
                const int other = seg.n0 == e.node ? seg.n1 : seg.n0;
                const float candidate = e.cost + seg.length;
                if (candidate < cost[size_t(other)]) {
                    cost[size_t(other)] = candidate;
                    arriving[size_t(other)] = s;
                    push({candidate, other});
                }
            }
        }
        if (!(cost[size_t(to)] < RoadNet::unreachable)) return std::nullopt;
        Path out;
        out.cost = cost[size_t(to)];
        int node = to;
        for (int steps = 0; node != from; ++steps) {
            const int s = arriving[size_t(node)];
            if (s < 0 || steps >= kMaxWalkBack) return std::nullopt;
            out.segs.push_back(s);
            const RoadNet::Seg& seg = net.segs[size_t(s)];
            node = seg.n0 == node ? seg.n1 : seg.n0;
        }
        std::reverse(out.segs.begin(), out.segs.end());
        return out;
    }

    // Travels from the current anchor through the gate by the cheaper direction; false when
    // neither direction has a way.
    bool joinOnRoads(const Anchor& gate, glm::vec3 heading) {
        const Anchor cur = *anchorNow;
        const int c = cur.seg, g = gate.seg;
        const float x = gate.forward ? gate.d : len(g) - gate.d;  // from n0
        const glm::vec3 roadTangent = net.tangent(g, net.t(g, x));
        struct Candidate {
            bool forward;
            float e, cost;
            std::optional<Path> path;  // none: stays on the current segment
        };
        std::optional<Candidate> best;
        // The gate's own direction goes first, and as only a lower cost replaces it, it wins a
        // tie.
        for (const bool f : {gate.forward, !gate.forward}) {
            const float e = f ? x : len(g) - x;
            const float sign = f ? 1.0f : -1.0f;
            const float dot = sign * (roadTangent.x * heading.x + roadTangent.y * heading.y);
            // Only a heading more than about 107° off the way of travel is penalised; a gate
            // standing square to the road may be passed either way.
            const float penalty = dot < -0.3f ? kHeadingPenalty : 0.0f;
            Candidate cand{f, e, 0, std::nullopt};
            // The gate lies ahead on the same segment. The 1 m of slack keeps a gate just behind
            // the anchor from costing a trip round the block.
            if (g == c && f == cur.forward && e >= cur.d - 1) {
                cand.cost = (e - cur.d) + penalty;
            } else {
                const RoadNet::Seg& cs = net.segs[size_t(c)];
                const RoadNet::Seg& gs = net.segs[size_t(g)];
                // Leaves by the far end of the current segment and enters the gate's at the end
                // where direction f begins. For the same segment the other way both are one node
                // and the path is empty: the line turns round there.
                auto p = path(cur.forward ? cs.n1 : cs.n0, f ? gs.n0 : gs.n1);
                if (!p) continue;
                cand.cost = (len(c) - cur.d) + p->cost + e + penalty;
                cand.path = std::move(p);
            }
            if (!best || cand.cost < best->cost) best = std::move(cand);
        }
        if (!best) return false;
        if (!best->path) {
            emitPiece(c, cur.forward, cur.d, best->e);
        } else {
            emitPiece(c, cur.forward, cur.d, len(c));
            const RoadNet::Seg& cs = net.segs[size_t(c)];
            int node = cur.forward ? cs.n1 : cs.n0;
            for (const int s : best->path->segs) {
                const RoadNet::Seg& seg = net.segs[size_t(s)];
                const bool forward = seg.n0 == node;
                emitPiece(s, forward, 0, len(s));
                node = forward ? seg.n1 : seg.n0;
            }
            emitPiece(g, best->forward, 0, best->e);
        }
        anchorNow = Anchor{g, best->e, best->forward};
        return true;
    }

    // The middle of the lanes running direction f at the entry end and at the exit end.
    std::pair<float, float> laneCentres(int seg, bool f) const {
        // Halfway between the outermost lanes, not their mean: offsets 2, 5 and 11 give 6.5. An
        // end without drivable lanes gives none.
        auto middle = [&](int end) -> std::optional<float> {
            const std::vector<float> o = net.laneOffsets(seg, f, end, drivableLaneTypes);
            if (o.empty()) return std::nullopt;
            const auto [lo, hi] = std::minmax_element(o.begin(), o.end());
            return (*lo + *hi) * 0.5f;
        };
        const std::optional<float> in = middle(f ? 0 : 1), out = middle(f ? 1 : 0);
        const float entry = in ? *in : out ? *out : 0.0f;
        return {entry, out ? *out : entry};
    }

    // Emits the stretch a to b, both measured from the end where travel enters, at steps of 4 m or
    // less: 0 to 10 gives 3 steps and 4 points.
    void emitPiece(int seg, bool f, float a, float b) {
        const float length = len(seg);
        const int n = std::max(1, int(std::ceil(std::min(std::abs(b - a) / kPieceStep, 1e6f))));
        const auto [entry, exit] = laneCentres(seg, f);
        const auto e0 = net.roadExtents(seg, 0);
        const RoadNet::Extents start = e0 ? *e0 : RoadNet::Extents{-6, 6};
        const RoadNet::Extents end = net.roadExtents(seg, 1).value_or(start);
        for (int i = 0; i <= n && !full; ++i) {
            const float u = a + (b - a) * float(i) / float(n);
            const float t = net.t(seg, f ? u : length - u);
            const float q = std::clamp(u / std::max(length, 0.01f), 0.0f, 1.0f);
            const float c = entry + q * (exit - entry);
            const glm::vec3 T = net.tangent(seg, t) * (f ? 1.0f : -1.0f);
            // Points right of travel: heading (1, 0) gives (0, −1). The tiny terms keep normalize
            // from dividing by zero on a vertical tangent.
            const glm::vec3 N = glm::normalize(glm::vec3(T.y + 1e-9f, -T.x + 1e-9f, 1e-9f));
            float lo = start.min + (end.min - start.min) * t, hi = start.max + (end.max - start.max) * t;
            // Seen from the other way, left and right trade places: −4 … 8 becomes −8 … 4.
            if (!f) std::tie(lo, hi) = std::pair(-hi, -lo);
            emit(net.point(seg, t) + c * N, std::max(c - lo, 1.5f), std::max(hi - c, 1.5f));
        }
    }

    // A line too long to measure is one step to its end.
    void straight(glm::vec3 a, glm::vec3 b) {
        const float length = glm::length(b - a);
        const int n = std::isfinite(length) ? std::max(1, int(std::floor(std::min(length / kPieceStep, 1e6f)))) : 1;
        for (int i = 0; i <= n && !full; ++i) emit(i == n ? b : a + (b - a) * (float(i) / float(n)), 8, 8);
    }

    // The one way into points: a point that is not finite or lies under half a metre from the last
    // is dropped, so callers may emit shared ends twice.
    void emit(glm::vec3 p, float left, float right) {
        if (full || !std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) return;
        RaceRoute::Point point;
        point.p = p;
        point.left = left;
        point.right = right;
        if (!points.empty()) {
            const float step = groundDistance(points.back().p, p);
            if (step < kMinSpacing) return;
            point.dist = points.back().dist + step;
            // A distance past float range measures nothing: the route ends before it.
            if (!std::isfinite(point.dist)) {
                full = true;
                return;
            }
        }
        points.push_back(point);
        full = points.size() >= RaceRoute::kMaxPoints;
    }

    struct Entry {
        float cost;
        int node;
    };
    void push(Entry e) {
        heap.push_back(e);
        for (size_t i = heap.size() - 1; i > 0;) {
            const size_t parent = (i - 1) / 2;
            if (!(heap[i].cost < heap[parent].cost)) break;
            std::swap(heap[i], heap[parent]);
            i = parent;
        }
    }
    Entry pop() {
        const Entry top = heap.front();
        heap.front() = heap.back();
        heap.pop_back();
        for (size_t i = 0;;) {
            const size_t l = 2 * i + 1, r = l + 1;
            size_t smallest = i;
            if (l < heap.size() && heap[l].cost < heap[smallest].cost) smallest = l;
            if (r < heap.size() && heap[r].cost < heap[smallest].cost) smallest = r;
            if (smallest == i) break;
            std::swap(heap[i], heap[smallest]);
            i = smallest;
        }
        return top;
    }

    const RoadNet& net;
    const RaceBarrierLines& barriers;
    std::vector<int8_t> crossCache;  // −1 untested, 0 clear, 1 crosses a barrier line
    std::optional<Anchor> anchorNow;
    glm::vec3 prevPos{0.0f};
    std::vector<float> cost;
    std::vector<int> arriving;
    std::vector<Entry> heap;
};

}  // namespace

RaceRoute::RaceRoute(const RoadNet& net, const RaceBarrierLines& barriers, const RaceMarker& start,
                     const std::vector<RaceMarker>& gates, int laps, const std::vector<RaceMarker>* loopGates) {
    RouteBuilder b(net, barriers);
    b.start(start);
    const size_t firstLapGates = std::min(gates.size(), kMaxGatePasses);
    for (size_t k = 0; k < firstLapGates; ++k) b.leg(gates[k]);
    const std::vector<RaceMarker>& later = loopGates ? *loopGates : gates;
    // Cut by the longer of the two lap courses, so all laps together stay within the gate budget.
    laps = lapsWithin(laps, std::max(firstLapGates, later.size()));
    for (int lap = 1; lap < laps; ++lap)
        for (const RaceMarker& g : later) b.leg(g);
    legErrors = b.legErrors;

    // Loop removal: a stretch that comes back within 4 m of itself inside 25 points is cut out.
    const std::vector<Point>& raw = b.points;
    const int n = int(raw.size());
    std::vector<int> mapped(size_t(n), 0);
    // Looks from 25 points ahead down to 5, so the widest loop goes: if point 22 lies near point
    // 10, points 11 to 21 are cut and the next kept point is 22.
    for (int i = 0; i < n;) {
        int next = i + 1;
        for (int j = std::min(i + 25, n - 1); j >= i + 5; --j)
            if (glm::length(raw[size_t(j)].p - raw[size_t(i)].p) < 4.0f) {
                next = j;
                break;
            }
        const int kept = int(points.size());
        points.push_back(raw[size_t(i)]);
        // A gate on a cut point moves to the last point kept before the cut.
        for (int k = i; k < next && k < n; ++k) mapped[size_t(k)] = kept;
        i = next;
    }
    for (size_t k = 0; k < points.size(); ++k)
        points[k].dist = k == 0 ? 0.0f : points[k - 1].dist + groundDistance(points[k - 1].p, points[k].p);

    for (const int index : b.gateIndices)
        gateDistances.push_back(points.empty() ? 0.0f : points[size_t(mapped[size_t(std::min(index, n - 1))])].dist);
    firstLapLength = firstLapGates > 0 ? gateDistances[firstLapGates - 1] : length();
    // The first lap begins at the start marker and may have other gates, so it is left out of the
    // average: 2600 m over 4 laps with a first of 1100 gives 500.
    lapLength = laps > 1 ? (length() - firstLapLength) / float(laps - 1) : firstLapLength;

    const int count = int(points.size());
    // Taking the direction across two points to either side smooths small kinks; at the ends the
    // span is cut short, and one too short to measure points to +x.
    for (int k = 0; k < count; ++k) {
        const glm::vec3 a = points[size_t(std::max(k - 2, 0))].p, c = points[size_t(std::min(k + 2, count - 1))].p;
        const float h = groundDistance(a, c);
        points[size_t(k)].tangent = h < 0.001f ? glm::vec3(1, 0, 0) : glm::vec3((c.x - a.x) / h, (c.y - a.y) / h, 0);
    }
}

int RaceRoute::lapsWithin(int64_t laps, size_t gatesPerLap) {
    // 30 gates fit 333 laps into 10000 passes; 12000 fit none, which is raised to one lap; no
    // gates count as one.
    const size_t fit = std::max(kMaxGatePasses / std::max(gatesPerLap, size_t(1)), size_t(1));
    const size_t most = std::min(size_t(kMaxLaps), fit);
    return int(std::clamp(laps, int64_t(1), int64_t(most)));
}

int RaceRoute::index(float dist) const {
    // Halves lo … hi, keeping the distance at or past lo and before hi: among 0, 4, 8, 12 the
    // distance 9 gives 2. Beyond either end it settles on the nearest stretch.
    const int n = int(points.size());
    if (n < 3) return 0;
    int lo = 0, hi = n - 1;
    while (hi - lo >= 2) {
        const int mid = (lo + hi) / 2;
        if (dist < points[size_t(mid)].dist)
            hi = mid;
        else
            lo = mid;
    }
    return lo;
}

RaceRoute::Point RaceRoute::sample(float dist) const {
    if (points.empty()) return Point{};
    if (points.size() == 1) return points[0];
    // NaN would pass through clamp, so it is sent to the start.
    const float d = std::clamp(std::isnan(dist) ? 0.0f : dist, 0.0f, length());
    const size_t i = size_t(index(d)), j = std::min(i + 1, points.size() - 1);
    const Point &a = points[i], &b = points[j];
    const float f = b.dist > a.dist ? (d - a.dist) / (b.dist - a.dist) : 0.0f;
    Point out;
    out.p = a.p + (b.p - a.p) * f;
    out.left = a.left + (b.left - a.left) * f;
    out.right = a.right + (b.right - a.right) * f;
    // The small vector keeps two opposite tangents from blending to zero length at the halfway
    // point.
    out.tangent = glm::normalize(a.tangent + (b.tangent - a.tangent) * f + glm::vec3(1e-6f));
    out.dist = d;
    return out;
}

RaceRoute::Projection RaceRoute::project(glm::vec3 q, float hint, float back, float ahead) const {
    const int n = int(points.size());
    if (n < 2) return {};
    // Only a window round the hint is searched, so a later lap on the same road or a nearby
    // stretch outside it can't capture the car.
    const int i0 = index(std::max(hint - back, 0.0f)), i1 = index(std::min(hint + ahead, length()));
    const int end = std::max(std::min(i1 + 1, n - 1), i0 + 1);
    Projection best;
    float bestScore = std::numeric_limits<float>::infinity();
    for (int k = i0; k < end; ++k) {
        const Point &a = points[size_t(k)], &b = points[size_t(k + 1)];
        const float dx = b.p.x - a.p.x, dy = b.p.y - a.p.y, len2 = dx * dx + dy * dy;
        const float s = len2 > 0 ? std::clamp(((q.x - a.p.x) * dx + (q.y - a.p.y) * dy) / len2, 0.0f, 1.0f) : 0.0f;
        const glm::vec3 foot = a.p + (b.p - a.p) * s;
        // Height counts half, yet enough to tell a bridge from the road below: 8 m up adds 4.
        const float score = 0.5f * std::abs(q.z - foot.z) + std::hypot(q.x - foot.x, q.y - foot.y);
        if (score < bestScore) {
            bestScore = score;
            best.dist = a.dist + s * (b.dist - a.dist);
            // Heading along +x, a car 3 m towards −y gets +3, the right side.
            best.lateral = (q.x - foot.x) * a.tangent.y - (q.y - foot.y) * a.tangent.x;
            best.gap = score;
        }
    }
    return best;
}

std::vector<glm::vec3> RaceRoute::minimapPoints() const {
    std::vector<glm::vec3> out;
    if (points.empty()) return out;
    float threshold = 0;
    for (const Point& p : points)
        if (p.dist >= threshold) {
            out.push_back(p.p);
            threshold = p.dist + 40;
        }
    out.push_back(points.back().p);
    return out;
}

}  // namespace sorvanne

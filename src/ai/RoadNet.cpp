#include "ai/RoadNet.h"

#include "core/FileRead.h"
#include "core/JsonRead.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <glm/common.hpp>
#include <limits>
#include <queue>
#include <unordered_set>

namespace sorvanne {
namespace {

using JsonRead::Json;
using JsonRead::Reader;

// The grid takes one sample per 10 m of road and its memory grows with them: 10,000 km of road at
// most. A segment that would take it past this stays out of the grid.
constexpr int64_t kMaxGridSamples = 1'000'000;
// Cells of the dense index at most (a city 50 km square); a wider graph hashes every lookup.
constexpr int64_t kMaxDenseCells = int64_t(1) << 20;
// Wall-test chords per segment at most: 4 m chords over 1,000 km. A longer segment is tested in
// longer chords rather than stalling the frame that first asks.
constexpr int kMaxWallChords = 1 << 18;

std::string indexed(const std::string& list, size_t i) { return list + "[" + std::to_string(i) + "]"; }

// At least three numbers; further numbers are ignored.
glm::vec3 vector3(const Reader& r, const char* key) {
    const std::vector<float> v = r.numbers(key);
    if (v.size() < 3) throw Error(r.path(key) + " necesita 3 números");
    return {v[0], v[1], v[2]};
}

// A whole number as the file writes it. One beyond int's range names no entry of any list an int
// counts (nor the -1 of a node without lanes), so it is held at int's nearer end, which names none
// either and keeps every count and slot comparison as the file meant it.
int whole(const Json& value, const std::string& where) {
    const double d = value.is_number() ? value.get<double>() : 0.5;
    if (std::floor(d) != d) JsonRead::Place::top(where).fail(JsonRead::Says::whole);
    if (const std::optional<int64_t> w = JsonRead::asWhole(value, JsonRead::kI64Lo, JsonRead::kI64Hi))
        return int(std::clamp<int64_t>(*w, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
    return d < 0 ? std::numeric_limits<int>::min() : std::numeric_limits<int>::max();  // past 64 bits
}

int whole(const Reader& r, const char* key) { return whole(r.at(key), r.path(key)); }

std::vector<int> wholes(const Reader& r, const char* key) {
    const Json& list = JsonRead::array(r.at(key), r.path(key));
    std::vector<int> out;
    out.reserve(list.size());
    for (size_t i = 0; i < list.size(); ++i) out.push_back(whole(list[i], indexed(r.path(key), i)));
    return out;
}

// Flag bits as the file writes them: only the low bits mean anything, so the word keeps the low
// 32 bits of any whole number.
int flagBits(const Reader& r, const char* key) {
    const Json& value = r.at(key);
    whole(value, r.path(key));  // refuses what is no whole number
    const JsonRead::Number n = JsonRead::Number::of(value);
    if (n.kind == JsonRead::Number::Kind::whole) return int(uint32_t(n.u));
    if (n.kind == JsonRead::Number::Kind::negative) return int(uint32_t(uint64_t(n.i)));
    const double low = std::fmod(n.d, 4294967296.0);  // exact for any double
    return int(uint32_t(low < 0 ? low + 4294967296.0 : low));
}

RoadNet::Profile decodeProfile(const Reader& r) {
    RoadNet::Profile p;
    p.numZones = whole(r, "numZones");
    p.middleZone = whole(r, "middleZone");
    const Json& lanes = JsonRead::array(r.at("lanes"), r.path("lanes"));
    p.lanes.reserve(lanes.size());
    for (size_t i = 0; i < lanes.size(); ++i) {
        const Reader lane(lanes[i], indexed(r.path("lanes"), i));
        p.lanes.push_back({whole(lane, "type"), lane.number("width"), lane.number("offset")});
    }
    return p;
}

// A first line, with how many more of the same it stands for.
std::string andMore(std::string line, size_t count, const char* one, const char* many) {
    if (count > 1) line += " (y " + std::to_string(count - 1) + " " + (count == 2 ? one : many) + ")";
    return line;
}

// One line for the nodes whose profile is none of the list: they have no lanes, so no traffic or
// police drives there. -1 is how the format marks a node without lanes (spurs, dead ends), so only
// other values are told.
std::vector<std::string> profileless(const std::vector<int>& nodeProfile, size_t profiles, const Json& nodes,
                                     const std::string& fileName) {
    size_t count = 0, first = 0;
    for (size_t i = 0; i < nodeProfile.size(); ++i)
        if (nodeProfile[i] != -1 && (nodeProfile[i] < 0 || size_t(nodeProfile[i]) >= profiles))
            if (count++ == 0) first = i;
    if (count == 0) return {};
    return {andMore(fileName + ": " + indexed("nodes", first) + ".profile = " + nodes[first]["profile"].dump() +
                        " no es un perfil (hay " + std::to_string(profiles) + "): sin carriles",
                    count, "nodo más", "nodos más")};
}

// One line for the entries of the nodes' segment lists that are no segment: routing passes them by.
std::vector<std::string> strayIndices(const std::vector<std::vector<int>>& nodeSegs, size_t segs, const Json& nodes,
                                      const std::string& fileName) {
    size_t count = 0;
    std::string first;
    for (size_t i = 0; i < nodeSegs.size(); ++i)
        for (size_t k = 0; k < nodeSegs[i].size(); ++k)
            if (const int seg = nodeSegs[i][k]; (seg < 0 || size_t(seg) >= segs) && count++ == 0)
                first = indexed(indexed("nodes", i) + ".segments", k) + " = " + nodes[i]["segments"][k].dump();
    if (count == 0) return {};
    return {andMore(fileName + ": " + first + " no es un segmento (hay " + std::to_string(segs) + "): se pasa por alto", count,
                    "índice más", "índices más")};
}

// A straight line's length; a chord too long to square in float is measured in double.
float chordLength(glm::vec3 d) {
    const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    if (std::isfinite(length)) return length;
    return float(std::sqrt(double(d.x) * d.x + double(d.y) * d.y + double(d.z) * d.z));
}

// The grid cell holding coordinate v, when a 32-bit cell number can hold it.
std::optional<int32_t> cellOf(float v, float cell) {
    const float c = std::floor(v / cell);
    if (!(c >= -2147483648.0f && c < 2147483648.0f)) return std::nullopt;
    return int32_t(c);
}

bool contains(std::span<const int> types, int type) { return std::find(types.begin(), types.end(), type) != types.end(); }

float nearestCost(glm::vec3 q, glm::vec3 p) {
    const float dx = q.x - p.x, dy = q.y - p.y;
    return std::sqrt(dx * dx + dy * dy) + 0.5f * std::abs(q.z - p.z);
}

}  // namespace

RoadNet::RoadNet(const std::filesystem::path& file) {
    const std::vector<uint8_t> bytes = readFileOrThrow(file);
    *this = decode(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), file.filename().string());
}

RoadNet RoadNet::decode(std::string_view text, const std::string& fileName) {
    const Json json = JsonRead::parse(text, fileName);
    RoadNet net;
    try {
        JsonRead::object(json, "el archivo");
        const Json& nodes = JsonRead::array(JsonRead::required(json, "nodes", "el archivo"), "nodes");
        const Json& segments = JsonRead::array(JsonRead::required(json, "segments", "el archivo"), "segments");
        const Json& profiles = JsonRead::array(JsonRead::required(json, "profiles", "el archivo"), "profiles");

        net.nodePos.reserve(nodes.size());
        for (size_t i = 0; i < nodes.size(); ++i) {
            const Reader r(nodes[i], indexed("nodes", i));
            net.nodePos.push_back(vector3(r, "p"));
            net.nodeProfile.push_back(whole(r, "profile"));
            net.nodeSegs.push_back(wholes(r, "segments"));
        }
        for (size_t i = 0; i < profiles.size(); ++i) net.profiles.push_back(decodeProfile(Reader(profiles[i], indexed("profiles", i))));

        net.segs.reserve(segments.size());
        for (size_t i = 0; i < segments.size(); ++i) {
            const Reader r(segments[i], indexed("segments", i));
            const std::vector<int> ends = wholes(r, "nodes");
            if (ends.size() < 2) throw Error(r.path("nodes") + " necesita 2 nodos");
            for (size_t k = 0; k < 2; ++k)
                if (ends[k] < 0 || size_t(ends[k]) >= nodes.size())
                    throw Error(indexed(r.path("nodes"), k) + " = " + r.at("nodes")[k].dump() + " no es un nodo (hay " +
                                std::to_string(nodes.size()) + ")");
            r.number("length");  // required, though the curve gives the length
            Seg s;
            s.n0 = ends[0];
            s.n1 = ends[1];
            s.flags = flagBits(r, "flags");
            s.p0 = net.nodePos[size_t(s.n0)];
            s.p3 = net.nodePos[size_t(s.n1)];
            s.p1 = s.p0 + vector3(r, "startControl");
            s.p2 = s.p3 + vector3(r, "endControl");
            s.curved = (s.flags & curved) != 0;
            net.segs.push_back(s);
        }
        net.warnings = profileless(net.nodeProfile, net.profiles.size(), nodes, fileName);
        for (std::string& line : strayIndices(net.nodeSegs, net.segs.size(), nodes, fileName)) net.warnings.push_back(std::move(line));
        net.build(fileName);
    } catch (const Error& e) {
        throw Error(fileName + ": " + e.what());
    }
    return net;
}

void RoadNet::build(const std::string& fileName) {
    measure();
    fillGrid(fileName);
    indexCells();
    probes.assign(segs.size(), Probe{});
    cell = 50.0f;
    wallTest = nullptr;
    blockedCache.clear();
}

void RoadNet::measure() {
    for (int i = 0; i < segCount(); ++i) {
        Seg& s = segs[size_t(i)];
        s.lut[0] = 0;
        glm::vec3 prev = point(i, 0);
        for (int k = 1; k <= 16; ++k) {
            const glm::vec3 cur = point(i, float(k) / 16);
            s.lut[size_t(k)] = s.lut[size_t(k - 1)] + chordLength(cur - prev);
            prev = cur;
        }
        // A curve whose control points or length pass float's range: nothing could drive it.
        if (!std::isfinite(s.lut[16]))
            throw Error(indexed("segments", size_t(i)) + " no tiene una longitud finita: su curva no cabe en un float");
        s.length = std::max(s.lut[16], 0.01f);
    }
}

void RoadNet::fillGrid(const std::string& fileName) {
    bounds.clear();
    bool any = false;
    int64_t samples = 0;
    size_t over = 0, outside = 0;
    std::string firstOver, firstOutside;
    std::unordered_set<int64_t> touched;
    for (int i = 0; i < segCount(); ++i) {
        const Seg& s = segs[size_t(i)];
        const double want = std::max(2.0, std::floor(double(s.length) / 10) + 1);
        const bool fits = double(samples) + want + 1 <= double(kMaxGridSamples);
        if (!fits && over++ == 0) firstOver = indexed("segments", size_t(i));
        const int n = fits ? int(want) : -1;
        bool left = false;
        touched.clear();
        for (int k = 0; k <= n; ++k) {
            const glm::vec3 q = point(i, float(k) / float(n));
            for (const float dx : {-6.0f, 6.0f})
                for (const float dy : {-6.0f, 6.0f}) {
                    const std::optional<int32_t> cx = cellOf(q.x + dx, cell), cy = cellOf(q.y + dy, cell);
                    if (!cx || !cy) {
                        left = true;
                        continue;
                    }
                    const int64_t key = cellKey(*cx, *cy);
                    if (!touched.insert(key).second) continue;
                    grid[key].push_back(i);
                    if (!any) {
                        gridX0 = gridX1 = *cx;
                        gridY0 = gridY1 = *cy;
                        any = true;
                    }
                    gridX0 = std::min(gridX0, *cx);
                    gridX1 = std::max(gridX1, *cx);
                    gridY0 = std::min(gridY0, *cy);
                    gridY1 = std::max(gridY1, *cy);
                }
        }
        samples += n + 1;
        if (left && outside++ == 0) firstOutside = indexed("segments", size_t(i));
        // A straight segment lies between its ends, a curve inside its control points' hull.
        const glm::vec3 lo = s.curved ? glm::min(glm::min(s.p0, s.p1), glm::min(s.p2, s.p3)) : glm::min(s.p0, s.p3);
        const glm::vec3 hi = s.curved ? glm::max(glm::max(s.p0, s.p1), glm::max(s.p2, s.p3)) : glm::max(s.p0, s.p3);
        const float reach = std::max({std::abs(lo.x), std::abs(lo.y), std::abs(lo.z), std::abs(hi.x), std::abs(hi.y), std::abs(hi.z)});
        bounds.push_back({lo.x, lo.y, hi.x, hi.y, lo.z, hi.z, reach});
    }
    if (over > 0)
        warnings.push_back(andMore(fileName + ": " + firstOver + " no cabe en la rejilla de " + std::to_string(kMaxGridSamples / 100) +
                                       " km de carretera: no se busca como el más cercano",
                                   over, "segmento más", "segmentos más"));
    if (outside > 0)
        warnings.push_back(andMore(fileName + ": " + firstOutside +
                                       " pasa del alcance de la rejilla (±1.07e11 m): allí no se busca como el más cercano",
                                   outside, "segmento más", "segmentos más"));
}

void RoadNet::indexCells() {
    denseCells.clear();
    cellSegs.clear();
    if (grid.empty()) return;
    const int64_t width = int64_t(gridX1) - gridX0 + 1, height = int64_t(gridY1) - gridY0 + 1;
    if (width > kMaxDenseCells || height > kMaxDenseCells || width * height > kMaxDenseCells) return;
    denseCells.assign(size_t(width * height), {0, 0});
    for (const auto& [key, list] : grid) {
        const int64_t x = int32_t(uint64_t(key) >> 32) - int64_t(gridX0), y = int32_t(uint32_t(key)) - int64_t(gridY0);
        denseCells[size_t(x * height + y)] = {uint32_t(cellSegs.size()), uint32_t(list.size())};
        cellSegs.insert(cellSegs.end(), list.begin(), list.end());
    }
}

glm::vec3 RoadNet::point(int seg, float t) const {
    assert(seg >= 0 && seg < segCount());
    const Seg& s = segs[size_t(seg)];
    if (!s.curved) return s.p0 + (s.p3 - s.p0) * t;
    const float u = 1 - t;
    return (u * u * u) * s.p0 + (3 * u * u * t) * s.p1 + (3 * u * t * t) * s.p2 + (t * t * t) * s.p3;
}

glm::vec3 RoadNet::tangent(int seg, float t) const {
    assert(seg >= 0 && seg < segCount());
    const Seg& s = segs[size_t(seg)];
    glm::vec3 d = s.p3 - s.p0;
    if (s.curved) {
        const float u = 1 - t;
        const glm::vec3 bezier = (3 * u * u) * (s.p1 - s.p0) + (6 * u * t) * (s.p2 - s.p1) + (3 * t * t) * (s.p3 - s.p2);
        if (bezier.x * bezier.x + bezier.y * bezier.y + bezier.z * bezier.z >= 1e-8f) d = bezier;
    }
    const float len = chordLength(d);
    return len > 1e-6f ? d / len : glm::vec3(1, 0, 0);
}

float RoadNet::t(int seg, float atDistance) const {
    assert(seg >= 0 && seg < segCount());
    const std::array<float, 17>& lut = segs[size_t(seg)].lut;
    if (!(atDistance > 0)) return 0;  // also a distance that is not a number
    if (atDistance >= lut[16]) return 1;
    int lo = 0, hi = 16;
    while (hi - lo > 1) {
        const int mid = (lo + hi) / 2;
        if (lut[size_t(mid)] <= atDistance)
            lo = mid;
        else
            hi = mid;
    }
    return (float(lo) + (atDistance - lut[size_t(lo)]) / std::max(lut[size_t(hi)] - lut[size_t(lo)], 1e-5f)) / 16;
}

float RoadNet::distance(int seg, float atT) const {
    assert(seg >= 0 && seg < segCount());
    const std::array<float, 17>& lut = segs[size_t(seg)].lut;
    const float x = atT >= 0 && atT < 1 ? 16 * atT : atT < 0 ? 0.0f : 16.0f;
    const int i = std::min(int(std::floor(x)), 15);
    return lut[size_t(i)] + (x - float(i)) * (lut[size_t(i + 1)] - lut[size_t(i)]);
}

std::optional<RoadNet::Hit> RoadNet::nearest(glm::vec3 p, float maxDist, const SegmentFilter& filter) const {
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z) || !std::isfinite(maxDist) || maxDist <= 0)
        return std::nullopt;
    if (++queryMark == 0) {
        std::fill(probes.begin(), probes.end(), Probe{});
        queryMark = 1;
    }
    // Only occupied cells can list a segment, so the square of cells is cut to them; doubles keep
    // a far query point or a huge reach from overflowing.
    const double r = std::ceil(double(maxDist) / double(cell));
    const double cx = std::floor(p.x / cell), cy = std::floor(p.y / cell);
    const double x0 = std::max(cx - r, double(gridX0)), x1 = std::min(cx + r, double(gridX1));
    const double y0 = std::max(cy - r, double(gridY0)), y1 = std::min(cy + r, double(gridY1));
    if (x0 > x1 || y0 > y1) return std::nullopt;

    // The sampled cost: 17 even samples, then five halving steps around the best. The curve is
    // evaluated here as point() does, so that the compiler keeps it in registers.
    auto measure = [&](int s, Probe& probe) {
        const Seg& seg = segs[size_t(s)];
        auto at = [&seg](float t) {
            if (!seg.curved) return seg.p0 + (seg.p3 - seg.p0) * t;
            const float u = 1 - t;
            return (u * u * u) * seg.p0 + (3 * u * u * t) * seg.p1 + (3 * u * t * t) * seg.p2 + (t * t * t) * seg.p3;
        };
        float best = 0, cost = nearestCost(at(0), p);
        for (int k = 1; k <= 16; ++k) {
            const float c = nearestCost(at(float(k) / 16), p);
            if (c < cost) {
                cost = c;
                best = float(k) / 16;
            }
        }
        float h = 1.0f / 16;
        for (int pass = 0; pass < 5; ++pass) {
            h *= 0.5f;
            const float from = best;
            for (const float t : {from - h, from + h}) {
                if (t < 0 || t > 1) continue;
                const float c = nearestCost(at(t), p);
                if (c < cost) {
                    cost = c;
                    best = t;
                }
            }
        }
        probe.t = best;
        probe.cost = cost;
    };
    auto accepts = [&](int s, Probe& probe) {
        if (probe.asked != queryMark) {
            probe.asked = queryMark;
            probe.accepted = !filter || filter(s);
        }
        return probe.accepted;
    };

    // On a wide search the segments of the query's own cell come first: the cheapest of them bounds
    // the answer, so that in the visiting order below a farther segment is skipped on its box alone.
    float ceiling = unreachable;
    if (r >= 3 && cx >= x0 && cx <= x1 && cy >= y0 && cy <= y1) {
        size_t count = 0;
        const int32_t* list = cellList(int32_t(cx), int32_t(cy), count);
        for (const int32_t s : std::span(list, count)) {
            Probe& probe = probes[size_t(s)];
            if (!isSeg(s) || !accepts(s, probe)) continue;
            measure(s, probe);
            probe.measured = queryMark;
            ceiling = std::min(ceiling, probe.cost);
        }
    }

    const float pReach = std::max({std::abs(p.x), std::abs(p.y), std::abs(p.z)});
    std::optional<Hit> kept;
    // 64-bit counters: the last occupied cell may be the largest a 32-bit one holds.
    for (int64_t x = int64_t(x0); x <= int64_t(x1); ++x)
        for (int64_t y = int64_t(y0); y <= int64_t(y1); ++y) {
            size_t count = 0;
            const int32_t* list = cellList(int32_t(x), int32_t(y), count);
            for (const int32_t s : std::span(list, count)) {
                if (!isSeg(s)) continue;
                Probe& probe = probes[size_t(s)];
                if (probe.seen == queryMark) continue;
                probe.seen = queryMark;
                if (!accepts(s, probe)) continue;
                if (probe.measured != queryMark) {
                    // A box too far away can neither pass maxDist nor beat a known cost; the margin
                    // covers rounding in the sampled costs, which grows with the coordinates.
                    const Bounds& b = bounds[size_t(s)];
                    const float bx = std::max({b.x0 - p.x, 0.0f, p.x - b.x1}), by = std::max({b.y0 - p.y, 0.0f, p.y - b.y1});
                    const float bz = std::max({b.z0 - p.z, 0.0f, p.z - b.z1});
                    const float slack = 1e-3f + 1e-5f * (b.reach + pReach);
                    const float bound = (std::sqrt(bx * bx + by * by) + 0.5f * bz) * 0.9999f - slack;
                    if (bound >= maxDist || bound > ceiling || (kept && bound >= kept->dist)) continue;
                    measure(s, probe);
                }
                if (probe.cost < maxDist && (!kept || probe.cost < kept->dist)) kept = Hit{s, probe.t, probe.cost};
            }
        }
    return kept;
}

const int32_t* RoadNet::cellList(int32_t cx, int32_t cy, size_t& count) const {
    if (!denseCells.empty()) {
        const int64_t height = int64_t(gridY1) - gridY0 + 1;
        const auto [start, n] = denseCells[size_t((int64_t(cx) - gridX0) * height + (int64_t(cy) - gridY0))];
        count = n;
        return cellSegs.data() + start;
    }
    const auto it = grid.find(cellKey(cx, cy));
    count = it == grid.end() ? 0 : it->second.size();
    return it == grid.end() ? nullptr : it->second.data();
}

bool RoadNet::blocked(int seg) {
    assert(seg >= 0 && seg < segCount());
    if (blockedCache.empty()) blockedCache.assign(segs.size(), -1);
    int8_t& verdict = blockedCache[size_t(seg)];
    if (verdict >= 0) return verdict == 1;
    bool hit = false;
    if (wallTest) {
        const float chords = std::floor(segs[size_t(seg)].length * 0.25f);
        const int n = chords >= float(kMaxWallChords) ? kMaxWallChords : std::max(2, int(chords));
        const glm::vec3 up(0, 0, 0.5f);
        glm::vec3 prev = point(seg, 0);
        for (int i = 1; i <= n && !hit; ++i) {
            const glm::vec3 cur = point(seg, float(i) / float(n));
            hit = wallTest(prev + up, cur + up);
            prev = cur;
        }
    }
    verdict = hit ? 1 : 0;
    return hit;
}

bool RoadNet::openToCops(int seg) {
    const int flags = segs[size_t(seg)].flags;
    return !blocked(seg) && ((flags & noTraffic) != 0) == ((flags & copAccess) != 0);
}

const RoadNet::Profile* RoadNet::profileAt(int seg, int end) const {
    const Seg& s = segs[size_t(seg)];
    const int profile = nodeProfile[size_t(end != 0 ? s.n1 : s.n0)];
    return profile >= 0 && profile < int(profiles.size()) ? &profiles[size_t(profile)] : nullptr;
}

std::vector<float> RoadNet::laneOffsets(int seg, bool forward, int end, std::span<const int> types) const {
    assert(seg >= 0 && seg < segCount());
    std::vector<float> out;
    const Profile* profile = profileAt(seg, end);
    if (!profile || types.empty()) return out;
    const int e = std::min(int(profile->lanes.size()), profile->numZones);
    const int m = std::min(profile->middleZone, e);
    const bool reversed = (segs[size_t(seg)].flags & (end != 0 ? endReversed : startReversed)) != 0;
    auto take = [&](int slot) {
        const Lane& lane = profile->lanes[size_t(slot)];
        if (contains(types, lane.type)) out.push_back(std::abs(lane.offset));
    };
    if (forward == reversed)
        for (int slot = std::max(m, 0) - 1; slot >= 0; --slot) take(slot);  // m - 1 could pass int's range
    else
        for (int slot = std::max(m, 0); slot < e; ++slot) take(slot);  // a negative middle counts from 0
    return out;
}

std::optional<RoadNet::Extents> RoadNet::roadExtents(int seg, int end) const {
    assert(seg >= 0 && seg < segCount());
    const Profile* profile = profileAt(seg, end);
    if (!profile) return std::nullopt;
    const int a = std::min(profile->numZones, int(profile->lanes.size()));
    if (a == 0) return std::nullopt;
    const float sign = (segs[size_t(seg)].flags & (end != 0 ? endReversed : startReversed)) ? -1.0f : 1.0f;
    float lo = unreachable, hi = -unreachable;
    for (int i = 0; i < a; ++i) {
        const Lane& lane = profile->lanes[size_t(i)];
        if (!contains(drivableLaneTypes, lane.type)) continue;
        const float half = std::abs(lane.width) * 0.5f;
        const float o = sign * (i < profile->middleZone ? -std::abs(lane.offset) : std::abs(lane.offset));
        lo = std::min(lo, o - half);
        hi = std::max(hi, o + half);
    }
    if (!(lo < hi)) return std::nullopt;
    return Extents{lo, hi};
}

// A segment a car at node `at` may drive onto: valid, open to its class, not against a one-way,
// and with a traffic lane leaving `at`.
bool RoadNet::usable(int seg, int at, bool cops) {
    if (!isSeg(seg)) return false;
    if (!(cops ? openToCops(seg) : openToTraffic(seg))) return false;
    const Seg& s = segs[size_t(seg)];
    const bool leavesStart = s.n0 == at;
    if ((s.flags & oneWay) && !leavesStart) return false;
    return !laneOffsets(seg, leavesStart, leavesStart ? 0 : 1, trafficLaneTypes).empty();
}

std::optional<int> RoadNet::next(int from, int at, bool cops, const std::vector<float>* field, SplitMix& rng) {
    if (at < 0 || at >= nodeCount()) return std::nullopt;
    auto farNode = [&](int seg, int x) { return segs[size_t(seg)].n0 == x ? segs[size_t(seg)].n1 : segs[size_t(seg)].n0; };

    std::vector<int> candidates;
    for (const int s : nodeSegs[size_t(at)])
        if (s != from && usable(s, at, cops)) candidates.push_back(s);
    if (candidates.empty()) return std::nullopt;

    if (field) {
        int best = candidates[0];
        if (candidates.size() > 1) {
            float bestSum = 0;
            for (size_t i = 0; i < candidates.size(); ++i) {
                const int far = farNode(candidates[i], at);
                const float sum = segs[size_t(candidates[i])].length + (size_t(far) < field->size() ? (*field)[size_t(far)] : unreachable);
                if (i == 0 || sum < bestSum) {
                    bestSum = sum;
                    best = candidates[i];
                }
            }
        }
        return best;
    }
    for (const int c : candidates)
        if (!(segs[size_t(c)].flags & secondary)) return c;

    // Every way on is secondary: prefer those that lead back onto a main road one node later.
    std::vector<int> preferred;
    for (const int c : candidates) {
        const int x = farNode(c, at);
        for (const int s2 : nodeSegs[size_t(x)])
            if (s2 != c && isSeg(s2) && !(segs[size_t(s2)].flags & secondary) && usable(s2, x, cops)) {
                preferred.push_back(c);
                break;
            }
    }
    const std::vector<int>& pool = preferred.empty() ? candidates : preferred;
    return pool[size_t(rng.next() % pool.size())];
}

std::vector<float> RoadNet::distanceField(int node, bool cops) {
    std::vector<float> result(nodePos.size(), unreachable);
    if (node < 0 || node >= nodeCount()) return result;
    using Entry = std::pair<float, int>;
    std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> heap;
    result[size_t(node)] = 0;
    heap.push({0.0f, node});
    while (!heap.empty()) {
        const auto [d, n] = heap.top();
        heap.pop();
        if (result[size_t(n)] < d) continue;
        for (const int s : nodeSegs[size_t(n)]) {
            if (!isSeg(s)) continue;
            const Seg& seg = segs[size_t(s)];
            const int other = seg.n0 == n ? seg.n1 : seg.n0;
            if (!(cops ? openToCops(s) : openToTraffic(s))) continue;
            if ((seg.flags & oneWay) && other != seg.n0) continue;
            const float nd = d + seg.length;
            if (result[size_t(other)] > nd) {
                result[size_t(other)] = nd;
                heap.push({nd, other});
            }
        }
    }
    return result;
}

}  // namespace sorvanne

#include "core/Collision.h"

#include "core/ByteCursor.h"
#include "core/Error.h"
#include "core/FileRead.h"
#include "core/Warn.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <glm/common.hpp>
#include <glm/geometric.hpp>

namespace sorvanne {
namespace {

constexpr float kCellSize = 8.0f;
constexpr int kLastCell = CollisionWorld::kCellsPerSide - 1;
constexpr size_t kHeaderSize = 16;
constexpr size_t kTriFloats = 9, kWallFloats = 6;
// Squares beyond this index are treated as absent: it keeps every float→int conversion defined.
constexpr float kMaxSquare = 1 << 20;

std::optional<int> squareIndex(float v) {
    const float q = std::floor(v / CollisionWorld::size);
    if (!(std::fabs(q) <= kMaxSquare)) return std::nullopt;  // also NaN and infinity
    return static_cast<int>(q);
}

// Cell of an offset inside a square, clamped so rounding at a square's edge stays in its border cell.
int cellIndex(float offset) {
    return static_cast<int>(std::clamp(std::floor(offset * (1.0f / kCellSize)), 0.0f, float(kLastCell)));
}

std::string squareKey(int tx, int ty) { return std::to_string(tx) + "_" + std::to_string(ty); }

uint32_t u32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// The upward-or-downward unit normal of a stored triangle, computed as ground queries compute it.
glm::vec3 normalOf(const float* p) {
    const glm::vec3 p0(p[0], p[1], p[2]);
    return glm::normalize(glm::cross(glm::vec3(p[3], p[4], p[5]) - p0, glm::vec3(p[6], p[7], p[8]) - p0));
}

// Extreme but finite corners can overflow the edges or the cross product: such a normal is not a
// unit vector, and ground answers must be.
bool hasNormal(const float* p) {
    const glm::vec3 n = normalOf(p);
    const float length = glm::length(n);
    return std::isfinite(length) && std::fabs(length - 1) < 1e-3f;
}

// Appends the records of n floats each that are wholly finite and that `keep` accepts; others
// cannot be placed in the world and are counted in `skipped`, the first one's byte in `firstByte`.
template <typename Keep>
void readRecords(const uint8_t* p, size_t at, uint64_t count, size_t n, std::vector<float>& out,
                 CollisionWorld::Skipped& skipped, int64_t& skippedCount, Keep keep) {
    out.reserve(count * n);
    std::vector<float> record(n);
    for (uint64_t i = 0; i < count; ++i, p += 4 * n, at += 4 * n) {
        std::memcpy(record.data(), p, 4 * n);
        if (std::all_of(record.begin(), record.end(), [](float f) { return std::isfinite(f); }) && keep(record.data())) {
            out.insert(out.end(), record.begin(), record.end());
            continue;
        }
        if (!skipped.firstByte) skipped.firstByte = int64_t(at);
        ++skippedCount;
    }
}

// Fills tris and walls; throws Error when the bytes are not a whole file.
void decode(std::span<const uint8_t> bytes, CollisionWorld::Tile& tile) {
    if (const std::optional<std::string> problem = collisionFileProblem(bytes)) throw Error(*problem);
    ByteCursor cursor(bytes, {});
    cursor.seek(8, "la cabecera");
    const uint64_t triCount = cursor.le32("la cuenta de triángulos"), wallCount = cursor.le32("la cuenta de muros");
    const auto tris = cursor.take(int64_t(4 * kTriFloats * triCount), "los triángulos");
    const auto walls = cursor.take(int64_t(4 * kWallFloats * wallCount), "los muros");
    const size_t wallsAt = kHeaderSize + 4 * kTriFloats * triCount;
    readRecords(tris.data(), kHeaderSize, triCount, kTriFloats, tile.tris, tile.skipped, tile.skipped.tris, hasNormal);
    readRecords(walls.data(), wallsAt, wallCount, kWallFloats, tile.walls, tile.skipped, tile.skipped.walls,
                [](const float*) { return true; });
}

struct CellRect {
    int cx0, cx1, cy0, cy1;
    int64_t cells() const { return cx1 < cx0 || cy1 < cy0 ? 0 : int64_t(cx1 - cx0 + 1) * (cy1 - cy0 + 1); }
};

CellRect cellRect(const CollisionWorld::Tile& tile, const float* t) {
    // Float bounds clamped to one cell beyond each side before converting, so huge values stay defined.
    auto cellRange = [](float lo, float hi) {
        auto cell = [](float v) { return static_cast<int>(std::clamp(std::floor(v / kCellSize), -1.0f, float(kLastCell + 1))); };
        return std::pair{std::max(cell(lo), 0), std::min(cell(hi), kLastCell)};
    };
    const auto [cx0, cx1] = cellRange(std::min({t[0], t[3], t[6]}) - tile.ox, std::max({t[0], t[3], t[6]}) - tile.ox);
    const auto [cy0, cy1] = cellRange(std::min({t[1], t[4], t[7]}) - tile.oy, std::max({t[1], t[4], t[7]}) - tile.oy);
    return {cx0, cx1, cy0, cy1};
}

void bucket(CollisionWorld::Tile& tile) {
    const int count = static_cast<int>(tile.tris.size() / kTriFloats);
    tile.cells.assign(CollisionWorld::kCellsPerSide * CollisionWorld::kCellsPerSide, {});
    tile.normals.clear();
    tile.normals.reserve(size_t(count));
    for (int j = 0; j < count; ++j) {
        const glm::vec3 n = normalOf(&tile.tris[kTriFloats * j]);
        tile.normals.push_back(n.z < 0 ? -n : n);
    }
    int64_t entries = 0;
    for (int j = 0; j < count; ++j) {
        const CellRect r = cellRect(tile, &tile.tris[kTriFloats * j]);
        // Memory, not the data, sets this: a triangle that would pass it is left out alone.
        if (entries + r.cells() > CollisionWorld::kMaxCellEntries) {
            ++tile.leftOut;
            continue;
        }
        entries += r.cells();
        for (int cy = r.cy0; cy <= r.cy1; ++cy)
            for (int cx = r.cx0; cx <= r.cx1; ++cx) tile.cells[cx + CollisionWorld::kCellsPerSide * cy].push_back(j);
    }
}

bool finite(glm::vec2 v) { return std::isfinite(v.x) && std::isfinite(v.y); }
bool finite(glm::vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

float cross(glm::vec2 u, glm::vec2 v) { return u.x * v.y - u.y * v.x; }

// A stored wall exactly as the file gives it: fifth float bottom, sixth top.
Wall storedWall(const float* w) { return {{w[0], w[1]}, {w[2], w[3]}, w[4], w[5]}; }

// A stored wall with its heights put in order: files say bottom then top, but not every file obeys.
Wall sortedWall(const float* w) {
    return {{w[0], w[1]}, {w[2], w[3]}, std::min(w[4], w[5]), std::max(w[4], w[5])};
}

// A quick rejection before the exact segment tests: spans more than a centimetre apart cannot meet,
// whatever the rounding of those tests.
constexpr float kSlack = 0.01f;
// Without short-circuits: one well-predicted branch per wall instead of four.
bool apart(float lo1, float hi1, float lo2, float hi2) { return (lo1 > hi2 + kSlack) | (lo2 > hi1 + kSlack); }
bool apart(const float* wall, glm::vec2 lo, glm::vec2 hi) {
    return int(apart(std::min(wall[0], wall[2]), std::max(wall[0], wall[2]), lo.x, hi.x)) |
           int(apart(std::min(wall[1], wall[3]), std::max(wall[1], wall[3]), lo.y, hi.y));
}

bool inBand(const Wall& w, float bottom, float top) { return w.zMax >= bottom && w.zMin <= top; }

// Both parameters in [0, 1], ends included; a zero denominator, or one below minDenominator, is
// parallel. The parameters are compared as numerators against the denominator, which for correctly
// rounded division gives the same answer without dividing.
bool crosses(glm::vec2 from, glm::vec2 d, const Wall& wall, float minDenominator) {
    const glm::vec2 w = wall.b - wall.a;
    float den = cross(d, w);
    if (den == 0 || std::fabs(den) < minDenominator) return false;
    const glm::vec2 q = wall.a - from;
    float t = cross(q, w), u = cross(q, d);
    if (den < 0) {
        den = -den;
        t = -t;
        u = -u;
    }
    return t >= 0 && t <= den && u >= 0 && u <= den;
}

bool near(const Wall& wall, glm::vec2 p, float r) {
    const glm::vec2 ab = wall.b - wall.a;
    const float len2 = glm::dot(ab, ab);
    const float t = len2 > 0 ? std::clamp(glm::dot(p - wall.a, ab) / len2, 0.0f, 1.0f) : 0.0f;
    const glm::vec2 off = wall.a + t * ab - p;
    return glm::dot(off, off) <= r * r;
}

}  // namespace

std::optional<std::string> collisionFileProblem(std::span<const uint8_t> bytes) {
    if (bytes.size() < kHeaderSize)
        return "tiene " + std::to_string(bytes.size()) + " bytes, menos que la cabecera de " + std::to_string(kHeaderSize) +
               " (acaba en el byte " + std::to_string(bytes.size()) + ")";
    if (std::memcmp(bytes.data(), "ZDRC", 4) != 0) return std::string("no empieza por ZDRC (byte 0)");
    // 64-bit: counts near 2^32 must not wrap into a length that looks valid.
    const uint64_t needed =
        kHeaderSize + 4 * (kTriFloats * uint64_t(u32(&bytes[8])) + kWallFloats * uint64_t(u32(&bytes[12])));
    if (bytes.size() < needed)
        return "está cortado: tiene " + std::to_string(bytes.size()) + " bytes y sus cuentas (byte 8) piden " +
               std::to_string(needed);
    return std::nullopt;
}

CollisionWorld::CollisionWorld(const std::filesystem::path& dataRoot) : root(dataRoot / "collision") {}

const CollisionWorld::Tile* CollisionWorld::tile(int tx, int ty) {
    // Every ground probe comes here: the lookup builds no text.
    const int64_t key = int64_t(uint64_t(uint32_t(tx)) | uint64_t(uint32_t(ty)) << 32);
    if (lastTile && lastTile->first == key) return lastTile->second;
    if (auto it = tiles.find(key); it != tiles.end()) {
        lastTile = {key, it->second.get()};
        return it->second.get();
    }
    std::unique_ptr<Tile> loaded;
    const std::filesystem::path path = root / (squareKey(tx, ty) + ".bin");
    const std::optional<std::vector<uint8_t>> bytes = readFile(path);
    if (bytes && bytes->size() < kHeaderSize) {
        warn("colisión: " + path.string() + ": " + *collisionFileProblem(*bytes) + "; la casilla queda sin suelo ni muros");
    } else if (bytes) {
        try {
            loaded = decodeTile(*bytes, tx, ty);
            if (const Skipped& skipped = loaded->skipped; skipped.firstByte)
                warn("colisión: " + path.string() + ": se omiten " + std::to_string(skipped.tris) + " triángulos y " +
                     std::to_string(skipped.walls) + " muros que no caben en números finitos (el primero en el byte " +
                     std::to_string(*skipped.firstByte) + ")");
            if (loaded->leftOut > 0)
                warn("colisión: " + path.string() + ": se omiten " + std::to_string(loaded->leftOut) +
                     " triángulos que pasarían de " + std::to_string(kMaxCellEntries) + " entradas de celda");
        } catch (const Error& e) {
            warn("colisión: " + path.string() + ": " + e.what() + "; la casilla queda sin suelo ni muros");
            loaded = std::make_unique<Tile>();
            loaded->ox = static_cast<float>(tx) * size;
            loaded->oy = static_cast<float>(ty) * size;
            loaded->cells.assign(kCellsPerSide * kCellsPerSide, {});
        }
    }
    const Tile* added = tiles.emplace(key, std::move(loaded)).first->second.get();
    lastTile = {key, added};
    return added;
}

std::unique_ptr<CollisionWorld::Tile> CollisionWorld::decodeTile(std::span<const uint8_t> bytes, int tx, int ty) {
    auto tile = std::make_unique<Tile>();
    tile->ox = static_cast<float>(tx) * size;
    tile->oy = static_cast<float>(ty) * size;
    decode(bytes, *tile);
    bucket(*tile);
    return tile;
}

std::optional<GroundHit> CollisionWorld::ground(float x, float y, float z, float step) {
    if (!std::isfinite(x) || !std::isfinite(y)) return std::nullopt;
    if (groundOverride)
        if (std::optional<GroundHit> hit = groundOverride(x, y, z)) return hit;
    const std::optional<int> tx = squareIndex(x), ty = squareIndex(y);
    if (!tx || !ty) return std::nullopt;
    const Tile* t = tile(*tx, *ty);
    if (!t) return std::nullopt;
    const std::vector<int32_t>& cell = t->cells[cellIndex(x - t->ox) + kCellsPerSide * cellIndex(y - t->oy)];

    const float limit = z + step;
    std::optional<float> best;
    int32_t bestTri = 0;
    for (const int32_t j : cell) {
        const float* p = &t->tris[kTriFloats * j];
        const glm::vec3 p0(p[0], p[1], p[2]);
        const glm::vec3 e1 = glm::vec3(p[3], p[4], p[5]) - p0, e2 = glm::vec3(p[6], p[7], p[8]) - p0;
        const float d = e1.x * e2.y - e1.y * e2.x;
        if (std::fabs(d) < 1e-9f) continue;  // vertical or degenerate seen from above
        const float u = ((x - p0.x) * e2.y - (y - p0.y) * e2.x) / d;
        const float v = ((y - p0.y) * e1.x - (x - p0.x) * e1.y) / d;
        if (u < -0.0001f || v < -0.0001f || u + v > 1.0001f) continue;
        const float h = p0.z + u * e1.z + v * e2.z;
        if (!(h <= limit)) continue;
        if (!best || h > *best) {
            best = h;
            bestTri = j;
        }
    }
    if (!best) return std::nullopt;
    return GroundHit{*best, t->normals[size_t(bestTri)]};
}

bool CollisionWorld::hitsWall(glm::vec3 from, glm::vec3 to) {
    if (!finite(from) || !finite(to)) return false;
    const glm::vec2 start(from.x, from.y);
    const glm::vec2 d = glm::vec2(to.x, to.y) - start;
    if (glm::dot(d, d) < 1e-10f) return false;
    const float bottom = from.z + 0.3f, top = from.z + 1.5f;

    for (const std::vector<Wall>* list : {&dynamicWalls, &garageWalls})
        for (const Wall& w : *list)
            if (inBand(w, bottom, top) && crosses(start, d, w, 0.0f)) return true;

    const std::optional<int> tx = squareIndex(to.x), ty = squareIndex(to.y);
    if (!tx || !ty) return false;
    const Tile* t = tile(*tx, *ty);
    if (!t) return false;
    const glm::vec2 end = start + d, lo = glm::min(start, end), hi = glm::max(start, end);
    for (size_t i = 0; i < t->walls.size(); i += kWallFloats) {
        if (apart(&t->walls[i], lo, hi)) continue;
        // The movement test reads the heights as stored; a wall whose top lies below its bottom
        // meets no band. Only walls(near:) puts them in order.
        const Wall w = storedWall(&t->walls[i]);
        if (!inBand(w, bottom, top)) continue;
        if (ignoreWall && ignoreWall(w.a, w.b, w.zMin, w.zMax)) continue;
        if (crosses(start, d, w, 1e-9f)) return true;
    }
    return false;
}

std::vector<Wall> CollisionWorld::walls(glm::vec2 p, float r) {
    std::vector<Wall> found;
    if (!finite(p) || !std::isfinite(r)) return found;
    for (const std::vector<Wall>* list : {&dynamicWalls, &garageWalls})
        for (const Wall& w : *list)
            if (near(w, p, r)) found.push_back(w);

    // Squares past the index limit hold nothing, so the range is cut at it.
    auto range = [](float lo, float hi) {
        const float first = std::max(std::floor(lo / size), -kMaxSquare), last = std::min(std::floor(hi / size), kMaxSquare);
        return first <= last ? std::pair{static_cast<int>(first), static_cast<int>(last)} : std::pair{1, 0};
    };
    const auto [tx0, tx1] = range(p.x - r, p.x + r);
    const auto [ty0, ty1] = range(p.y - r, p.y + r);
    for (int ty = ty0; ty <= ty1; ++ty)
        for (int tx = tx0; tx <= tx1; ++tx) {
            const Tile* t = tile(tx, ty);
            if (!t) continue;
            for (size_t i = 0; i < t->walls.size(); i += kWallFloats) {
                if (apart(&t->walls[i], p - r, p + r)) continue;
                const Wall w = sortedWall(&t->walls[i]);
                if (!near(w, p, r)) continue;
                if (ignoreWall && ignoreWall(w.a, w.b, w.zMin, w.zMax)) continue;
                found.push_back(w);
            }
        }
    return found;
}

}  // namespace sorvanne

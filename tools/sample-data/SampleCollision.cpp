// Collision blobs of the sample city, one per 400 m square: ground under every road, on every
// roof and on the parks, the overpass deck as a second level, walls around the built blocks and
// along the city's edge, and a barrier beside one road; the highway's road between its rails and
// the wall at its end.
// The broken variant gets malformed blobs that the reader must survive.
#include "SampleCity.h"
#include "SampleFiles.h"
#include "SampleGarages.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace sample {
namespace {

constexpr float kSquare = 400.0f;
constexpr int kSquares = static_cast<int>(city::kExtent / kSquare);
constexpr float kWallBottom = city::kGroundZ - 1.0f;
constexpr float kEdgeWallTop = 10.0f;
// Edge walls stand just inside the city: a wall probe only looks in the square of its end point.
constexpr float kEdgeInset = 1.0f;
constexpr float kBarrierY = 485.0f, kBarrierX0 = 430.0f, kBarrierX1 = 470.0f, kBarrierTop = 1.2f;

struct Rect {
    float x0, y0, x1, y1, z;
    bool downward = false;  // wound clockwise seen from above, as some converted decks are
};

struct Blob {
    std::vector<float> tris;
    std::vector<float> walls;

    void rect(const Rect& r) {
        const float a[3] = {r.x0, r.y0, r.z}, b[3] = {r.x1, r.y0, r.z}, c[3] = {r.x1, r.y1, r.z}, d[3] = {r.x0, r.y1, r.z};
        if (r.downward) {
            tri(a, c, b);
            tri(a, d, c);
        } else {
            tri(a, b, c);
            tri(a, c, d);
        }
    }
    void tri(const float* p, const float* q, const float* r) {
        tris.insert(tris.end(), p, p + 3);
        tris.insert(tris.end(), q, q + 3);
        tris.insert(tris.end(), r, r + 3);
    }
    void wall(float ax, float ay, float bx, float by, float bottom, float top) {
        walls.insert(walls.end(), {ax, ay, bx, by, bottom, top});
    }
    // A block face, in three pieces where a garage door stands on it: the piece across the door
    // reaches 0.25 m past each jamb, where the garage's own facade begins.
    void face(float ax, float ay, float bx, float by, float bottom, float top) {
        const float length = std::hypot(bx - ax, by - ay);
        const float dx = (bx - ax) / length, dy = (by - ay) / length;
        for (const GarageDoor& door : garageDoors()) {
            const float along = (door.x - ax) * dx + (door.y - ay) * dy;
            const float off = (door.x - ax) * dy - (door.y - ay) * dx;
            const float half = door.halfWidth + 0.25f;
            if (std::fabs(off) > 0.01f || along < half || along > length - half) continue;
            const float s0 = along - half, s1 = along + half;
            wall(ax, ay, ax + dx * s0, ay + dy * s0, bottom, top);
            wall(ax + dx * s0, ay + dy * s0, ax + dx * s1, ay + dy * s1, bottom, top);
            wall(ax + dx * s1, ay + dy * s1, bx, by, bottom, top);
            return;
        }
        wall(ax, ay, bx, by, bottom, top);
    }
};

void putCollision32(std::vector<uint8_t>& out, uint32_t v) {
    uint8_t b[4];
    std::memcpy(b, &v, 4);
    out.insert(out.end(), b, b + 4);
}

// Header with the given magic and counts, then the floats as they are (counts need not match them).
std::vector<uint8_t> encode(const char* magic, uint32_t triCount, uint32_t wallCount, const std::vector<float>& floats) {
    std::vector<uint8_t> out(magic, magic + 4);
    putCollision32(out, 1);
    putCollision32(out, triCount);
    putCollision32(out, wallCount);
    for (float f : floats) {
        uint32_t bits;
        std::memcpy(&bits, &f, 4);
        putCollision32(out, bits);
    }
    return out;
}

std::vector<uint8_t> encode(const Blob& blob) {
    std::vector<float> floats = blob.tris;
    floats.insert(floats.end(), blob.walls.begin(), blob.walls.end());
    return encode("ZDRC", static_cast<uint32_t>(blob.tris.size() / 9), static_cast<uint32_t>(blob.walls.size() / 6), floats);
}

// The visible ground as rectangles: road strips at street level, roofs, and the overpass deck.
std::vector<Rect> groundRects() {
    std::vector<Rect> rects;
    const int lines = static_cast<int>(city::kExtent / city::kBlockPitch);
    auto clampToCity = [](float v) { return std::clamp(v, 0.0f, city::kExtent); };
    for (int j = 0; j <= lines; ++j) {
        const float c = j * city::kBlockPitch;
        rects.push_back({0, clampToCity(c - city::kRoadHalfWidth), city::kExtent, clampToCity(c + city::kRoadHalfWidth), city::kGroundZ});
    }
    for (int j = 0; j < lines; ++j) {
        const float y0 = j * city::kBlockPitch + city::kRoadHalfWidth, y1 = (j + 1) * city::kBlockPitch - city::kRoadHalfWidth;
        for (int i = 0; i <= lines; ++i) {
            const float c = i * city::kBlockPitch;
            rects.push_back({clampToCity(c - city::kRoadHalfWidth), y0, clampToCity(c + city::kRoadHalfWidth), y1, city::kGroundZ});
        }
    }
    for (const city::Block& b : city::blocks())
        rects.push_back({b.x0, b.y0, b.x1, b.y1, city::kGroundZ + (b.park ? city::kSlabTop : b.height)});
    const city::Bridge bridge;
    rects.push_back({bridge.x0, bridge.y - bridge.halfWidth, bridge.x1, bridge.y + bridge.halfWidth, bridge.deckZ, true});
    const city::Highway highway;
    rects.push_back({highway.x0, highway.south(), highway.x1, highway.north(), city::kGroundZ});
    return rects;
}

Blob square(int sx, int sy, const std::vector<Rect>& ground) {
    const float x0 = sx * kSquare, y0 = sy * kSquare, x1 = x0 + kSquare, y1 = y0 + kSquare;
    Blob blob;
    for (const Rect& r : ground) {
        Rect part = r;
        part.x0 = std::max(r.x0, x0);
        part.y0 = std::max(r.y0, y0);
        part.x1 = std::min(r.x1, x1);
        part.y1 = std::min(r.y1, y1);
        if (part.x0 < part.x1 && part.y0 < part.y1) blob.rect(part);
    }
    for (const city::Block& b : city::blocks()) {
        if (b.park || b.x0 < x0 || b.x0 >= x1 || b.y0 < y0 || b.y0 >= y1) continue;
        const float top = city::kGroundZ + b.height;
        blob.face(b.x0, b.y0, b.x1, b.y0, kWallBottom, top);
        blob.face(b.x1, b.y0, b.x1, b.y1, kWallBottom, top);
        blob.face(b.x1, b.y1, b.x0, b.y1, kWallBottom, top);
        blob.face(b.x0, b.y1, b.x0, b.y0, kWallBottom, top);
    }
    // A low kerb barrier inside the road y = 500, south of its lanes, between two crossings.
    if (sx == 1 && sy == 1) blob.wall(kBarrierX0, kBarrierY, kBarrierX1, kBarrierY, kWallBottom, kBarrierTop);
    // The city ends at its edge: keep cars from driving off into nothing. The east wall opens
    // onto the highway, whose rails run on from the wall to the highway's own end wall.
    constexpr float lo = kEdgeInset, hi = city::kExtent - kEdgeInset;
    const city::Highway highway;
    const float south = highway.south(), north = highway.north();
    const bool highwayRow = highway.y >= y0 && highway.y < y1;
    if (sx == 0) blob.wall(lo, y0, lo, y1, kWallBottom, kEdgeWallTop);
    if (sx == kSquares - 1) {
        if (highwayRow) {
            blob.wall(hi, y0, hi, south, kWallBottom, kEdgeWallTop);
            blob.wall(hi, north, hi, y1, kWallBottom, kEdgeWallTop);
        } else {
            blob.wall(hi, y0, hi, y1, kWallBottom, kEdgeWallTop);
        }
    }
    if (sy == 0 && sx < kSquares) blob.wall(x0, lo, x1, lo, kWallBottom, kEdgeWallTop);
    if (sy == kSquares - 1 && sx < kSquares) blob.wall(x0, hi, x1, hi, kWallBottom, kEdgeWallTop);
    const float railFrom = std::max(x0, hi), railTo = std::min(x1, highway.x1 - kEdgeInset);
    if (highwayRow && railFrom < railTo) {
        blob.wall(railFrom, south, railTo, south, kWallBottom, highway.railTop);
        blob.wall(railTo, north, railFrom, north, kWallBottom, highway.railTop);
    }
    const float end = highway.x1 - kEdgeInset;
    if (highwayRow && end >= x0 && end < x1) blob.wall(end, south, end, north, kWallBottom, kEdgeWallTop);
    return blob;
}

void writeBrokenCollision(const fs::path& folder) {
    const std::vector<float> groundTri = {-400, 0, 3, 0, 0, 3, -400, 400, 3};
    writeBytes(folder / "0_0.bin", std::vector<uint8_t>(15, 0));                // shorter than a header
    writeBytes(folder / "1_0.bin", encode("CRDZ", 1, 0, groundTri));             // wrong magic
    writeBytes(folder / "0_1.bin", encode("ZDRC", 2, 1, groundTri));             // counts beyond the file
    writeBytes(folder / "1_1.bin", encode("ZDRC", 0x71C71C72u, 0, groundTri));   // 36 × count wraps to 8 in 32 bits
    // Non-finite records among good ones: a triangle of each kind and a wall, then one good of each.
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    std::vector<float> mixed = {nan, 0, 3, 0, 0, 3, -400, 400, 3, -inf, 0, 50, inf, 0, 50, 0, 400, 50};
    mixed.insert(mixed.end(), groundTri.begin(), groundTri.end());
    mixed.insert(mixed.end(), {-300, nan, -300, 300, 0, 5, -300, 100, -300, 300, 0, 5});
    writeBytes(folder / "-1_0.bin", encode("ZDRC", 3, 2, mixed));
}

}  // namespace

void writeCollision(const fs::path& out) {
    const std::vector<Rect> ground = groundRects();
    const fs::path folder = out / "map-data" / "SLUS-24680" / "collision";
    const city::Highway highway;
    const int highwayRow = static_cast<int>(highway.y / kSquare);
    for (int sy = 0; sy < kSquares; ++sy)
        for (int sx = 0; sx < static_cast<int>(std::ceil(highway.x1 / kSquare)); ++sx)
            if (sx < kSquares || sy == highwayRow)
                writeBytes(folder / (std::to_string(sx) + "_" + std::to_string(sy) + ".bin"), encode(square(sx, sy, ground)));
    writeBrokenCollision(out / "variants" / "broken" / "SLUS-24680" / "collision");
}

}  // namespace sample

// Building a garage around its door: the room's size and boxes, the interior model's study and
// placement, the parking spot, the collision walls and the showroom cars.
#include "garage/WorldGarages.h"

#include "core/GameData.h"
#include "garage/InteriorLibrary.h"
#include "garage/RollerDoor.h"
#include "render/GPUMesh.h"
#include "vehicle/Car.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/matrix.hpp>
#include <limits>
#include <set>
#include <tuple>

namespace sorvanne {
namespace {

// The game's π, as its data and angles were made with it.
constexpr float kPlacePi = 3.1415925f;
// Thirty steps of 1/60 s give each showroom car half a second of simulated physics during
// placement, so it is first drawn after it has dropped and settled.
constexpr float kDisplaySettleStep = 1.0f / 60.0f;
constexpr int kDisplaySettleSteps = 30;
// Spot-ray hits this far away are no back wall of a room.
constexpr float kFarHit = 60;

glm::mat4 yawAboutZ(float yaw) { return glm::rotate(glm::mat4(1.0f), yaw, glm::vec3(0, 0, 1)); }

// The w of 1 makes the matrix's translation apply, so this suits points and not directions. The
// result is not divided by w, which holds for the affine matrices used here.
glm::vec3 placedPoint(const glm::mat4& m, glm::vec3 p) { return glm::vec3(m * glm::vec4(p, 1.0f)); }

// Measures in plan: the vec2 conversion drops z, so a vertical edge has length 0.
float planarLength(glm::vec3 a, glm::vec3 b) { return glm::length(glm::vec2(b - a)); }

// Möller–Trumbore: the distance along dir to the triangle, when past 1e-4; a determinant below
// 1e-8 is parallel.
std::optional<float> rayTriangle(glm::vec3 origin, glm::vec3 dir, glm::vec3 p0, glm::vec3 p1, glm::vec3 p2) {
    const glm::vec3 e1 = p1 - p0, e2 = p2 - p0;
    const glm::vec3 h = glm::cross(dir, e2);
    const float det = glm::dot(e1, h);
    if (std::fabs(det) < 1e-8f) return std::nullopt;
    const float inv = 1 / det;
    const glm::vec3 s = origin - p0;
    // u and v are the hit's weights for p1 and p2. The point lies in the triangle when neither is
    // negative and their sum is at most 1, so each test can leave early before t is worked out.
    const float u = inv * glm::dot(s, h);
    if (u < 0 || u > 1) return std::nullopt;
    const glm::vec3 q = glm::cross(s, e1);
    const float v = inv * glm::dot(dir, q);
    if (v < 0 || u + v > 1) return std::nullopt;
    const float t = inv * glm::dot(e2, q);
    // Written as a negation so that a NaN distance is rejected too.
    if (!(t > 1e-4f)) return std::nullopt;
    return t;
}

// The nearest hit past 1e-4 of a ray against every triangle, none when nothing is hit.
std::optional<float> nearestHit(const std::vector<glm::vec3>& tris, glm::vec3 origin, glm::vec3 dir) {
    std::optional<float> best;
    for (size_t i = 0; i + 2 < tris.size(); i += 3)
        if (const std::optional<float> t = rayTriangle(origin, dir, tris[i], tris[i + 1], tris[i + 2]))
            if (!best || *t < *best) best = t;
    return best;
}

// A coordinate on the 25 cm grid of the wall key; values beyond 32 bits are outside the data
// model, clamped so the conversion stays defined.
int32_t gridKey(float v) {
    // The cast cuts towards zero: 3.30 m and 3.45 m scale to 13.2 and 13.8 and both give 13.
    // Infinities are clamped to ±2e9, while a NaN passes through the clamp and becomes 0 on the
    // next line.
    const float scaled = std::clamp(v * 4, -2.0e9f, 2.0e9f);
    return std::isfinite(scaled) ? static_cast<int32_t>(scaled) : 0;
}

// The values go through C varargs, so each must match its specifier exactly: callers pass c_str(),
// double and int. A line longer than 511 characters is cut off.
std::string placeLine(const char* pattern, auto... values) {
    char line[512];
    std::snprintf(line, sizeof line, pattern, values...);
    return line;
}

}  // namespace

std::string WorldGarages::defaultInterior(GarageKind kind) {
    switch (kind) {
    case GarageKind::customShop: return "CUSTOMIZATION_SHOP";
    case GarageKind::carLot: return "CAR_LOT";
    default: return "CAREER_SAFEHOUSE";
    }
}

GarageKind WorldGarages::kindOf(const std::string& zoneType) {
    if (zoneType == "carlot") return GarageKind::carLot;
    if (zoneType == "customshop") return GarageKind::customShop;
    return GarageKind::safehouse;
}

std::string_view WorldGarages::rawValue(Phase phase) {
    switch (phase) {
    case Phase::closed: return "closed";
    case Phase::opening: return "opening";
    case Phase::inside: return "inside";
    case Phase::parked: return "parked";
    case Phase::menu: return "menu";
    case Phase::leaving: return "leaving";
    }
    return {};
}

WorldGarages::WorldGarages(Host host_, InteriorLibrary& library_, std::vector<GarageInfo> infos_,
                           std::unordered_map<std::string, GarageMod> mods_)
    : library(library_), infos(std::move(infos_)), mods(std::move(mods_)), host(std::move(host_)) {}

WorldGarages::~WorldGarages() = default;

// Without a usable building or door position the default room is returned unchanged. `out` must be
// a unit vector pointing from the door to the street, since the depth is a projection on it.
WorldGarages::Room WorldGarages::roomSize(const GarageInfo& info, glm::vec2 out) {
    Room room;
    if (!info.building || info.building->center.size() < 2 || info.door.size() < 2) return room;
    const GarageInfo::Building& b = *info.building;
    const glm::vec2 centre(b.center[0], b.center[1]), door(info.door[0], info.door[1]);
    // Half the building's length plus the distance from the door in to its centre reaches the far
    // side. With along 20 and the centre 9 m behind the door, the depth is 10 + 9 = 19 m.
    const float depth = b.along / 2 + glm::dot(-out, centre - door);
    // std::clamp would let a NaN through, so it is turned into the smallest depth explicitly.
    room.depth = std::isnan(depth) ? 8.0f : std::clamp(depth, 8.0f, 40.0f);
    room.height = std::clamp(b.height, 4.0f, 9.0f);
    room.width = std::min(b.across, 30.0f);
    return room;
}

// The factors apply from right to left: the cube [−1, 1]³ is scaled to the half sizes, turned,
// then moved. The inverse therefore takes a world point into the cube, where being inside means no
// coordinate exceeds 1 in size. With yawOut as the yaw, local x runs along `out` and local y along
// `left`.
glm::mat4 WorldGarages::box(glm::vec3 centre, glm::vec3 half, float yaw) {
    return glm::translate(glm::mat4(1.0f), centre) * yawAboutZ(yaw) * glm::scale(glm::mat4(1.0f), half);
}

std::optional<WorldGarages::Room> WorldGarages::sceneRoom(const GarageSceneInfo::Volume& v) {
    // Both sides are coordinates along `left`, so left must be the larger. Left 6 and right −4
    // give a width of 10 and a centre of 1, one metre to the left of the door's axis.
    const Room room{v.depth, v.left - v.right, v.height, (v.left + v.right) / 2};
    if (!std::isfinite(room.depth) || !std::isfinite(room.width) || !std::isfinite(room.height) ||
        !std::isfinite(*room.sceneCentre))
        return std::nullopt;
    // The room box keeps 0.68 m of the depth, 0.95 m of the height and 0.16 m of the width for
    // its margins: a volume no bigger would place the room's box inside out.
    if (room.depth <= 0.68f || room.height <= 0.95f || room.width <= 0.16f) return std::nullopt;
    return room;
}

void WorldGarages::placeBoxes(Placed& p) {
    const float d = p.depth, w = p.width, H = p.height, g = p.ground;
    const glm::vec2 door(p.doorP), out(p.out);
    // The room box spans from 0.15 m above the ground to 0.8 m below the height, the clip box from
    // 0.6 m below the ground to the full height. For H = 5 that is 0.15 to 4.2 and −0.6 to 5.
    const float roomZ = g + 0.15f + (H - 0.95f) / 2, clipZ = g - 0.6f + (H + 0.6f) / 2;
    if (p.sceneCentre) {
        // The scene's shell closes the room: its boxes reach nearer the back and side walls.
        const glm::vec2 side = glm::vec2(p.left) * *p.sceneCentre;
        // Along the inward axis this runs from 0.6 m behind the door to 0.08 m short of the depth:
        // 0.6 to 15.92 for d = 16.
        p.inner = box({door + out * ((0.08f - d - 0.6f) / 2) + side, roomZ}, {(d - 0.68f) / 2, w / 2 - 0.08f, (H - 0.95f) / 2},
                      p.yawOut);
        // The clip box runs from 0.3 m behind the door to 0.05 m short of the depth, so it
        // encloses the room box in plan. It is stored inverted, as world to unit cube, while inner
        // and corridor stay box matrices that their users invert.
        p.clip = glm::inverse(box({door + out * ((0.05f - d - 0.3f) / 2) + side, clipZ},
                                  {(d - 0.35f) / 2, w / 2 - 0.06f, (H + 0.6f) / 2}, p.yawOut));
    } else {
        // Without a scene both boxes are centred half the depth behind the door. For d = 16 the
        // room box covers 0.6 to 15.4 m and the clip box 0.4 to 15.6 m.
        const glm::vec2 middle = door - out * (d / 2);
        p.inner = box({middle, roomZ}, {d / 2 - 0.6f, w / 2 - 0.8f, (H - 0.95f) / 2}, p.yawOut);
        p.clip = glm::inverse(box({middle, clipZ}, {d / 2 - 0.4f, w / 2 - 0.5f, (H + 0.6f) / 2}, p.yawOut));
    }
    // The doorway box reaches 2.5 m to either side of the door plane, so it overlaps the room box,
    // which starts 0.6 m inside. The two leave no gap for a car driving through.
    p.corridor = box({p.doorP.x, p.doorP.y, g + 0.12f + p.doorH / 2}, {2.5f, p.doorW / 2 + 0.15f, p.doorH / 2}, p.yawOut);
}

WorldGarages::Analysis WorldGarages::analyze(const std::vector<glm::vec3>& tris) {
    Analysis a;
    // The ray looks down from 4 m above the model's origin, so a floor at 0.2 is hit at 3.8 and
    // gives 4 − 3.8 = 0.2. With no hit the floor stays at 0.
    if (const std::optional<float> t = nearestHit(tris, {0, 0, 4}, {0, 0, -1})) a.floorZ = 4 - *t;

    // A horizontal ray meets only triangles that span its height: each height's 48 rays test those
    // alone (with a millimetre to spare for rounding at a triangle's top or bottom).
    constexpr float kHeights[2] = {0.45f, 1.2f};
    std::vector<glm::vec3> band[2];
    for (int k = 0; k < 2; ++k) {
        const float z = a.floorZ + kHeights[k];
        for (size_t i = 0; i + 2 < tris.size(); i += 3) {
            const float lo = std::min({tris[i].z, tris[i + 1].z, tris[i + 2].z});
            const float hi = std::max({tris[i].z, tris[i + 1].z, tris[i + 2].z});
            if (lo <= z + 1e-3f && hi >= z - 1e-3f) band[k].insert(band[k].end(), {tris[i], tris[i + 1], tris[i + 2]});
        }
    }

    float bestFree = -1;
    for (int i = 0; i < 16; ++i) {
        const float theta = float(i) * 2 * kPlacePi / 16;
        const glm::vec3 dir(std::cos(theta), std::sin(theta), 0);
        // A direction scores the shortest of its six hits, from three parallel rays 1 m apart at
        // two heights, so one obstacle in the car's width is enough to spoil it. If none hits, it
        // scores 200.
        float free = 200;
        bool hit = false;
        for (const float o : {-1.0f, 0.0f, 1.0f})
            for (int k = 0; k < 2; ++k) {
                const glm::vec3 origin(-std::sin(theta) * o, std::cos(theta) * o, a.floorZ + kHeights[k]);
                if (const std::optional<float> t = nearestHit(band[k], origin, dir)) {
                    free = hit ? std::min(free, *t) : *t;
                    hit = true;
                }
            }
        // The strict comparison keeps the first of equal directions, so an empty model opens along
        // +x.
        if (free > bestFree) {
            bestFree = free;
            a.openDir = glm::vec2(dir);
        }
    }

    constexpr float kHuge = std::numeric_limits<float>::max();
    glm::vec3 lo(kHuge), hi(-kHuge);
    for (const glm::vec3& p : tris) {
        lo = glm::min(lo, p);
        hi = glm::max(hi, p);
    }
    // Gives the distance along openDir to the bounding plane it heads for on one axis. At 45° with
    // upper bounds of 9 and 7 the results are about 12.7 and 9.9, and the smaller one is where the
    // ray leaves the box. A component near zero is replaced by 1e-4, which avoids dividing by zero
    // and makes that axis very long.
    auto reach = [](float component, float low, float high) {
        const float e = component > 0 ? high : low;
        const float c = std::fabs(component) <= 1e-4f ? 1e-4f : component;
        return std::fabs(e / c);
    };
    a.depth = std::min({reach(a.openDir.x, lo.x, hi.x), reach(a.openDir.y, lo.y, hi.y), 25.0f});
    return a;
}

float WorldGarages::spotDistance(const std::vector<glm::vec3>& tris, const glm::mat4& model, const glm::mat4& clip,
                                 glm::vec3 doorP, glm::vec3 out, float G) {
    // The starting value stands for no back wall: G + 3 − 3.2 puts the car 0.2 m nearer the door
    // than the model's origin, subject to the 5.5 m minimum.
    float L = G + 3;
    if (tris.size() >= 3) {
        // The ray starts 1.5 m inside the door plane and 1 m above the ground, which keeps it
        // clear of geometry at the door itself. The 1.5 m is added back below, so L counts from
        // the door plane.
        const glm::vec3 origin = doorP - out * 1.5f + glm::vec3(0, 0, 1), dir = -out;
        std::optional<float> best;
        for (size_t i = 0; i + 2 < tris.size(); i += 3) {
            const std::optional<float> t = rayTriangle(origin, dir, placedPoint(model, tris[i]),
                                                       placedPoint(model, tris[i + 1]), placedPoint(model, tris[i + 2]));
            if (!t || (best && *t >= *best)) continue;
            const glm::vec3 q = placedPoint(clip, origin + dir * *t);
            // Hits outside the clip box in plan are passed over because interior geometry there is
            // not drawn. A farther hit inside the box can still become the back wall.
            if (std::fabs(q.x) <= 1 && std::fabs(q.y) <= 1) best = t;
        }
        if (best && *best < kFarHit) L = *best + 1.5f;
    }
    // Keeps 3.2 m between the spot and the back wall, never goes deeper than G unless the minimum
    // of 5.5 m demands it. With G = 8, a wall at L = 13.5 gives 8, and one at L = 8.5 gives 5.3,
    // raised to 5.5.
    return std::max(std::min(L - 3.2f, G), 5.5f);
}

std::vector<Wall> WorldGarages::walls(const std::vector<glm::vec3>& tris, const glm::mat4& model, const glm::mat4& clip,
                                      float ground) {
    std::vector<Wall> found;
    std::set<std::tuple<int32_t, int32_t, int32_t, int32_t>> seen;
    for (size_t i = 0; i + 2 < tris.size(); i += 3) {
        const glm::vec3 p0 = placedPoint(model, tris[i]), p1 = placedPoint(model, tris[i + 1]),
                        p2 = placedPoint(model, tris[i + 2]);
        const glm::vec3 n = glm::cross(p1 - p0, p2 - p0);
        const float length = glm::length(n);
        // Drops degenerate triangles, NaN included, and faces leaning more than about 20° from the
        // vertical, such as floors and ramps. The length test comes first because the second
        // divides by it.
        if (!(length >= 1e-5f) || std::fabs(n.z) / length > 0.35f) continue;

        const float zMin = std::min({p0.z, p1.z, p2.z}), zMax = std::max({p0.z, p1.z, p2.z});
        // Keeps faces that reach into the band from 0.3 to 1.6 m above the ground and stand at
        // least 0.25 m tall, so low kerbs and high beams do not stop the car.
        if (zMax < ground + 0.3f || zMin > ground + 1.6f || zMax - zMin < 0.25f) continue;

        const float e01 = planarLength(p0, p1), e12 = planarLength(p1, p2), e02 = planarLength(p0, p2);
        // A near-vertical triangle is almost a line in plan, and its longest plan edge spans it
        // from end to end. That edge becomes the wall's segment, with the height range taken from
        // all three corners.
        glm::vec3 a = p0, b = p1;
        float edge = e01;
        if (e02 > e01 && e02 > e12) {
            b = p2;
            edge = e02;
        } else if (e12 > e01) {
            a = p1;
            b = p2;
            edge = e12;
        }
        if (edge < 0.3f) continue;

        // Only the segment's midpoint is tested, so a wall crossing the clip box's edge is kept
        // whole or dropped whole.
        const glm::vec3 mid = placedPoint(clip, {(glm::vec2(a) + glm::vec2(b)) / 2.0f, ground + 1});
        if (!(std::fabs(mid.x) <= 1 && std::fabs(mid.y) <= 1)) continue;
        // Segments whose ends fall in the same grid cells in the same order count as one wall, and
        // the first one found keeps its own heights.
        if (!seen.insert({gridKey(a.x), gridKey(a.y), gridKey(b.x), gridKey(b.y)}).second) continue;
        found.push_back({glm::vec2(a), glm::vec2(b), zMin, zMax});
    }
    return found;
}

std::vector<Wall> WorldGarages::facade(const Placed& p) {
    const glm::vec2 door(p.doorP), left(p.left);
    const float zMin = p.ground - 1, zMax = p.ground + p.height;
    // Leaves the doorway open with 0.25 m to spare on each side and runs 1.5 m past the room's
    // sides. A 6 m door in a 10 m room gives walls from 3.25 to 6.5 m off the axis.
    const float nearDoor = p.doorW / 2 + 0.25f, farOut = p.width / 2 + 1.5f;
    return {{door + left * nearDoor, door + left * farOut, zMin, zMax},
            {door - left * nearDoor, door - left * farOut, zMin, zMax}};
}

std::shared_ptr<WorldGarages::Placed> WorldGarages::doorFrame(const GarageInfo& info, const GarageMod& mod,
                                                              const std::optional<GarageSceneInfo::Volume>& scene) {
    // The reader leaves such garages out; one made by hand must not index past its numbers.
    if (info.door.size() < 2 || (info.door.size() < 3 && info.zone.size() < 3) || (info.doorSize && info.doorSize->size() < 2))
        return nullptr;
    auto p = std::make_shared<Placed>();
    p->info = info;
    p->mod = mod;
    p->kind = kindOf(info.zoneType);
    p->interior = mod.interior ? *mod.interior : defaultInterior(p->kind);

    // A missing, zero or non-finite direction leaves the door facing +x. Normalising matters
    // because the depth, boxes and spot all use `out` as a length of one metre.
    glm::vec2 out(1, 0);
    if (info.out.size() >= 2) {
        const glm::vec2 raw(info.out[0], info.out[1]);
        const float length = glm::length(raw);
        if (length > 0 && std::isfinite(length)) out = raw / length;
    }
    p->out = {out, 0};
    p->yawOut = std::atan2(out.y, out.x);
    // `out` turned a quarter anticlockwise seen from above: (1, 0) gives (0, 1).
    p->left = {-out.y, out.x, 0};

    p->ground = info.door.size() >= 3 ? info.door[2] : info.zone[2];
    p->doorP = {info.door[0], info.door[1], p->ground};
    if (info.doorSize) {
        p->doorW = (*info.doorSize)[0];
        p->doorH = (*info.doorSize)[1];
    }
    // A scene volume that sceneRoom rejects falls back to the building's size, and sceneCentre
    // then stays empty, which makes placeBoxes choose the other set of boxes.
    std::optional<Room> sized;
    if (scene) sized = sceneRoom(*scene);
    const Room room = sized ? *sized : roomSize(info, out);
    p->depth = room.depth;
    p->width = room.width;
    p->height = room.height;
    p->sceneCentre = room.sceneCentre;
    placeBoxes(*p);
    return p;
}

std::shared_ptr<WorldGarages::Placed> WorldGarages::place(const GarageInfo& info) {
    const std::string key = info.key();
    const auto found = mods.find(key);
    const std::shared_ptr<Placed> p =
        doorFrame(info, found != mods.end() ? found->second : GarageMod{}, sceneVolume ? sceneVolume(key) : std::nullopt);
    // Both failures return before displayGround is replaced, so a garage that cannot be built
    // leaves the member state alone.
    if (!p || !library.worldMesh(p->interior)) return nullptr;
    const glm::vec2 out(p->out);

    const std::vector<glm::vec3> tris = library.triangles(p->interior);
    const Analysis a = analyze(tris);
    const float d = p->depth, g = p->ground;
    // G is how far behind the door the model's origin goes. It is held to the model's own reach
    // towards its open side, so the model still meets the door plane, and to 3 m short of the
    // room's back. With d = 16 and a reach of 25 it is 8; with d = 8 it is 5.
    const float G = std::min({std::max(d / 2, 7.0f), a.depth, d - 3});
    // Turns the model's open direction onto `out`, so its open side faces the door, and shifts it
    // vertically so its floor lies at street level. The spot and the walls below depend on this
    // matrix.
    p->interiorModel = glm::translate(glm::mat4(1.0f), {glm::vec2(p->doorP) - out * G, g - a.floorZ}) *
                       yawAboutZ(p->yawOut - std::atan2(a.openDir.y, a.openDir.x));
    const float S = spotDistance(tris, p->interiorModel, p->clip, p->doorP, p->out, G);
    p->spot = p->doorP - p->out * S;

    // Without a device and textures the garage is still placed, with its walls and spot but no
    // roller door.
    if (host.device && host.textures) {
        std::optional<std::filesystem::path> texture;
        if (info.doorTexture && host.data) texture = host.data->root / "textures" / (*info.doorTexture + ".png");
        p->door = RollerDoor::build(*host.device, *host.textures, texture, p->doorW, p->doorH);
    }

    p->walls = walls(tris, p->interiorModel, p->clip, g);
    const std::vector<Wall> front = facade(*p);
    // The front is added after the interior walls and is not filtered by the clip box, since it
    // lies at the door plane outside that box.
    p->walls.insert(p->walls.end(), front.begin(), front.end());

    displayGround = std::make_shared<FlatGround>(g);
    p->displayFloor = displayGround;
    if (p->mod.display && host.device && host.data && host.textures) {
        Car::Input parked;
        parked.handBrake = true;
        for (const GarageMod::Display& entry : *p->mod.display) {
            std::shared_ptr<Car> car = Car::create(*host.device, *host.data, *host.textures, entry.car,
                                                   GarageMods::color(entry.paint), CarConfig{}, std::nullopt);
            if (!car) continue;
            // The offset is measured from the parking spot: the first number towards the door, the
            // second to the left, each 0 when absent. The yaw is in degrees on top of the door's
            // own.
            const float o0 = entry.offset.size() > 0 ? entry.offset[0] : 0, o1 = entry.offset.size() > 1 ? entry.offset[1] : 0;
            const float yaw = p->yawOut + (entry.yaw ? *entry.yaw * kPlacePi / 180 : 0);
            // The car starts 0.5 m above the floor and falls onto its wheels during the steps
            // below, with the handbrake held so it does not roll away.
            car->place(p->spot + p->out * o0 + p->left * o1 + glm::vec3(0, 0, 0.5f), yaw, *displayGround, 2);
            for (int i = 0; i < kDisplaySettleSteps; ++i) car->update(kDisplaySettleStep, parked, *displayGround);
            p->display.push_back(std::move(car));
        }
    }

    if (log)
        log(placeLine("garaje %s (%s): interior %s · %s · fondo %.1f m, ancho %.1f, alto %.1f · plaza a %.1f m · %d muros"
                      " · suelo %.2f, abierto (%.2f, %.2f) a %.1f m",
                      key.c_str(), info.source.c_str(), p->interior.c_str(),
                      info.building ? info.building->name.c_str() : "sin edificio", double(p->depth), double(p->width),
                      double(p->height), double(S), int(p->walls.size()), double(a.floorZ), double(a.openDir.x),
                      double(a.openDir.y), double(a.depth)));
    return p;
}

}  // namespace sorvanne

// What a placed garage changes in the world: the cut-out boxes, its walls in the collision world,
// the filter that lets the car through the city's walls inside the room and the doorway, and the
// flat floor there.
#include "garage/WorldGarages.h"

#include "garage/GarageCutout.h"
#include "garage/RollerDoor.h"

#include <algorithm>
#include <cmath>
#include <glm/matrix.hpp>
#include <utility>

namespace sorvanne {

// Clips the segment's parameter range 0 to 1 against one pair of sides after the other; a range
// that stays non-empty is a hit. From (−3, 0) to (3, 0) the x sides leave 1/3 to 2/3 and y does
// not narrow it. Touching an edge counts.
bool WorldGarages::segmentHitsUnitSquare(glm::vec2 a, glm::vec2 b) {
    const glm::vec2 d = b - a;
    float t0 = 0, t1 = 1;
    for (int axis = 0; axis < 2; ++axis) {
        // A segment parallel to this pair of sides would divide by zero: it either lies between
        // them and is left unclipped, or misses.
        if (std::fabs(d[axis]) < 1e-6f) {
            if (std::fabs(a[axis]) > 1) return false;
            continue;
        }
        float lo = (-1 - a[axis]) / d[axis], hi = (1 - a[axis]) / d[axis];
        if (lo > hi) std::swap(lo, hi);
        t0 = std::max(t0, lo);
        t1 = std::min(t1, hi);
        if (t0 > t1) return false;
    }
    return t0 <= t1;
}

void WorldGarages::setCutout(bool on) {
    if (!host.cutout) return;
    Cutout& u = host.cutout->uniforms;
    if (!current) {
        u.on = glm::vec4(0);
        return;
    }
    // The cut-out takes world-to-unit-cube matrices, hence the inverses of the stored boxes.
    u.a = glm::inverse(current->corridor);
    u.b = glm::inverse(current->inner);
    u.on = glm::vec4(on ? 1.0f : 0.0f, 0, 0, 0);
    u.c = glm::mat4(1.0f);
    // Must follow the uniforms, because updateWalls asks the cut-out whether it is on.
    updateWalls();
}

// Builds the list afresh and replaces the old one, so with the cut-out off an empty list removes
// the garage's walls.
void WorldGarages::updateWalls() {
    if (!host.collision) return;
    std::vector<Wall> list;
    if (current && host.cutout && host.cutout->on()) {
        const Placed& p = *current;
        list = p.walls;
        // Until it is 90% open the door counts as a wall, 0.2 m wider than the doorway on each
        // side. For a 6 m door it ends at 3.2 m, close to where the front's walls begin at 3.25 m.
        if (p.door && p.door->open < 0.9f) {
            const glm::vec2 door(p.doorP), side = glm::vec2(p.left) * (p.doorW / 2 + 0.2f);
            list.push_back({door + side, door - side, p.ground - 1, p.ground + p.doorH});
        }
    }
    host.collision->garageWalls = std::move(list);
}

bool WorldGarages::ignoreWall(glm::vec2 a, glm::vec2 b, float zMin, float zMax) const {
    if (!current || !host.cutout || !host.cutout->on()) return false;
    // Tests at 1 m above the ground, moved into the wall's own height range: with ground 10, a
    // wall from 8 to 20 is tested at 11 and one from 12 to 20 at 12.
    const float z = std::max(zMin, std::min(current->ground + 1, zMax));
    if (host.cutout->contains({(a + b) / 2.0f, z})) return true;
    // A long city wall can cross the doorway with its midpoint far outside, so the whole segment
    // is also tested in plan.
    const glm::mat4 toDoorway = glm::inverse(current->corridor);
    const glm::vec4 qa = toDoorway * glm::vec4(a, z, 1), qb = toDoorway * glm::vec4(b, z, 1);
    return segmentHitsUnitSquare(glm::vec2(qa), glm::vec2(qb));
}

std::optional<GroundHit> WorldGarages::floor(float x, float y, float z) const {
    if (!current || !host.cutout || !host.cutout->on()) return std::nullopt;
    const float g = current->ground;
    // Leaves roads and roofs 3 m or more above or below alone, and rejects a NaN height.
    if (!(std::fabs(z - g) < 3)) return std::nullopt;
    const glm::vec4 p(x, y, g + 0.5f, 1);
    const glm::vec4 room = glm::inverse(current->inner) * p;
    const glm::vec4 doorway = glm::inverse(current->corridor) * p;
    // The room is widened by 15% so the floor runs on under its walls: a half depth of 7.4 m
    // becomes about 8.5 m.
    const bool inside = (std::fabs(room.x) < 1.15f && std::fabs(room.y) < 1.15f) ||
                        (std::fabs(doorway.x) < 1 && std::fabs(doorway.y) < 1);
    if (!inside) return std::nullopt;
    return GroundHit{g, {0, 0, 1}};
}

void WorldGarages::hook(const std::shared_ptr<WorldGarages>& world, CollisionWorld& collision) {
    const std::weak_ptr<WorldGarages> weak = world;
    collision.ignoreWall = [weak](glm::vec2 a, glm::vec2 b, float zMin, float zMax) {
        const std::shared_ptr<WorldGarages> garages = weak.lock();
        return garages && garages->ignoreWall(a, b, zMin, zMax);
    };
    collision.groundOverride = [weak](float x, float y, float z) -> std::optional<GroundHit> {
        const std::shared_ptr<WorldGarages> garages = weak.lock();
        return garages ? garages->floor(x, y, z) : std::nullopt;
    };
}

}  // namespace sorvanne

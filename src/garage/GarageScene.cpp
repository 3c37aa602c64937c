#include "garage/GarageScene.h"

#include <cmath>
#include <glm/geometric.hpp>

namespace sorvanne {
namespace {

// Queries further than this above or below the door get no scene floor.
constexpr float kDoorBand = 4;
// A floor this far above the query is a ceiling or an upper deck, not the ground under the car.
constexpr float kStepUp = 1.2f;
// Points on an edge count as inside.
constexpr float kEdge = 0.0001f;

}  // namespace

glm::mat4 GarageScene::modelOf(const GarageSceneInfo::Frame& frame) {
    const float z = frame.door.size() >= 3 ? frame.door[2] : 0.0f;
    const float c = std::cos(frame.yaw), s = std::sin(frame.yaw);
    glm::mat4 m(1.0f);
    m[0] = {c, s, 0, 0};
    m[1] = {-s, c, 0, 0};
    m[3] = {frame.door.size() >= 1 ? frame.door[0] : 0.0f, frame.door.size() >= 2 ? frame.door[1] : 0.0f, z, 1};
    return m;
}

float GarageScene::doorZ() const { return info.frame.door.size() >= 3 ? info.frame.door[2] : 0.0f; }

std::optional<GroundHit> GarageScene::apronGround(float x, float y, float z) const {
    if (!(std::fabs(z - doorZ()) < kDoorBand) || tris.size() < 9) return std::nullopt;
    std::optional<GroundHit> best;
    for (size_t i = 0; i + 9 <= tris.size(); i += 9) {
        const float* t = &tris[i];
        const glm::vec3 p0(t[0], t[1], t[2]), p1(t[3], t[4], t[5]), p2(t[6], t[7], t[8]);
        const glm::vec3 e1 = p1 - p0, e2 = p2 - p0;
        const float det = e1.x * e2.y - e1.y * e2.x;
        if (std::fabs(det) < 1e-9f) continue;
        const float px = x - p0.x, py = y - p0.y;
        const float u = (px * e2.y - py * e2.x) / det, v = (py * e1.x - px * e1.y) / det;
        if (!(u >= -kEdge && v >= -kEdge && u + v <= 1 + kEdge)) continue;
        const float h = p0.z + e1.z * u + e2.z * v;
        if (h > z + kStepUp || (best && !(h > best->z))) continue;
        glm::vec3 n = glm::normalize(glm::cross(e1, e2));
        if (n.z < 0) n = -n;
        best = GroundHit{h, n};
    }
    return best;
}

}  // namespace sorvanne

#include "garage/WorldGaragePhases.h"

#include "core/MathUtil.h"

#include <algorithm>
#include <cmath>
#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>

namespace sorvanne::WorldGaragePhases {
namespace {

constexpr float kDegrees = kPi / 180.0f;

// Closer than this to the sight line, a showroom car hides the car.
constexpr float kCarClearance = 2.4f;

float cross2(glm::vec2 a, glm::vec2 b) { return a.x * b.y - a.y * b.x; }

bool segmentsCross(glm::vec2 p, glm::vec2 p2, glm::vec2 q, glm::vec2 q2) {
    const glm::vec2 r = p2 - p, s = q2 - q;
    const float d = cross2(r, s);
    if (d == 0) return false;
    const float t = cross2(q - p, s) / d, u = cross2(q - p, r) / d;
    return t >= 0 && t <= 1 && u >= 0 && u <= 1;
}

}  // namespace

float cameraHeading(bool carLot) { return carLot ? 1068.1415f / 180.0f : 958.0908f / 180.0f; }

Approach measure(const GarageLines& g, glm::vec3 position, glm::vec3 velocity, float speed) {
    const glm::vec3 fromDoor = position - g.doorP;
    Approach a;
    a.along = glm::dot(g.out, fromDoor);
    a.lateral = std::abs(glm::dot(g.left, fromDoor));
    a.kmh = std::abs(speed) * 3.6f;
    a.zoneDist = glm::length(glm::vec2(position) - g.zone);
    a.toward = glm::dot(-g.out, velocity);
    a.spotDist = glm::length(glm::vec2(position) - glm::vec2(g.spot));
    return a;
}

Closed closed(const Approach& a, float radius, float doorW, bool armed) {
    Closed c;
    c.near = a.zoneDist < radius + 8 || (a.along > 0 && a.along < 14 && a.lateral < doorW);
    c.armed = armed || (!c.near && (a.zoneDist > radius + 14 || a.along > 18));
    c.approaching = a.toward > 1 || a.along < 6 || a.zoneDist < radius + 2;
    c.open = c.near && c.approaching && c.armed && a.kmh < 45;
    return c;
}

Move opening(const Approach& a) {
    if (a.along < -3) return Move::inside;
    if (a.along > 30 || a.lateral > 30) return Move::leaving;
    return Move::stay;
}

Inside inside(const Approach& a, float parkedTime, float dt) {
    Inside in;
    if (a.spotDist < 4 && a.kmh < 2) {
        in.parkedTime = parkedTime + dt;
        in.park = in.parkedTime > 0.5f;
    }
    in.leaving = !in.park && a.along > 3;
    return in;
}

Leaving leaving(const Approach& a, std::optional<float> doorOpen) {
    Leaving l;
    l.closeDoor = doorOpen && a.along > 4 && *doorOpen >= 1;
    l.closed = a.along > 2 && (!doorOpen || *doorOpen <= 0.001f);
    l.back = a.along < -3;
    return l;
}

float doorStep(float dt, float camDt) { return dt > 0 ? dt : camDt; }

CamFix clearView(const CamFix& current, const std::function<bool(const CamFix&)>& blocked) {
    if (!blocked(current)) return current;
    for (const float k : {1.0f, 0.85f, 0.7f, 0.55f})
        for (int i = 0; i < 10; ++i)
            for (const float sign : {1.0f, -1.0f}) {
                if (i == 0 && sign < 0) continue;
                const CamFix candidate{sign * 20.0f * float(i), k};
                if (!blocked(candidate)) return candidate;
            }
    return {0, 0.45f};
}

bool sightBlocked(glm::vec3 target3, glm::vec3 eye3, const std::vector<glm::vec3>& cars, const std::vector<Wall>& walls) {
    const glm::vec2 target(target3), eye(eye3), line = eye - target;
    const float length2 = glm::dot(line, line);
    for (const glm::vec3& car3 : cars) {
        const glm::vec2 car(car3);
        // The nearest point of the segment: a car just past the eye hides the view as well.
        const float t = length2 > 0 ? std::clamp(glm::dot(line, car - target) / length2, 0.0f, 1.0f) : 0.0f;
        if (glm::length(car - (target + line * t)) < kCarClearance) return true;
    }
    for (const Wall& wall : walls)
        if (segmentsCross(target, eye, wall.a, wall.b)) return true;
    return false;
}

glm::mat4 cameraFrame(glm::vec3 carPosition, float carYaw, float theta) {
    return glm::rotate(glm::translate(glm::mat4(1.0f), carPosition), carYaw - theta, glm::vec3(0, 0, 1));
}

glm::vec3 orbitEye(const FECameraAngle& angle, const glm::mat4& frame, const CamFix& fix) {
    const float v = angle.orbitV * kDegrees, h = (angle.orbitH + fix.dh) * kDegrees;
    const float r = fix.k * angle.radius;
    const glm::vec3 local = -r * glm::vec3(std::sin(v) * std::sin(h), std::sin(v) * std::cos(h), std::cos(v));
    return glm::vec3(frame * glm::vec4(local, 1));
}

FECameraAngle angleFromChase(glm::vec3 chasePos, glm::vec3 chaseTarget, glm::vec3 carPosition, float carYaw,
                             float theta) {
    const glm::mat3 back = glm::transpose(glm::mat3(cameraFrame(glm::vec3(0), carYaw, theta)));
    const glm::vec3 rel = back * (chasePos - carPosition);
    const float r = std::max(glm::length(rel), 0.5f);
    FECameraAngle a;
    a.orbitV = std::acos(std::clamp(-rel.z / r, -1.0f, 1.0f)) / kDegrees;
    a.orbitH = std::atan2(-rel.x, -rel.y) / kDegrees;
    a.radius = r;
    a.roll = 0;
    a.fov = 70;
    a.lookAt = back * (chaseTarget - carPosition);
    a.animSpeed = 1;
    a.damping = 8;
    a.periods = 1;
    return a;
}

}  // namespace sorvanne::WorldGaragePhases

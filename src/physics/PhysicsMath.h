#pragma once

// Constants, unit conversions and frame helpers shared by the vehicle dynamics. All of it is single
// precision with the exact constants the tuning data was made for.

#include "core/MathUtil.h"

#include <algorithm>
#include <cmath>
#include <glm/common.hpp>
#include <glm/geometric.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>

namespace sorvanne {

inline constexpr float kTwoPi = 6.283185f;
inline constexpr float kPhysicsStep = 0.016666668f;  // 1/60 s

inline constexpr float kLbFtToNm = 1.3558f;
inline constexpr float kMphToMs = 0.44703f;
inline constexpr float kMsToMph = 2.23699f;
inline constexpr float kInchToM = 0.0254f;
inline constexpr float kLbfPerInToNPerM = 175.1268f;
// rad/s → rpm multiplies by the first, rpm → rad/s divides by the second; they differ in the last digit.
inline constexpr float kRadSToRpm = 9.549296f;
inline constexpr float kRpmPerRadS = 9.549295f;

// min(max(x, lo), hi): never undefined, also when the data gives lo > hi.
inline float clampf(float x, float lo, float hi) { return std::min(std::max(x, lo), hi); }

// x / by for a mass or an inertia; one of zero or below (or too small to divide by) leaves x as it is,
// so the body stays finite whatever the data gives.
inline float perMass(float x, float by) { return by > 1e-6f ? x / by : x; }

// The physics frame is Y up; the world is Z up.
inline glm::vec3 worldToPhysics(const glm::vec3& w) { return {-w.y, w.z, w.x}; }
inline glm::vec3 physicsToWorld(const glm::vec3& p) { return {p.z, -p.x, p.y}; }

// A world yaw (radians, counter-clockwise from above) as a physics orientation; nose along +Z at 0.
inline glm::quat yawOrientation(float yaw) { return glm::quat(std::cos(-yaw / 2), 0.0f, std::sin(-yaw / 2), 0.0f); }

// q·v·q* as a full quaternion product, so a quaternion that is not quite unit acts as written.
inline glm::vec3 rotate(const glm::quat& q, const glm::vec3& v) {
    const glm::quat r = q * glm::quat(0.0f, v.x, v.y, v.z) * glm::conjugate(q);
    return {r.x, r.y, r.z};
}

// The conjugate divided by the squared length.
inline glm::quat inverse(const glm::quat& q) { return glm::conjugate(q) / glm::dot(q, q); }

// A vector expressed in the axes of the frame q rotates into.
inline glm::vec3 inverseRotate(const glm::quat& q, const glm::vec3& v) { return rotate(inverse(q), v); }

namespace PM {

// The normalised cross product; a (near) zero result is returned unchanged.
inline glm::vec3 unitCross(const glm::vec3& a, const glm::vec3& b) {
    const glm::vec3 c = glm::cross(a, b);
    const float len = glm::length(c);
    return len > 1e-9f ? c / len : c;
}

}  // namespace PM

}  // namespace sorvanne

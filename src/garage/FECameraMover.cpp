/*
 * Moves the front-end camera between poses and turns the pose it stands at into view and
 * projection matrices. glide and snap set the start, the goal and the length; update then advances
 * the time and rewrites current by passing the eased progress to FECameraAngle::lerp. matrices
 * takes current, or the orbit given in the environment, and hands it to orbitMatrices. current is
 * overwritten by each update, so a lasting change of pose has to go through glide or snap.
 */
#include "garage/FECameraMover.h"

#include "core/MathUtil.h"
#include "platform/Paths.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <glm/geometric.hpp>
#include <vector>

namespace sorvanne {
namespace {

constexpr float kOrbitDegrees = kPi / 180.0f;

// Below this a direction has no length to normalise: the camera looks along its own axis.
constexpr float kOrbitTiny = 1e-6f;

// std::from_chars skips no leading blanks, and orbitOverride requires it to consume the whole
// piece, so blanks at either end would make a number count as none.
std::string_view trimmedPiece(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

}  // namespace

FECameraMover::FECameraMover(const FECameraAngle& angle) : current(angle), start_(angle), goal_(angle) {}

void FECameraMover::glide(const FECameraAngle& to) {
    // Starting from the pose drawn now, not from the old goal, keeps a glide begun in the middle
    // of another from jumping.
    start_ = current;
    goal_ = to;
    t_ = 0;
    total_ = std::max(to.animSpeed, 0.05f);
}

void FECameraMover::snap(const FECameraAngle& to) {
    current = start_ = goal_ = to;
    t_ = 0;
    total_ = 0;
}

void FECameraMover::update(float dt) {
    // Negated so that a NaN length also lands here and goes straight to the goal instead of into
    // the division below.
    if (!(total_ > 0)) {
        current = goal_;
        return;
    }
    t_ = std::min(t_ + (dt > 0 ? dt : 0.0f), total_);
    const float s = t_ / total_;
    current = FECameraAngle::lerp(start_, goal_, ease(s, goal_.damping, goal_.periods));
}

// With damping 8 and periods 1, s = 0.5 gives 1 - 0.0183 * 0.707, about 0.987. At s = 1 an even
// periods would leave the cosine at 1 or -1 and miss the goal slightly, hence the early return of
// exactly 1.
float FECameraMover::ease(float s, float damping, int64_t periods) {
    if (s >= 1) return 1;
    const float k = 1 - std::exp(-damping * s) * std::cos(s * float(periods) * kPi * 0.5f);
    // Written so that a NaN from extreme data stands still at the start rather than poisoning the pose.
    return k > 0 ? std::min(k, 1.02f) : 0.0f;
}

std::optional<FECameraMover::Orbit> FECameraMover::orbitOverride(std::string_view value) {
    std::vector<float> numbers;
    while (true) {
        const size_t comma = value.find(',');
        const std::string_view piece = trimmedPiece(value.substr(0, comma));
        float number = 0;
        const auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), number);
        // from_chars also accepts inf and nan, which isfinite turns away. A skipped piece leaves
        // no gap, so the numbers after it move up one place.
        if (error == std::errc() && end == piece.data() + piece.size() && !piece.empty() && std::isfinite(number))
            numbers.push_back(number);
        if (comma == std::string_view::npos) break;
        value.remove_prefix(comma + 1);
    }
    if (numbers.size() < 6) return std::nullopt;
    Orbit orbit;
    orbit.orbitV = numbers[0];
    orbit.orbitH = numbers[1];
    orbit.radius = numbers[2];
    orbit.lookAt = {numbers[3], numbers[4], numbers[5]};
    orbit.fov = numbers.size() > 6 ? numbers[6] : 55.0f;
    orbit.roll = 0;
    return orbit;
}

FECameraMover::Matrices FECameraMover::orbitMatrices(const Orbit& orbit, glm::vec3 origin, float aspect, float userH) {
    const float v = orbit.orbitV * kOrbitDegrees, h = (orbit.orbitH + userH) * kOrbitDegrees, r = orbit.radius;
    Matrices m;
    // At orbitV 90 and heading 0 the eye is at (0, -r, 0) from the origin; at orbitV 180 it is r
    // straight above.
    m.eye = origin + glm::vec3(-r * std::sin(v) * std::sin(h), -r * std::sin(v) * std::cos(h), -r * std::cos(v));
    const glm::vec3 target = origin + orbit.lookAt;

    // An eye on its target, or one straight above or below it, would give NaN axes: the pose's own
    // direction and heading stand in.
    glm::vec3 forward = target - m.eye;
    forward = glm::length(forward) > kOrbitTiny
                  ? glm::normalize(forward)
                  : glm::vec3(std::sin(v) * std::sin(h), std::sin(v) * std::cos(h), std::cos(v));
    glm::vec3 right = glm::cross(forward, glm::vec3(0, 0, 1));
    right = glm::length(right) > kOrbitTiny ? glm::normalize(right) : glm::vec3(std::cos(h), -std::sin(h), 0);
    const glm::vec3 up0 = glm::cross(right, forward);
    const float roll = orbit.roll * kOrbitDegrees;
    const glm::vec3 up = std::cos(roll) * up0 + std::sin(roll) * right;
    m.view = lookAt(m.eye, m.eye + forward, up);

    // The fov is horizontal for a 4:3 picture, so 0.75 turns its half tangent into the vertical
    // one: 55 degrees gives 0.75 * 0.521 = 0.390 and f of about 2.56. A wider aspect shows more at
    // the sides and keeps the height.
    const float f = 1.0f / std::tan(std::atan(0.75f * std::tan(orbit.fov * kOrbitDegrees / 2)));
    // glm takes columns: clip w is the distance ahead and clip z is constantly 0.1, so depth is 1
    // at 0.1 m, 0.01 at 10 m and nears 0 far away. Depth tests must treat the greater value as
    // nearer.
    m.proj = glm::mat4(glm::vec4(f / aspect, 0, 0, 0), glm::vec4(0, f, 0, 0), glm::vec4(0, 0, 0, -1),
                       glm::vec4(0, 0, 0.1f, 0));
    return m;
}

FECameraMover::Matrices FECameraMover::matrices(glm::vec3 origin, float aspect, float radiusScale) const {
    std::optional<Orbit> orbit;
    // The override takes the place of the scaled radius too, but userH still turns it.
    if (const auto value = platform::environment("SORVANNE_FE_CAM")) orbit = orbitOverride(*value);
    if (!orbit)
        orbit = Orbit{current.orbitV, current.orbitH, current.radius * radiusScale, current.roll, current.fov,
                      current.lookAt};
    return orbitMatrices(*orbit, origin, aspect, userH);
}

}  // namespace sorvanne

// Lane following of AI cars: the bend and following speed limits and one step along the lane.
#include "ai/AIModel.h"
#include "ai/AIWorld.h"
#include "ai/TrafficManager.h"
#include "core/Collision.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <glm/geometric.hpp>

namespace sorvanne {

// Moves one car a frame along its lane. The speed is settled first, from the bend ahead, the
// cruise speed and the traffic in front; then the car advances and is posed on the ground, and the
// counters compare the result with the saved starting state.
void AIWorld::stepLane(AIVehicle& v, float dt, bool cops, const std::vector<float>* field, float mu, float accel) {
    const float top = std::max(v.cruise, 1.0f);
    const float desired = std::min(curveSpeed(v, mu, top), v.cruise);
    const bool chasing = v.kind == AIVehicle::Kind::cop && v.copRole == AIVehicle::CopRole::pursuit;
    const float limit = followLimit(v, desired, dt, chasing);
    const float target = v.deadEnd ? 0.0f : limit;
    // Braking is fixed at 9 m/s² and neither branch overshoots the target: at 20 m/s with a target
    // of 10 and a dt of 0.1, the speed becomes 19.1.
    v.speed = v.speed >= target ? std::max(target, v.speed - 9 * dt) : std::min(v.speed + accel * dt, target);
    v.braking = target < v.speed - 0.3f || v.speed < 0.5f;

    const glm::vec3 before = v.pos;
    const float latBefore = v.lat;
    const int segBefore = v.seg;
    v.advance(net, dt * v.speed, cops, field, rng);
    const bool followsTraffic = v.kind == AIVehicle::Kind::traffic || v.copRole == AIVehicle::CopRole::flee ||
                                v.copRole == AIVehicle::CopRole::patrol;
    // A new segment may call for another cruise speed, so it is set again on entry. Cops in other
    // roles keep the cruise they have.
    if (v.seg != segBefore && followsTraffic) traffic->setCruise(v, traffic->pattern ? &*traffic->pattern : nullptr);
    v.pose(net, collision, dt);
    v.spin += dt * v.speed / v.model->wheelRadius;

    ++stats.laneFrames;
    if (!v.groundOK) ++stats.offGroundFrames;
    if (std::abs(v.lat - latBefore) > 0.6f) ++stats.laneSnaps;
    const glm::vec3 raise(0, 0, 0.5f);
    // Moves of 10 m or more are left out of the wall test, as are nearly standing cars. Both ends
    // are raised half a metre above the car's position.
    if (v.speed > 0.5f && glm::length(v.pos - before) < 10 && collision.hitsWall(before + raise, v.pos + raise)) {
        ++stats.wallCrossings;
        if (++wallSegs[v.seg] == 1 && debug) {
            const glm::vec3 axisPoint = v.axis(net, v.dist).first;
            std::printf("  muro: seg %d flags %d lat %.1f carril %d %s pos (%.1f, %.1f, %.1f) z eje %.1f\n", v.seg,
                        net.segs[size_t(v.seg)].flags, double(v.lat), v.lane, v.forward ? "→" : "←", double(v.pos.x),
                        double(v.pos.y), double(v.pos.z), double(axisPoint.z));
        }
    }
}

// Estimates curvature as the heading change over the look-ahead distance and returns the speed at
// which the grip can hold it. A turn of 0.5 rad over 10 m with mu 1 gives the root of 9.8 / 0.05,
// or 14 m/s.
float AIWorld::curveSpeed(const AIVehicle& v, float mu, float top) const {
    const float look = std::max(1.2f * v.speed, 8.0f);
    const glm::vec3 t1 = v.axis(net, v.dist).second;
    const glm::vec3 t2 = v.axis(net, std::min(v.dist + look, net.segs[size_t(v.seg)].length)).second;
    const float lengths = std::max(std::hypot(t1.x, t1.y) * std::hypot(t2.x, t2.y), 1e-4f);
    // Rounding can push the cosine just past 1, where acos would return NaN, hence the clamp.
    const float angle = std::acos(std::clamp((t1.x * t2.x + t1.y * t2.y) / lengths, -1.0f, 1.0f));
    const float grip = mu * 9.8f;
    // The floor of grip over top squared makes a straight road give exactly top, and avoids a
    // division by zero.
    return std::sqrt(grip / std::max(grip / (top * top), angle / look));
}

float AIWorld::followLimit(const AIVehicle& v, float desired, float dt, bool chasing) const {
    const glm::vec3 f(std::cos(v.yaw), std::sin(v.yaw), 0.0f), r(std::sin(v.yaw), -std::cos(v.yaw), 0.0f);
    const float own = std::max(v.model->halfLength, v.model->halfWidth);
    // At rest a car of half length 2.5 looks 12.5 m ahead; at 20 m/s the last term wins and gives
    // 60 m.
    const float range = std::max(own + v.speed * dt + 10 + 20 * std::clamp(v.speed / 25, 0.0f, 1.0f), 3 * v.speed);
    const float stop = 3 + 47 * std::clamp(v.speed / 80, 0.0f, 1.0f);
    float result = desired;
    const auto consider = [&](glm::vec3 pos, glm::vec3 vel, float halfLength, float halfWidth) {
        const glm::vec3 d = pos - v.pos;
        if (std::abs(d.z) > 3) return;
        const float ahead = glm::dot(d, f);
        if (!(ahead > 0 && ahead < range + halfLength)) return;
        if (!(std::abs(glm::dot(d, r)) < halfWidth + v.model->halfWidth + 0.5f)) return;
        const float gap = std::max(0.0f, ahead - v.model->halfLength - halfLength);
        // At 20 m/s stop is 14.75 m, so a car ahead doing 10 m/s at half that gap limits this one
        // to 5 m/s. One coming the other way counts as speed zero.
        if (gap < stop)
            result = std::min(result, std::clamp(std::max(0.0f, glm::dot(vel, f)) * gap / stop, 0.0f, desired));
    };
    for (const std::shared_ptr<AIVehicle>& other : vehicles) {
        if (other.get() == &v) continue;
        const bool standing = other->mode == AIVehicle::Mode::parked || other->crashed;
        const glm::vec3 vel = standing ? glm::vec3(0.0f)
                                       : glm::vec3(std::cos(other->yaw), std::sin(other->yaw), 0.0f) * other->speed;
        consider(other->pos, vel, other->model->halfLength, other->model->halfWidth);
    }
    // A pursuing cop is not held back by the player it chases, but other humans and AI cars still
    // limit it.
    if (player.exists && !chasing) consider(player.pos, player.vel(), player.halfLength, player.halfWidth);
    for (const AIPlayer& human : others)
        if (human.exists) consider(human.pos, human.vel(), human.halfLength, human.halfWidth);
    return result;
}

}  // namespace sorvanne

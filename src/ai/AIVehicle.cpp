/*
 * Moves one AI car in three ways: along the road graph, straight toward a target point, or as a
 * body sliding freely after a hit. On the graph, advance settles the segment, direction, distance
 * and lane ends, and pose then turns them into position, heading and steering. driveFree and
 * applyKnock change pos and yaw directly and leave the graph state alone. beginDynamic starts a
 * slide, and stepDynamic, which applyKnock also reaches, carries it on until it ends itself.
 */
#include "ai/AIVehicle.h"

#include "ai/AIModel.h"
#include "ai/RoadNet.h"
#include "core/Collision.h"
#include "core/SplitMix.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <glm/geometric.hpp>

namespace sorvanne {
namespace {

// a moved toward 0 by at most step, never past it.
float easeToZero(float a, float step) { return a > 0 ? std::max(a - step, 0.0f) : std::min(a + step, 0.0f); }

float perpDot(glm::vec2 a, glm::vec2 b) { return a.x * b.y - a.y * b.x; }

// Shifts by one turn per pass until the angle is within half a turn of zero, so 4.0 becomes about
// -2.283 and yaw differences take the short way round.
float wrapAngle(float a) {
    while (a > 3.1415925f) a -= 6.283185f;
    while (a < -3.1415925f) a += 6.283185f;
    return a;
}

}  // namespace

const char* AIVehicle::name(Mode mode) {
    return mode == Mode::lane ? "lane" : mode == Mode::free ? "free" : "parked";
}

const char* AIVehicle::name(CopRole role) {
    switch (role) {
    case CopRole::patrol: return "patrol";
    case CopRole::pursuit: return "pursuit";
    case CopRole::roadblock: return "roadblock";
    case CopRole::flee: return "flee";
    }
    return "";
}

AIVehicle::AIVehicle(int64_t id, Kind kind, std::shared_ptr<const AIModel> model, std::string typeName)
    : id(id), kind(kind), model(std::move(model)), typeName(std::move(typeName)) {}

void AIVehicle::advance(RoadNet& net, float step, bool cops, const std::vector<float>* field, SplitMix& rng) {
    dist += step;
    // What exceeds the segment's length is carried into the next one: at 8 m on a 10 m segment, a
    // 5 m step ends 3 m into its successor. The pass limit bounds the work on a chain of very
    // short segments.
    for (int ends = 0; ends < 8 && dist >= net.segs[size_t(seg)].length; ++ends) {
        const RoadNet::Seg& here = net.segs[size_t(seg)];
        const int node = forward ? here.n1 : here.n0;
        std::optional<int> next = net.next(seg, node, cops, field, rng);
        if (!next && kind == Kind::cop) {
            // Police go wherever the node leads, even where traffic may not.
            float best = 0;
            for (const int s : net.nodeSegs[size_t(node)]) {
                if (s == seg || !net.isSeg(s)) continue;
                const RoadNet::Seg& c = net.segs[size_t(s)];
                // With a field, the smallest sum of segment length and field value at the far node
                // wins; without one, the lowest segment index does, so the choice is repeatable.
                const float cost = field ? c.length + (*field)[size_t(c.n0 == node ? c.n1 : c.n0)] : float(s);
                if (!next || cost < best) next = s, best = cost;
            }
        }
        if (next) {
            const float length = here.length;
            seg = *next;
            forward = net.segs[size_t(seg)].n0 == node;
            dist -= length;
            updateLaneEnds(net);
            continue;
        }
        if (!(here.flags & RoadNet::oneWay)) {
            forward = !forward;
            dist -= here.length;
            updateLaneEnds(net);
            // lat counts to the right of travel, so its meaning changed with the direction; taking
            // latStart puts the car on its new lane at once instead of letting pose slide it
            // there.
            lat = latStart;
            continue;
        }
        deadEnd = true;
        dist = here.length;
        speed = 0;
        break;
    }
}

void AIVehicle::updateLaneEnds(const RoadNet& net) {
    std::vector<float> entry = net.laneOffsets(seg, forward, forward ? 0 : 1, trafficLaneTypes);
    std::vector<float> exit = net.laneOffsets(seg, forward, forward ? 1 : 0, trafficLaneTypes);
    if (entry.empty()) entry = exit.empty() ? std::vector<float>{2.0f} : exit;
    if (exit.empty()) exit = entry;
    const int entryCount = int(entry.size()), exitCount = int(exit.size());
    // The lane is held to the wider end, then each end limits it again: lane 2 on a road narrowing
    // from three lanes to two runs from entry[2] to exit[1].
    lane = std::max(0, std::min(lane, std::max(entryCount, exitCount) - 1));
    latStart = entry[size_t(std::min(entryCount - 1, lane))];
    latEnd = exit[size_t(std::min(exitCount - 1, lane))];
}

std::pair<glm::vec3, glm::vec3> AIVehicle::axis(const RoadNet& net, float d) const {
    const float length = net.segs[size_t(seg)].length;
    const float t = net.t(seg, forward ? d : length - d);
    const glm::vec3 tangent = net.tangent(seg, t);
    return {net.point(seg, t), forward ? tangent : -tangent};
}

void AIVehicle::pose(const RoadNet& net, CollisionWorld& collision, float dt) {
    const float length = net.segs[size_t(seg)].length;
    const float f = std::clamp(dist / length, 0.0f, 1.0f);
    const float aim = latStart + (latEnd - latStart) * f;
    const float oldLat = lat;
    const float reach = dt > 0 ? 2.5f * dt : 100.0f;
    lat += std::clamp(aim - lat, -reach, reach);

    const auto [p, t] = axis(net, dist);
    const float heading = std::atan2(t.y, t.x);
    const glm::vec3 right = glm::normalize(glm::vec3(t.y + 1e-9f, 1e-9f - t.x, 1e-9f));
    const float x = p.x + lat * right.x, y = p.y + lat * right.y;
    const float latRate = dt > 0 ? (lat - oldLat) / dt : 0.0f;
    // Sideways motion turns the nose toward it: drifting right at 2.5 m/s with speed 10 gives
    // about 0.245 rad clockwise. The floor of 2 m/s limits that angle for a nearly still car.
    // steer compares against the old yaw, so yaw is replaced after it.
    const float newYaw = heading - std::atan2(latRate, std::max(speed, 2.0f));
    if (dt > 0) steer = std::clamp(wrapAngle(newYaw - yaw) / std::max(dt, 0.001f) / 1.5f, -1.0f, 1.0f);
    yaw = newYaw;

    const std::optional<GroundHit> ground = collision.ground(x, y, p.z + 0.6f, 1.6f);
    pos = {x, y, ground ? ground->z : p.z};
    groundOK = ground.has_value();
    pitch = std::asin(std::clamp(t.z, -1.0f, 1.0f));
    roll = 0;
}

void AIVehicle::driveFree(CollisionWorld& collision, float dt, float mu) {
    const glm::vec2 toTarget(target.x - pos.x, target.y - pos.y);
    const float d = glm::length(toTarget);
    if (d > 0.5f) {
        const float error = wrapAngle(std::atan2(toTarget.y, toTarget.x) - yaw);
        // The turn rate is what grip mu allows at this speed, capped at 2.6 rad/s: with mu 1 at 20
        // m/s it is 0.49 rad/s.
        const float rate = std::min(mu * 9.8f / std::max(speed, 3.0f), 2.6f);
        yaw += std::clamp(error, -rate * dt, rate * dt);
        steer = std::clamp(error, -1.0f, 1.0f);
    }
    const glm::vec3 heading(std::cos(yaw), std::sin(yaw), 0.0f);
    const glm::vec3 candidate = pos + heading * speed * dt;
    // The test reaches half a car length past the new centre so that the nose counts. A blocked
    // car stays where it is and halves its speed on each such step.
    if (collision.hitsWall(pos, candidate + heading * model->halfLength)) {
        speed *= 0.5f;
        blockedTime += dt;
    } else {
        pos = candidate;
        blockedTime = d > 8 && speed < 1.5f ? blockedTime + dt : 0.0f;
    }
    if (const std::optional<GroundHit> ground = collision.ground(pos.x, pos.y, pos.z + 1.2f, 1.5f)) {
        pos.z = ground->z;
        pitch *= 0.9f;
        groundOK = true;
    } else {
        groundOK = false;
    }
}

void AIVehicle::applyKnock(CollisionWorld& collision, float dt) {
    if (dyn) {
        stepDynamic(collision, dt);
        return;
    }
    if (glm::dot(knock, knock) <= 0.01f && std::abs(knockSpin) <= 0.01f) return;
    const glm::vec3 candidate = pos + glm::vec3(knock * dt, 0.0f);
    if (!collision.hitsWall(pos, candidate)) pos = candidate;
    yaw += dt * knockSpin;
    // Raising to the power dt makes the decay independent of frame rate: 15% of the push is left
    // after one second.
    const float decay = std::pow(0.15f, dt);
    knock *= decay;
    knockSpin *= decay;
    if (const std::optional<GroundHit> ground = collision.ground(pos.x, pos.y, pos.z + 1.2f, 1.5f)) pos.z = ground->z;
}

glm::vec2 AIVehicle::planarVel() const {
    if (dyn) return dynVel;
    const glm::vec2 along = glm::vec2(std::cos(yaw), std::sin(yaw)) * speed;
    return mode == Mode::parked ? along + knock : along;
}

void AIVehicle::beginDynamic(glm::vec2 vel, float rate) {
    // A second hit during a slide restarts the calm period but not dynTime, so repeated hits
    // cannot extend the slide past its time limit.
    if (!dyn) dynTime = 0;
    dyn = true;
    dynVel = vel;
    yawRate = rate;
    dynCalm = 0;
    knock = glm::vec2(0.0f);
    knockSpin = 0;
}

void AIVehicle::stepDynamic(CollisionWorld& collision, float dt) {
    if (!dyn) return;
    dynTime += dt;
    const glm::vec2 ahead{std::cos(yaw), std::sin(yaw)};
    const glm::vec2 right{std::sin(yaw), -std::cos(yaw)};
    float along = glm::dot(dynVel, ahead);
    float side = glm::dot(dynVel, right);
    side = easeToZero(side, 8.829f * dt);
    const float rolling = damage.total >= 1 || immobilized > 0 ? 2.65f : kind == Kind::traffic ? 6.4f : 3.4f;
    along = easeToZero(along, rolling * dt);
    // The spin halves every half second and also loses a constant 1.2 rad/s², which brings it to
    // exactly zero.
    yawRate = easeToZero(yawRate * std::exp2(-2 * dt), 1.2f * dt);
    dynVel = along * ahead + side * right;

    glm::vec2 c = glm::vec2(pos) + dynVel * dt;
    const std::vector<Wall> walls = collision.walls(c, std::max(model->halfLength, model->halfWidth) + 1);
    const float low = pos.z + 0.3f, high = pos.z + 1.5f;
    constexpr std::array<glm::vec2, 4> signs{glm::vec2(1, 1), glm::vec2(1, -1), glm::vec2(-1, 1), glm::vec2(-1, -1)};
    for (const glm::vec2 sign : signs) {
        const glm::vec2 from = c;
        const glm::vec2 corner = from + ahead * model->halfLength * sign.x + right * model->halfWidth * sign.y;
        const glm::vec2 d = corner - from;
        for (const Wall& w : walls) {
            // Only walls that overlap the band from 0.3 to 1.5 m above the car's base can stop it,
            // so low edges and overhead spans are passed.
            if (!(w.zMax > low && w.zMin < high)) continue;
            const glm::vec2 e = w.b - w.a;
            const float denom = perpDot(d, e);
            if (std::abs(denom) < 1e-9f) continue;
            const float t = perpDot(w.a - from, e) / denom, u = perpDot(w.a - from, d) / denom;
            if (t < 0 || t > 1 || u < 0 || u > 1) continue;
            glm::vec2 n = glm::normalize(glm::vec2(-e.y, e.x));
            // The normal must face the car's centre, because a negative depth then means the
            // corner is through the wall. A depth of -0.2 pushes the centre back by 0.21 m.
            if (glm::dot(from - w.a, n) < 0) n = -n;
            const float depth = glm::dot(corner - w.a, n);
            if (depth >= 0) continue;
            c += n * (0.01f - depth);
            const float v = glm::dot(dynVel, n);
            if (v < 0) {
                // Removes the speed into the wall and returns 15% of it: v of -4 becomes 0.6 away
                // from the wall. Speed already leading away is left alone, so a corner still
                // overlapping is not bounced twice.
                dynVel -= 1.15f * v * n;
                yawRate += sign.x * sign.y * v * 0.15f;
            }
        }
    }
    pos.x = c.x;
    pos.y = c.y;
    yaw += yawRate * dt;
    speed = along;
    spin += dt * speed / model->wheelRadius;
    braking = true;
    if (const std::optional<GroundHit> ground = collision.ground(pos.x, pos.y, pos.z + 1.2f, 1.5f)) {
        pos.z = ground->z;
        groundOK = true;
    }

    bool end = dynTime > 12;
    // Both slide and spin must stay low for more than 0.4 s in a row; one faster step starts the
    // count again.
    if (glm::length(dynVel) < 0.6f && std::abs(yawRate) < 0.25f) {
        dynCalm += dt;
        end = end || dynCalm > 0.4f;
    } else {
        dynCalm = 0;
    }
    if (end) {
        dyn = false;
        dynVel = glm::vec2(0.0f);
        yawRate = 0;
        speed = 0;
    }
}

}  // namespace sorvanne

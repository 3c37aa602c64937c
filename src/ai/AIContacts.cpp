// Contacts among AI cars and with human cars when crash physics does not resolve them: a light,
// kinematic push along the axis of least overlap of the two footprints.
#include "ai/AIModel.h"
#include "ai/AIWorld.h"
#include "ai/PoliceManager.h"
#include "core/Collision.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <glm/geometric.hpp>

namespace sorvanne {
namespace {

constexpr float kSlowHit = 2.2352f;  // 5 mph

struct Footprint {
    glm::vec2 pos;
    float yaw;
    float halfLength, halfWidth;
};

struct Overlap {
    glm::vec2 axis;  // from A toward B
    float depth;
};

// Separating-axis test of two rotated rectangles, whose only candidate axes are the two sides of
// each. One axis without overlap proves them apart; otherwise the axis of least depth is the
// shortest way to separate them.
std::optional<Overlap> overlap(const Footprint& a, const Footprint& b) {
    const glm::vec2 headA(std::cos(a.yaw), std::sin(a.yaw)), sideA(-headA.y, headA.x);
    const glm::vec2 headB(std::cos(b.yaw), std::sin(b.yaw)), sideB(-headB.y, headB.x);
    const std::array<glm::vec2, 4> axes{headA, sideA, headB, sideB};
    const glm::vec2 between = b.pos - a.pos;
    std::optional<Overlap> best;
    for (const glm::vec2 l : axes) {
        const float m = glm::dot(between, l);
        // Sum of both half extents projected on the axis. Two aligned cars of half length 2.5
        // reach 5 m along their heading, so centres 4.6 m apart overlap by 0.4 m.
        const float reach = a.halfLength * std::abs(glm::dot(l, headA)) + a.halfWidth * std::abs(glm::dot(l, sideA)) +
                            b.halfLength * std::abs(glm::dot(l, headB)) + b.halfWidth * std::abs(glm::dot(l, sideB));
        const float depth = reach - std::abs(m);
        // Written as a negation so that a NaN depth also counts as no contact; footprints that
        // merely touch do too.
        if (!(depth > 0)) return std::nullopt;
        // Flipping the axis when B lies on its negative side keeps it pointing from A to B, which
        // the pushes below rely on.
        if (!best || depth < best->depth) best = Overlap{m >= 0 ? l : -l, depth};
    }
    return best;
}

Footprint footprintOf(const AIVehicle& v, float scale = 1) {
    return {glm::vec2(v.pos), v.yaw, v.model->halfLength * scale, v.model->halfWidth * scale};
}

Footprint footprintOf(const AIPlayer& p) { return {glm::vec2(p.pos), p.yaw, p.halfLength, p.halfWidth}; }

// Whether two cars are close enough, in plan and in height, to be tested at all.
bool near(glm::vec3 a, glm::vec3 b, float reach) {
    const glm::vec3 d = b - a;
    return glm::dot(d, d) <= reach * reach && std::abs(d.z) <= 2.5f;
}

}  // namespace

// Runs three passes in order: AI cars against each other, other humans against AI cars, then the
// local player, the only one whose hits are counted and reported to the police.
void AIWorld::resolveContacts(float) {
    // Moves a car by a horizontal push unless a wall is in the way.
    const auto push = [this](AIVehicle& v, glm::vec2 by) {
        const glm::vec3 to = v.pos + glm::vec3(by, 0.0f);
        if (collision.hitsWall(v.pos, to)) return false;
        v.pos = to;
        return true;
    };
    // Parking the car with zero speed makes followLimit treat it as standing and stops the AI pass
    // from pushing it, since that pass only moves free cars.
    const auto wreck = [this](AIVehicle& v, glm::vec2 knock) {
        v.crashed = true;
        v.mode = AIVehicle::Mode::parked;
        v.speed = 0;
        v.knock = knock;
        v.knockSpin = (rng.nextFloat() - 0.5f) * 3;
    };

    for (size_t i = 0; i < vehicles.size(); ++i)
        for (size_t j = i + 1; j < vehicles.size(); ++j) {
            AIVehicle& a = *vehicles[i];
            AIVehicle& b = *vehicles[j];
            if (!near(a.pos, b.pos, 8)) continue;
            if (a.mode == AIVehicle::Mode::parked && b.mode == AIVehicle::Mode::parked) continue;
            // Footprints shrunk to 90% let AI cars graze: two of half length 2.5 nose to tail are
            // parted below 4.5 m, not 5 m.
            const std::optional<Overlap> hit = overlap(footprintOf(a, 0.9f), footprintOf(b, 0.9f));
            if (!hit) continue;
            const glm::vec2 p = hit->axis * (hit->depth + 0.05f);
            // One car of the pair is moved, by the whole depth plus 5 cm. The second car is tried
            // only if the first is not free or a wall blocks its push.
            if (b.mode == AIVehicle::Mode::free && push(b, p)) continue;
            if (a.mode == AIVehicle::Mode::free && push(a, -p)) continue;
            // Reached when neither car could be moved. The debug line is printed for overlaps 1,
            // 101, 201 and so on.
            if (++stats.aiOverlaps % 100 == 1 && debug)
                std::printf("  solape: %s/%s %s seg %d lat %.1f v %.0f  ×  %s/%s %s seg %d lat %.1f v %.0f\n",
                            a.typeName.c_str(), AIVehicle::name(a.mode), AIVehicle::name(a.copRole), a.seg, double(a.lat),
                            double(a.speed), b.typeName.c_str(), AIVehicle::name(b.mode), AIVehicle::name(b.copRole), b.seg,
                            double(b.lat), double(b.speed));
        }

    // Other human cars push and wreck traffic, but nothing is counted or reported for them.
    for (const AIPlayer& human : others) {
        if (!human.exists) continue;
        for (const std::shared_ptr<AIVehicle>& car : vehicles) {
            if (!near(human.pos, car->pos, 10)) continue;
            const std::optional<Overlap> hit = overlap(footprintOf(human), footprintOf(*car));
            if (!hit) continue;
            push(*car, hit->axis * (hit->depth + 0.02f));
            // The crashed test keeps a wreck from being wrecked again, with a new knock and spin,
            // while the human stays against it.
            if (car->kind == AIVehicle::Kind::traffic && std::abs(human.speed) >= kSlowHit && !car->crashed)
                wreck(*car, hit->axis * std::max(std::abs(human.speed) * 0.4f, 2.0f));
        }
    }

    if (!player.exists) return;
    std::set<int64_t> touching;
    const glm::vec2 heading(std::cos(player.yaw), std::sin(player.yaw));
    const float playerSpeed = std::abs(player.speed);
    for (const std::shared_ptr<AIVehicle>& car : vehicles) {
        if (!near(player.pos, car->pos, 10)) continue;
        const std::optional<Overlap> hit = overlap(footprintOf(player), footprintOf(*car));
        if (!hit) continue;
        touching.insert(car->id);
        push(*car, hit->axis * (hit->depth + 0.02f));
        // The push above comes before this test, so a lasting contact still separates the cars but
        // adds no further count, report or slowdown.
        if (contacts.count(car->id)) continue;  // a sustained contact counts once
        const glm::vec2 carVel = glm::vec2(std::cos(car->yaw), std::sin(car->yaw)) * car->speed;
        // Player speed less the car's speed along the player's heading: at 20 m/s, a car ahead
        // doing 15 gives 5, and an oncoming one doing 15 gives 35.
        const float closing = playerSpeed - glm::dot(carVel, heading);
        if (car->kind == AIVehicle::Kind::cop) {
            ++stats.playerHitsCops;
            police->reportCopHit(*car, closing);
            car->knock = hit->axis * std::max(0.3f * closing, 1.0f);
            playerSpeedFactor *= 0.8f;
        } else {
            ++stats.playerHitsTraffic;
            if (playerSpeed >= kSlowHit) {
                wreck(*car, heading * playerSpeed * 0.3f + hit->axis * std::max(0.6f * closing, 2.0f));
                police->reportTrafficHit();
            }
            playerSpeedFactor *= car->model->halfLength > 3.5f ? 0.45f : 0.75f;
        }
    }
    // Keeping just this pass's contacts lets a car that was released and is struck again count as
    // a new hit.
    contacts = std::move(touching);
}

}  // namespace sorvanne

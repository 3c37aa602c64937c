/*
 * Drives a single scripted car along the road lanes. The car is first placed on a nearby road,
 * then each step takes a target speed from the plan, moves the actual speed towards it, advances
 * the car and poses it. The "flee" plan reads the police state, so world.police must be set for
 * it.
 */
#include "ai/AITestDriver.h"

#include "ai/AIModel.h"
#include "ai/AIWorld.h"
#include "ai/PoliceManager.h"

#include <algorithm>
#include <cmath>
#include <glm/geometric.hpp>

namespace sorvanne {

AITestDriver::AITestDriver(std::shared_ptr<AIVehicle> v_, float duration_, std::string plan_)
    : v(std::move(v_)), duration(duration_), plan(std::move(plan_)) {}

std::shared_ptr<AIVehicle> AITestDriver::roadCar(AIWorld& world, std::shared_ptr<const AIModel> model,
                                                  glm::vec3 near) {
    RoadNet& net = world.net;
    const auto hit = net.nearest(near, 300, [&](int seg) {
        return !(net.segs[size_t(seg)].flags & (RoadNet::noTraffic | RoadNet::secondary)) && !net.blocked(seg);
    });
    if (!hit) return nullptr;
    const auto car = std::make_shared<AIVehicle>(0, AIVehicle::Kind::traffic, std::move(model), "player");
    car->seg = hit->seg;
    car->forward = true;
    car->dist = net.distance(hit->seg, hit->t);
    car->lane = 0;
    car->updateLaneEnds(net);
    const float length = net.segs[size_t(hit->seg)].length;
    // The lateral offset is interpolated between the lane ends, which must be updated first: a
    // quarter of the way along gives a quarter of the difference.
    car->lat = car->latStart + (car->latEnd - car->latStart) * (length > 0 ? car->dist / length : 0);
    car->mode = AIVehicle::Mode::lane;
    car->pose(net, world.collision, 0);
    return car;
}

float AITestDriver::targetSpeed(const AIWorld& world) const {
    if (plan == "run") return 36;
    if (plan == "flee") {
        const PoliceManager::State s = world.police->state;
        const bool chased = s == PoliceManager::State::chase || s == PoliceManager::State::cooldown ||
                            s == PoliceManager::State::evaded;
        return chased ? 83 : 36;
    }
    // With a duration of 100 s the car holds 34.7 m/s until 55 s, then 19.4 until 75 s, then
    // stops.
    const float share = t / duration;
    if (share < 0.55f) return 34.7f;
    if (share < 0.75f) return 19.4f;
    return 0;
}

void AITestDriver::step(AIWorld& world, float dt) {
    t += dt;
    const float target = targetSpeed(world);
    v->speed = v->speed < target ? std::min(v->speed + 7 * dt, target) : std::max(v->speed - 9 * dt, target);
    v->speed *= world.playerSpeedFactor;
    // The factor applies to one step only; without this reset it would slow the car again on the
    // next.
    world.playerSpeedFactor = 1;
    v->advance(world.net, dt * v->speed, false, nullptr, rng);
    v->pose(world.net, world.collision, dt);
    v->spin += dt * v->speed / v->model->wheelRadius;
    v->braking = target < v->speed - 0.3f;
}

bool AITestDriver::near(glm::vec3 point) const {
    return glm::length(point - v->pos) < 110;
}

}  // namespace sorvanne

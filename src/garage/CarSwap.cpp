/*
 * Drives a new car onto the garage spot in three timed phases while the camera looks up and comes
 * back. The constructor saves the camera's pose and settles the car behind the spot; update then
 * runs the phases, restarting t at each change. While driving, it feeds remaining() through
 * driveIn and targetSpeed to the car's pedals. It has to be stepped until done is set, or ended
 * early with finish.
 */
#include "garage/CarSwap.h"

#include "garage/FECameraMover.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <glm/geometric.hpp>
#include <utility>

namespace sorvanne {
namespace {

constexpr float kSwapSettleStep = 1.0f / 60.0f;
constexpr int kSwapSettleSteps = 20;
constexpr float kSwapLookUp = 2.8f;       // metres the camera's look-at point rises
constexpr float kSwapLookUpTime = 0.45f;  // seconds
constexpr float kSwapLookBackTime = 1.1f;
constexpr float kSwapWait = 0.4f;    // seconds before the car starts, while the camera looks away
constexpr float kSwapGiveUp = 4.0f;  // seconds of driving in before the car just brakes
constexpr float kSwapDriveLimit = 5.0f;
constexpr float kSwapSettle = 0.6f;
constexpr float kSwapCruise = 3.2f;  // m/s

Car::Input swapHandBrakeOnly() {
    Car::Input input;
    input.handBrake = true;
    return input;
}

}  // namespace

CarSwap::CarSwap(std::string key_, std::shared_ptr<Car> car_, const Start& start, std::weak_ptr<FECameraMover> mover_)
    : ground(std::make_shared<FlatGround>(start.floorZ)),
      key(std::move(key_)),
      car(std::move(car_)),
      spot(start.spot),
      yaw(start.yaw),
      run(start.run),
      mover(std::move(mover_)) {
    if (const auto camera = mover.lock()) {
        back = camera->current;
        FECameraAngle up = *back;
        up.lookAt.z += kSwapLookUp;
        up.animSpeed = kSwapLookUpTime;
        camera->glide(up);
    }
    // The car is placed half a metre above the spot's height; the 20 steps of 1/60 s, a third of a
    // second, let it settle on its handbrake before the first update.
    const glm::vec3 from(spot.x - run * std::cos(yaw), spot.y - run * std::sin(yaw), spot.z + 0.5f);
    car->place(from, yaw, *ground, 2);
    for (int i = 0; i < kSwapSettleSteps; ++i) car->update(kSwapSettleStep, swapHandBrakeOnly(), *ground);
}

float CarSwap::targetSpeed(float remaining) {
    // This is v² = 2ad with a = 1.6 m/s², half the cruise value, so the braking is even: 1.05 m to
    // go gives about 1.79 m/s, and the cap of 3.2 holds from 3.25 m outwards.
    return std::min(std::sqrt(std::max((remaining - 0.05f) * kSwapCruise, 0.0f)), kSwapCruise);
}

Car::Input CarSwap::driveIn(float remaining, float speed, float t) {
    Car::Input input;
    if (remaining < 0.08f || t > kSwapGiveUp) {
        input.brake = 1;
        input.handBrake = std::abs(speed) * 3.6f < 1;
        return input;
    }
    const float v = targetSpeed(remaining);
    // From 0.2 m/s under the target to 0.15 over it the car coasts, so throttle and brake do not
    // alternate. From rest with a target of 3.2 the sum is 1.21, cut to 0.6.
    if (speed < v - 0.2f) {
        input.throttle = std::min((v - speed) * 0.3f + 0.25f, 0.6f);
    } else if (speed > v + 0.15f) {
        input.brake = std::min((speed - v) * 0.8f, 1.0f);
    }
    return input;
}

float CarSwap::remaining() const {
    const glm::vec3 gap = spot - car->position;
    // Negative once the car has passed the spot, which driveIn takes as arrived and brakes.
    return std::cos(yaw) * gap.x + std::sin(yaw) * gap.y;
}

float CarSwap::lateral() const {
    const glm::vec3 gap = spot - car->position;
    return -std::sin(yaw) * gap.x + std::cos(yaw) * gap.y;
}

void CarSwap::update(float dt) {
    if (done) return;
    // A NaN step would hold the swap in its phase for ever.
    if (!(dt > 0)) dt = 0;
    t += dt;
    if (phase <= 0) {
        car->update(dt, swapHandBrakeOnly(), *ground);
        if (t > kSwapWait) {
            phase = 1;
            t = 0;
            const auto camera = mover.lock();
            if (back && camera) {
                FECameraAngle down = *back;
                down.animSpeed = kSwapLookBackTime;
                camera->glide(down);
            }
        }
    } else if (phase == 1) {
        const float before = remaining();
        car->update(dt, driveIn(before, car->speed, t), *ground);
        // The distance is from before the step, the speed from after it. The time limit ends the
        // phase even for a car that stops short; full braking from 4 s leaves it one second to
        // stop.
        if ((before < 0.1f && std::abs(car->speed) * 3.6f < 0.5f) || t > kSwapDriveLimit) {
            phase = 2;
            t = 0;
        }
    } else {
        car->update(dt, swapHandBrakeOnly(), *ground);
        if (t > kSwapSettle) done = true;
    }
}

void CarSwap::finish() {
    if (!done && back) {
        // The pose goes back with its own animSpeed, not the 1.1 s that update uses.
        if (const auto camera = mover.lock()) camera->glide(*back);
    }
    done = true;
}

std::string CarSwap::debug() const {
    char line[160];
    std::snprintf(line, sizeof line, "fase %d · falta %.2f m · %.1f km/h · lateral %.2f", phase, remaining(),
                  std::abs(car->speed) * 3.6f, lateral());
    return line;
}

}  // namespace sorvanne

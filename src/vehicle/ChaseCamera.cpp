#include "vehicle/ChaseCamera.h"

#include "core/MathUtil.h"
#include "vehicle/Car.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <glm/geometric.hpp>

namespace sorvanne {
namespace {

// Frames longer than this step the spring in longer pieces, so one stalled frame cannot loop for ever.
constexpr float kLongestSpringFrame = 10;

float wrap(float x) {
    while (x > kPi) x -= 2 * kPi;
    while (x < -kPi) x += 2 * kPi;
    return x;
}

}  // namespace

const std::array<const char*, 4> ChaseCamera::order = {"bumper", "hood", "close", "far"};

ChaseCamera::ChaseCamera(const std::optional<VehicleSpecs>& specs) {
    if (specs && specs->cameras)
        for (const char* name : order)
            if (const auto it = specs->cameras->find(name); it != specs->cameras->end()) views.push_back({name, it->second});
    const auto far = std::find_if(views.begin(), views.end(), [](const View& v) { return v.name == "far"; });
    index = far != views.end() ? int(far - views.begin()) : std::max(int(views.size()) - 1, 0);
    if (const char* wanted = std::getenv("SORVANNE_CAMERA")) {
        const auto named = std::find_if(views.begin(), views.end(), [&](const View& v) { return v.name == wanted; });
        if (named != views.end()) index = int(named - views.begin());
    }
}

float ChaseCamera::value(const std::vector<float>& values, float fallback) const {
    if (splitScreen && values.size() >= 2) return values[1];
    return values.empty() ? fallback : values[0];
}

void ChaseCamera::updateDefault(float dt, const Car& car) {
    const glm::vec3 p = car.position;
    const float c = std::cos(car.yaw), s = std::sin(car.yaw);
    const float kmh = std::abs(car.speed) * 3.6f;
    const float back = 6.5f + kmh / 60, rise = 2.3f + kmh / 160;
    eye += std::min(6 * dt, 1.0f) * (glm::vec3(p.x - c * back, p.y - s * back, p.z + rise) - eye);
    target = {p.x + 3 * c, p.y + 3 * s, p.z + 1.1f};
    up = {0, 0, 1};
    fovY = 55;
}

void ChaseCamera::update(float dt, const Car& car, bool lookBack, float aspect) {
    if (views.empty()) {
        updateDefault(dt, car);
        return;
    }
    const View& view = views[size_t(index)];
    const VehicleSpecs::CameraInfo& info = view.info;
    const float height = value(info.HEIGHT, 1.7f), lag = value(info.LAG, -5), angle = value(info.ANGLE, 0);
    const float stiffness = value(info.STIFFNESS, 0.5f), lateral = value(info.LATOFFSET, 0), fov = value(info.FOV, 78);
    bool tilting = true;
    if (splitScreen && info.TILTING.size() >= 2) tilting = info.TILTING[1];
    else if (!info.TILTING.empty()) tilting = info.TILTING[0];

    const glm::vec3 p = car.position, velocity = car.velocity();
    const float cy = std::cos(car.yaw), sy = std::sin(car.yaw);
    const float v = glm::length(velocity);
    // A positive lag puts the eye ahead of the car's position: an in-car view.
    const bool inCar = lag > 0;

    // The chase view leans a third of the way toward the direction of travel. Backing up, it leans
    // toward the side the car drifts to: measured from straight back, or a car reversing in line
    // would swing the eye 63° out to a side picked by the least drift.
    float desired = car.yaw;
    if (v > 5 && !inCar) {
        const float ahead = velocity.x * cy + velocity.y * sy, side = velocity.y * cy - velocity.x * sy;
        desired = car.yaw + 0.35f * std::atan2(side, std::abs(ahead));
    }
    if (!initialized) heading = desired;
    else heading += wrap(desired - heading) * std::min(dt * (inCar ? 60 : stiffness * 10 + 2), 1.0f);
    const float ch = std::cos(heading), sh = std::sin(heading);
    const glm::vec3 left(-sh, ch, 0);

    if (lookBack) {
        const float f = inCar ? 0.5f : 0.6f * std::abs(lag);
        eye = {p.x + f * cy, p.y + f * sy, p.z + std::max(height, 1.2f)};
        target = {p.x - 20 * cy, p.y - 20 * sy, p.z + 1};
        vel = velocity;
        initialized = true;
    } else if (inCar) {
        const float f = view.name == "bumper" ? std::max(lag, car.halfLength - 0.3f) : lag;
        eye = glm::vec3(p.x + f * cy, p.y + f * sy, p.z + height) + lateral * left;
        const float a = angle * kPi / 180;
        target = eye + glm::vec3(20 * std::cos(a) * cy, 20 * std::cos(a) * sy, -20 * std::sin(a));
        vel = velocity;
        initialized = true;
    } else {
        const glm::vec3 d = glm::vec3(p.x + lag * ch, p.y + lag * sh, p.z + height) + lateral * left;
        target = {p.x + 3 * ch, p.y + 3 * sh, p.z + 0.9f - 0.05f * angle};
        if (!initialized) {
            eye = d;
            vel = velocity;
            initialized = true;
        } else {
            // A critically damped spring that moves with the car, stepped at most 1/60 s at a time:
            // one step of a slow frame (0.1 s at stiffness 0.45) overshoots further each frame, and the
            // eye ends up under the ground or far from the car.
            const float k = stiffness * 10 + 4;
            const int steps = dt > 0 ? std::max(1, int(std::ceil(std::min(dt, kLongestSpringFrame) * 60 - 1e-3f))) : 1;
            const float h = dt / float(steps);
            for (int i = 0; i < steps; ++i) {
                const glm::vec3 a = -k * k * (eye - d) - 2 * k * (vel - velocity);
                vel += a * h;
                eye += vel * h;
            }
        }
    }

    up = tilting ? glm::normalize(glm::vec3(-sh * 0.3f * std::sin(car.roll), ch * 0.3f * std::sin(car.roll), 1))
                 : glm::vec3(0, 0, 1);

    float extra = 0;
    if (!inCar) {
        extra = std::min(v / 80 * 8, 8.0f);
        if (car.vehicle && car.vehicle->engine.nosEngaged >= 1) extra += 6;
    }
    fovExtra += std::min(3 * dt, 1.0f) * (extra - fovExtra);
    fovY = 2 * std::atan(std::tan((fov + fovExtra) * kPi / 360) / std::max(aspect, 0.1f)) * 180 / kPi;
}

}  // namespace sorvanne

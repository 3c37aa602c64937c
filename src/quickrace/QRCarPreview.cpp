/*
 * Shows a chosen car in the engine's player-car slot and circles the free camera around it. show
 * keeps the engine's own car, finds the safehouse spot and places a cached or newly built car
 * there; camera then follows whatever car is in the slot, and undo puts the kept car back. All
 * calls work on one engine's slot at a time, and show for another engine clears the state first.
 */
#include "quickrace/QRCarPreview.h"

#include "core/GameData.h"
#include "vehicle/Car.h"

#include <algorithm>
#include <cmath>
#include <glm/geometric.hpp>

namespace sorvanne {

QRCarPreview& QRCarPreview::shared() {
    static QRCarPreview preview;
    return preview;
}

QRCarPreview::Eye QRCarPreview::orbit(glm::vec3 p, float heading, float angle) {
    // At heading 0 and angle 0 theta is 0.9, so the eye stands about 3.85 along x and 4.86 along y
    // from the car and 1.8 up. Looking at a point 0.7 high, it pitches down by about 0.18 radians.
    const float theta = angle + heading + kEyeTurn;
    Eye eye;
    eye.position = {p.x + kEyeDistance * std::cos(theta), p.y + kEyeDistance * std::sin(theta), p.z + kEyeHeight};
    const glm::vec3 d = glm::normalize(glm::vec3(p.x, p.y, p.z + kLookHeight) - eye.position);
    eye.yaw = std::atan2(d.y, d.x);
    eye.pitch = std::asin(std::clamp(d.z, -1.0f, 1.0f));
    return eye;
}

void QRCarPreview::show(const std::string& id, const CarPreviewHost& host) {
    if (!host.car || !host.data || !host.ground) return;
    if (host.car != engineCar_) {
        // Cars of another engine are drawn on its device: none of them is reused.
        reset();
        engineCar_ = host.car;
    }
    // Only while nothing is shown: later the slot holds a preview car, which must not replace the
    // kept one.
    if (!shown) saved = *host.car;

    for (const Zone& zone : host.data->zones) {
        if (zone.zoneType != "safehouse") continue;
        if (zone.respawn && zone.respawn->position.size() == 3) {
            const auto& p = zone.respawn->position;
            spot = {p[0], p[1], p[2]};
            yaw = zone.respawn->rotation.value_or(0.0f) * 3.1415925f / 180.0f;
        }
        // The first safehouse decides; without a usable respawn the earlier spot and yaw stay.
        break;
    }

    const auto key = std::pair(host.data->root, id);
    const auto cached = cache.find(key);
    // The slot is compared too, so a car put there by other code is replaced by the preview again.
    if (shown == id && cached != cache.end() && *host.car == cached->second) return;
    std::shared_ptr<Car> car = cached != cache.end() ? cached->second : nullptr;
    if (!car && host.makeCar) car = host.makeCar(id);
    if (!car) return;
    cache[key] = car;
    car->place(spot, yaw, *host.ground, kProbe);
    *host.car = car;
    shown = id;
}

void QRCarPreview::camera(const CarPreviewHost* host, float angle) {
    if (!host || !host->car || !*host->car || !shown) return;
    const Car& car = **host->car;
    const Eye eye = orbit(car.position, car.yaw, angle);
    if (host->camPos) *host->camPos = eye.position;
    if (host->yaw) *host->yaw = eye.yaw;
    if (host->pitch) *host->pitch = eye.pitch;
}

void QRCarPreview::undo(const CarPreviewHost& host) {
    if (!shown || host.car != engineCar_) return;
    *host.car = saved;
    shown.reset();
    saved.reset();
}

// Drops the kept car without putting it back in the slot; a caller that wants it there calls undo
// first.
void QRCarPreview::reset() {
    cache.clear();
    shown.reset();
    saved.reset();
}

void QRCarPreview::detach(const std::shared_ptr<Car>* engineCar) {
    if (engineCar != engineCar_) return;
    reset();
    engineCar_ = nullptr;
}

}  // namespace sorvanne

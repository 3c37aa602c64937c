#pragma once

// The car select screen's 3-D preview: the chosen car standing at the safehouse in place of the
// engine's own car, with the free camera circling it. One process-wide preview, bound to the
// engine of the host it is handed; frame thread only, no lock.

#include <filesystem>
#include <functional>
#include <glm/vec3.hpp>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace sorvanne {

class Car;
class GameData;
class PhysicsGround;

// What the preview uses of its engine; the engine's hook-up fills it in.
struct CarPreviewHost {
    std::shared_ptr<Car>* car = nullptr;  // the engine's player car
    const GameData* data = nullptr;
    PhysicsGround* ground = nullptr;      // what preview cars stand on; it outlives them
    // A display car of a car id in the player's paint; none when it cannot be built.
    std::function<std::shared_ptr<Car>(const std::string& id)> makeCar;
    // The engine's free camera.
    glm::vec3* camPos = nullptr;
    float* yaw = nullptr;
    float* pitch = nullptr;
};

class QRCarPreview {
public:
    static QRCarPreview& shared();

    // Orbit speed of the camera, radians per second.
    static constexpr float kOrbitRate = 0.35f;
    // The camera: this far out, this far above the car's ground point, looking at a point this
    // high, from the heading turned by kEyeTurn.
    static constexpr float kEyeDistance = 6.2f, kEyeHeight = 1.8f, kLookHeight = 0.7f, kEyeTurn = 0.9f;
    // How far above the spot the ground is searched.
    static constexpr float kProbe = 50;

    // The free camera's place and angles for an orbit angle around a car.
    struct Eye {
        glm::vec3 position{0.0f};
        float yaw = 0;    // radians, from +X toward +Y
        float pitch = 0;  // radians, up positive
    };
    static Eye orbit(glm::vec3 carPosition, float heading, float angle);

    // Puts car `id` on show: the first call keeps the engine's own car; a car that cannot be built
    // leaves the previous preview.
    void show(const std::string& id, const CarPreviewHost& host);
    // The free camera on its orbit around the shown car; nothing while none is shown.
    void camera(const CarPreviewHost* host, float angle);
    // The engine's own car back; the preview cars stay cached. Nothing for another engine.
    void undo(const CarPreviewHost& host);
    // Race start: the cached cars go, and nothing is shown or kept.
    void reset();
    // The engine whose car slot this is goes: its cars go with it, so a later engine, even one at
    // the same address, starts afresh.
    void detach(const std::shared_ptr<Car>* engineCar);
    // A car is on show in the engine whose car slot this is.
    bool showsOn(const std::shared_ptr<Car>* engineCar) const { return shown && engineCar && engineCar == engineCar_; }

    // Preview cars built so far, by data folder and car id.
    std::map<std::pair<std::filesystem::path, std::string>, std::shared_ptr<Car>> cache;
    std::optional<std::string> shown;
    std::shared_ptr<Car> saved;  // the engine's own car while previews are shown
    glm::vec3 spot{1700, 2300, 40};
    float yaw = 0;

private:
    // The engine car slot the preview belongs to; another engine starts it afresh.
    std::shared_ptr<Car>* engineCar_ = nullptr;
};

}  // namespace sorvanne

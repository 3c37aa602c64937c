#pragma once

// The car swap of the garage menus: while the player browses cars in a world garage, the camera
// looks up, the car under the cursor drives in from behind the parking spot and stops on it, and
// the camera comes back down. The garage scenes hold the swap, step it every frame and let it put
// its car into the frame. Frame thread only.

#include "garage/FECameraAngle.h"
#include "physics/FlatGround.h"
#include "vehicle/Car.h"

#include <functional>
#include <glm/vec3.hpp>
#include <memory>
#include <optional>
#include <string>

namespace sorvanne {

class FECameraMover;
class WorldGarages;
struct SceneFrame;

class CarSwap {
public:
    // A car of a key with its stored tune; null when it cannot be built.
    using BuildCar = std::function<std::shared_ptr<Car>(const std::string& key)>;

    // Where a swap's car is to stop (the engine car's position and heading), the garage floor it
    // drives on and how far behind the spot it starts.
    struct Start {
        glm::vec3 spot{0.0f};
        float yaw = 0;
        float floorZ = 0;
        float run = 2.5f;
    };

    // Starts looking the camera up from the pose it has now, the pose to come back to, and puts
    // `car` `run` metres behind the spot, held on its handbrake. `mover` may be empty or vanish:
    // the swap then leaves the camera alone.
    CarSwap(std::string key, std::shared_ptr<Car> car, const Start& start, std::weak_ptr<FECameraMover> mover);
    CarSwap(const CarSwap&) = delete;
    CarSwap& operator=(const CarSwap&) = delete;

    // Starts a swap to `key`, keeps the running one for the same key, or with no key ends the
    // preview. Nothing without world garages; a car that cannot be built changes nothing.
    static void preview(std::shared_ptr<CarSwap>& swap, const std::optional<std::string>& key,
                        const std::shared_ptr<WorldGarages>& world, const BuildCar& build);
    // The car the player drives: the running career's, else the configured preset, else the stock car.
    static std::string currentCarKey();
    // How far behind the spot a new car starts: the car's level distance to the door less 1.2 m,
    // within 2.5…5.5 m.
    static float runFrom(glm::vec3 car, glm::vec3 doorPoint);

    // The speed the car is to have with `remaining` metres to go: 3.2 m/s, slowing to 0 at 0.05 m.
    static float targetSpeed(float remaining);
    // The pedals while driving in, `t` seconds into it: full brake near the spot or after 4 s.
    static Car::Input driveIn(float remaining, float speed, float t);

    // Waits, drives in, settles; nothing once done. A step that is not a positive number counts as none.
    void update(float dt);
    // Brings the camera back to where it was and ends the swap.
    void finish();
    // "fase 1 · falta 2.31 m · 8.4 km/h · lateral 0.01"
    std::string debug() const;
    // The car seen in the frame: the replaced one while the camera looks away, then the new one.
    void apply(SceneFrame& frame) const;

    // Along the heading and to its left, from the car to the spot.
    float remaining() const;
    float lateral() const;

    // Declared before the cars: their physics keeps the ground they were placed on.
    std::shared_ptr<FlatGround> ground;
    std::shared_ptr<FlatGround> previousGround;

    std::string key;
    std::shared_ptr<Car> car;
    glm::vec3 spot{0.0f};
    float yaw = 0;
    float run = 0;
    std::weak_ptr<FECameraMover> mover;
    std::optional<FECameraAngle> back;  // the camera's pose when the swap began
    float t = 0;                        // seconds in the current phase
    int phase = 0;                      // 0 waiting, 1 driving in, 2 settling
    bool done = false;
    std::shared_ptr<Car> previous;  // the car of the swap this one replaced
};

}  // namespace sorvanne

#pragma once

// The 3-D room behind the front-end menus: the interior of a stage kind far outside the city, the
// player's car settled on its suspension with its front wheels turned, and the camera that glides
// between the front end's poses.

#include "garage/FECameraMover.h"
#include "garage/GarageKind.h"
#include "garage/GarageRenderer.h"
#include "physics/FlatGround.h"

#include <functional>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sorvanne {

class Car;
class GameData;
class InteriorLibrary;
struct SceneFrame;

class FEStage {
public:
    // What the stage needs from above: the car of a key with its stored tune, none when it cannot
    // be built.
    struct Host {
        std::function<std::shared_ptr<Car>(const std::string& key)> buildCar;
    };

    static inline const glm::vec3 origin{-30000.0f, -30000.0f, 0.0f};
    // The car shown when nothing else names one.
    static constexpr const char* kStockCar = "BMWM3GTRE46";

    // Loads the front end's camera poses of the data folder (once per process).
    FEStage(InteriorLibrary& library, const GameData& data, Host host);

    // Shows the stage of a kind with a car (the stage's own choice without a preset), the camera
    // gliding from the kind's entry pose to its final one, or at the final one at once.
    void enter(GarageKind kind, const std::optional<std::string>& preset, bool animate);
    // Builds the car of the key chosen (unless it is already the one on the stage) and settles it.
    void loadCar(const std::optional<std::string>& preset);
    // The car's part matrices with the front wheels turned; none without a car.
    std::optional<std::vector<glm::mat4>> carParts() const;
    // The kind's interior; none while the stage is not active or without the model.
    std::vector<GarageDrawItem> drawItems();
    // The stage camera and car in the frame; the city's meshes and extra cars go.
    void apply(SceneFrame& frame, float aspect);

    // The key of the stage car: the preset, the running career's car, the saved career's car,
    // the configured preset, else the stock car.
    static std::string chooseCar(const std::optional<std::string>& preset);
    // The front wheels of a car's part matrices (entries 1, 2, 5 and 6) turned about 21.67°.
    static std::vector<glm::mat4> steered(std::vector<glm::mat4> parts);
    // The interior of a kind, also the name of its front-end lighting: "PLATFORMCRIB",
    // "CAREER_SAFEHOUSE", "CUSTOMIZATION_SHOP", "CUSTOMIZATION_SHOP_BACKROOM", "CAR_LOT".
    static std::string interiorName(GarageKind kind);
    // Radians about z; the main room and the safehouse are turned, the shops and the lot are not.
    static float interiorYaw(GarageKind kind);
    // Metres along world y: only the car lot's is shifted.
    static float interiorOffsetY(GarageKind kind);
    // The car's heading on the stage, radians.
    static float carYaw(GarageKind kind);
    // Where a kind's interior stands: at the origin (car lot 0.075 m along y), turned by its yaw.
    static glm::mat4 interiorModel(GarageKind kind);

    GarageKind kind = GarageKind::mainFE;
    std::shared_ptr<Car> car;
    std::string carKey;
    FECameraMover mover{FECameraAngle::fallback};
    bool active = false;
    FlatGround ground{origin.z};

private:
    void placeCar();

    InteriorLibrary& library_;
    Host host_;
};

}  // namespace sorvanne

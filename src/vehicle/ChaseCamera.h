#pragma once

#include "physics/VehicleSpecs.h"

#include <array>
#include <glm/vec3.hpp>
#include <optional>
#include <string>
#include <vector>

namespace sorvanne {

class Car;

// The third-person and in-car camera of a car, its views taken from the physics record's camera
// records. World space is Z up.
class ChaseCamera {
public:
    struct View {
        std::string name;
        VehicleSpecs::CameraInfo info;
    };

    static const std::array<const char*, 4> order;  // bumper, hood, close, far

    // The views the specs hold, in `order`; starts at "far" (else the last view), or at the view
    // SORVANNE_CAMERA names.
    explicit ChaseCamera(const std::optional<VehicleSpecs>& specs);

    // One frame; `aspect` is the view's width over height.
    void update(float dt, const Car& car, bool lookBack, float aspect);

    std::vector<View> views;
    int index = 0;
    glm::vec3 eye{0.0f};
    glm::vec3 target{0.0f};
    glm::vec3 up{0, 0, 1};
    float fovY = 55;  // degrees
    glm::vec3 vel{0.0f};
    float heading = 0;
    bool initialized = false;  // cleared: the next update snaps to the view
    float fovExtra = 0;        // degrees of horizontal view added by speed and nitrous
    bool splitScreen = false;  // use the split-screen values of the records

private:
    void updateDefault(float dt, const Car& car);
    // A record's value for this camera: the split-screen element when wanted and present.
    float value(const std::vector<float>& values, float fallback) const;
};

}  // namespace sorvanne

#pragma once

// The scripted driver of the traffic and helicopter tests: one AI car, outside the world's list,
// that the AI treats as the player while a test runs.

#include "core/SplitMix.h"

#include <glm/vec3.hpp>

#include <memory>
#include <string>

namespace sorvanne {

class AIModel;
class AIVehicle;
class AIWorld;

class AITestDriver {
public:
    // "run", "flee", or anything else for the default that slows down and stops to be busted.
    AITestDriver(std::shared_ptr<AIVehicle> v, float duration, std::string plan = "busted");

    // The test car: `model` forward in lane 0 of the nearest open traffic road (not secondary, not
    // walled) within 300 m of `near`, posed on the ground; none without such a road.
    static std::shared_ptr<AIVehicle> roadCar(AIWorld& world, std::shared_ptr<const AIModel> model, glm::vec3 near);

    // The speed the plan asks for now, m/s.
    float targetSpeed(const AIWorld& world) const;
    // One driving step along the lanes; takes up the world's player speed factor.
    void step(AIWorld& world, float dt);
    // Whether the point is within 110 m of the car, in any direction: the roadblock frame is
    // taken by distance alone.
    bool near(glm::vec3 point) const;

    std::shared_ptr<AIVehicle> v;
    float duration;
    float t = 0;
    std::string plan;
    SplitMix rng{42};
};

}  // namespace sorvanne

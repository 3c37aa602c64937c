#pragma once

// The computer driver of one race car: plans a speed from the bends ahead and the car's grip,
// keeps an offset from the racing line and moves aside for cars in the way, steers and works the
// pedals with PID controllers, fires nitrous on long pulls and times how long the car is stuck.
// A catch-up term shifts its skill by the player's lead along the route. Frame thread only.

#include "input/DriverInput.h"

#include <glm/vec3.hpp>
#include <utility>
#include <vector>

namespace sorvanne {

class Car;
class RaceRoute;
struct VehicleSpecs;

// The latest errors of one PID controller with their time steps.
struct PidHistory {
    int nI = 0;  // samples the integral covers
    int nD = 0;  // steps the derivative spans
    std::vector<float> errs;
    std::vector<float> dts;  // each at least 0.0001 s

    // Keeps at most max(nI, nD) + 1 samples.
    void record(float err, float dt);
    float integral() const;
    float derivative() const;
    void clear() {
        errs.clear();
        dts.clear();
    }
};

struct RaceCatchUpParams {
    bool enabled = false;
    float skill = 0.2f;         // largest skill change; 0 or less switches it off
    float spread = 1000;        // metres of lead at which the proportional term reaches 1
    float integral = 0.00005f;  // per metre-second
    float derivative = 0.001f;  // per metre per second
};

class RaceDriver {
public:
    // A car near the driver: world position and velocity, half its width.
    struct Other {
        glm::vec3 pos{0.0f};
        glm::vec3 vel{0.0f};
        float halfWidth = 0;
    };

    // Its mass for any force the race divides by it: a record of no mass must not blow up.
    static float massOf(const VehicleSpecs& specs);
    // Grip at low speed and at top speed `top` (m/s), downforce included.
    static std::pair<float, float> grips(const VehicleSpecs& specs, float top);

    // The route must outlive the driver. Marks the car's suspension as computer-driven.
    RaceDriver(Car& car, const RaceRoute& route, float skill, const RaceCatchUpParams& catchUp, float laneOffset,
               bool drag, const Car* player, float minPerformance);

    // Top speed, grips and nitrous from the car's physics, pulled down towards a weaker player car
    // by 1 − minPerformance of the difference. Nothing changes for a car without physics.
    void computePotentials(const Car* player, float minPerformance);
    // One frame of controls. `lateralNow` is not read; `stop` brings the car to rest, `staging`
    // holds it on gas and hand-brake. All zero for a car without physics or dt ≤ 0.
    DriverInput drive(float dt, float progress, float lateralNow, const std::vector<Other>& others, bool stop,
                      bool staging);
    // Sets glueSkill from the player's lead along a route of `routeLength` metres.
    void catchUpStep(float dt, float playerProgress, float progress, float routeLength, bool speedtrap);
    // After the car is put back on the route; the catch-up history is kept.
    void resetState();

    Car& car;
    const RaceRoute& route;
    bool isDrag = false;
    float baseSkill = 0;
    float glueSkill = 0;
    RaceCatchUpParams catchUp;
    float laneOffset = 0;
    float lateral = 0;
    float avoidTimer = 0;
    float topSpeed = 60;
    float startGrip = 1.5f;
    float endGrip = 2.0f;
    bool hasNOS = false;
    float speedLimit = 0;
    float potentialSpeed = 0;
    float lastSpeed = 0;
    float nosTimer = 0;  // > 0: seconds on; ≤ 0: seconds off
    bool nosOn = false;
    float throttleBrake = 0;
    PidHistory velErr{4, 4, {}, {}};
    PidHistory bodyErr{5, 5, {}, {}};
    PidHistory glueErr{10, 5, {}, {}};
    float glueTimer = 0;
    float stuckTime = 0;
    float lastProgress = 0;
};

}  // namespace sorvanne

#pragma once

// A small car record with round numbers, so expected values can be worked out by hand, and the
// sample data's record.

#include "physics/PhysicsFile.h"
#include "physics/VehicleSpecs.h"

#include <filesystem>
#include <optional>

namespace sorvanne::test {

inline VehicleSpecs testSpecs() {
    VehicleSpecs s;
    s.model = "TESTCAR";
    s.mass = 1200;
    s.tensorScale = {1, 1, 1};

    auto& c = s.chassis;
    c.WHEEL_BASE = 2.5f;
    c.DRAG_COEFFICIENT = 0.4f;
    c.AERO_COEFFICIENT = 0.01f;
    c.AERO_CG = 50;
    c.FRONT_AXLE = 1.2f;
    c.FRONT_WEIGHT_BIAS = 60;
    c.ROLL_CENTER = 10;
    c.SHOCK_BLOWOUT = 5;
    c.SHOCK_VALVING = {4, 4};
    c.RIDE_HEIGHT = {5, 6};
    c.SHOCK_STIFFNESS = {20, 20};
    c.SHOCK_EXT_STIFFNESS = {25, 25};
    c.SWAYBAR_STIFFNESS = {100, 100};
    c.TRAVEL = {4, 4};
    c.SPRING_STIFFNESS = {500, 400};
    c.SPRING_PROGRESSION = {0, 2};
    c.TRACK_WIDTH = {1.5f, 1.6f};
    c.SHOCK_DIGRESSION = {0.3f, 0.3f};

    auto& t = s.tires;
    t.SECTION_WIDTH = {250, 250};  // with 40 % and 18 in: radius 0.3286 m
    t.ASPECT_RATIO = {40, 40};
    t.RIM_SIZE = {18, 18};
    t.STATIC_GRIP = {1.2f, 1.2f};
    t.DYNAMIC_GRIP = {1, 1};
    t.GRIP_SCALE = {1, 1};
    t.YAW_CONTROL = {0.5f, 1};
    t.YAW_SPEED = 1;
    t.STEERING = 1;

    auto& e = s.engine;
    e.TORQUE = {200, 300, 200};  // at 1000, 4000 and 7000 rpm
    e.ENGINE_BRAKING = {0.2f, 0.4f};
    e.IDLE = 1000;
    e.MAX_RPM = 7000;
    e.RED_LINE = 6500;
    e.FLYWHEEL_MASS = 10;  // engine inertia 0.5

    auto& g = s.transmission;
    g.GEAR_RATIO = {3, 0, 3, 2, 1.5f, 1};
    g.GEAR_EFFICIENCY = {0.9f, 1, 0.9f, 0.9f, 0.9f, 0.9f};
    g.DIFFERENTIAL = {0, 0, 0};
    g.FINAL_GEAR = 4;
    g.CLUTCH_SLIP = 0.3f;
    g.SHIFT_SPEED = 0.1f;
    g.OPTIMAL_SHIFT = 0.8f;

    s.brakes.BRAKES = {200, 150};
    s.brakes.BRAKE_LOCK = {0.5f, 0.5f};
    s.brakes.EBRAKE = 100;

    auto& n = s.nos;
    n.TORQUE_BOOST = 0.5f;
    n.NOS_CAPACITY = 10;
    n.NOS_DISENGAGE = 0.5f;
    n.FLOW_RATE = 1;
    n.RECHARGE_MIN = 40;
    n.RECHARGE_MAX = 20;
    n.RECHARGE_MIN_SPEED = 20;
    n.RECHARGE_MAX_SPEED = 100;

    s.rigidbody.GRAVITY = -9.81f;
    return s;
}

// The sample data's sports car; none when the sample's physics.json cannot be read.
inline std::optional<VehicleSpecs> sampleCarSpecs() {
    const auto file = PhysicsFile::load(std::filesystem::path(SORVANNE_SAMPLE_DIR) / "map-data" / "SLUS-24680");
    if (!file) return std::nullopt;
    return file->specs("bmwm3gtre46");
}

}  // namespace sorvanne::test

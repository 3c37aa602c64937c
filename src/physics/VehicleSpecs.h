#pragma once

// One car's vehicle-physics record as physics.json gives it, under the data's own attribute names
// and units (lb·ft, mph, inches, millimetres, per cent). Per-axle arrays: front at 0, rear at 1.
// Per-gear arrays: reverse at 0, neutral at 1, forward gears from 2.

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace sorvanne {

struct VehicleSpecs {
    struct Chassis {
        float WHEEL_BASE = 0;
        float DRAG_COEFFICIENT = 0;
        float AERO_COEFFICIENT = 0;
        float AERO_CG = 0;
        float FRONT_AXLE = 0;
        float FRONT_WEIGHT_BIAS = 0;  // per cent on the front axle
        float ROLL_CENTER = 0;
        float SHOCK_BLOWOUT = 0;
        std::vector<float> SHOCK_VALVING;
        std::vector<float> RIDE_HEIGHT;  // inches
        std::vector<float> SHOCK_STIFFNESS;
        std::vector<float> SHOCK_EXT_STIFFNESS;
        std::vector<float> SWAYBAR_STIFFNESS;
        std::vector<float> TRAVEL;
        std::vector<float> SPRING_STIFFNESS;
        std::vector<float> SPRING_PROGRESSION;
        std::vector<float> TRACK_WIDTH;
        std::vector<float> SHOCK_DIGRESSION;
    };

    struct Tires {
        std::vector<float> SECTION_WIDTH;  // millimetres
        std::vector<float> ASPECT_RATIO;   // per cent
        std::vector<float> RIM_SIZE;       // inches
        std::vector<float> STATIC_GRIP;
        std::vector<float> DYNAMIC_GRIP;
        std::vector<float> GRIP_SCALE;
        std::vector<float> YAW_CONTROL;
        float YAW_SPEED = 0;
        float STEERING = 0;

        // Metres, from the rim, section width and aspect ratio of one axle.
        float radius(int axle) const;
    };

    struct Engine {
        std::vector<float> TORQUE;  // lb·ft, evenly spaced from IDLE to MAX_RPM
        std::vector<float> ENGINE_BRAKING;
        std::vector<float> SPEED_LIMITER;  // mph: limit, band
        float IDLE = 0;
        float MAX_RPM = 0;
        float RED_LINE = 0;
        float FLYWHEEL_MASS = 0;
    };

    struct Transmission {
        std::vector<float> GEAR_RATIO;
        std::vector<float> GEAR_EFFICIENCY;
        std::vector<float> DIFFERENTIAL;
        float FINAL_GEAR = 0;
        float TORQUE_SPLIT = 0;  // front axle's share
        float TORQUE_CONVERTER = 0;
        float CLUTCH_SLIP = 0;
        float SHIFT_SPEED = 0;
        float OPTIMAL_SHIFT = 0;
    };

    struct Brakes {
        std::vector<float> BRAKES;  // lb·ft
        std::vector<float> BRAKE_LOCK;
        float EBRAKE = 0;  // lb·ft
    };

    struct Induction {
        float HIGH_BOOST = 0;
        float LOW_BOOST = 0;
        float SPOOL = 0;
        float SPOOL_TIME_UP = 0;
        float SPOOL_TIME_DOWN = 0;
        float PSI = 0;
        float VACUUM = 0;
    };

    struct Nos {
        float TORQUE_BOOST = 0;
        float NOS_CAPACITY = 0;  // seconds
        float NOS_DISENGAGE = 0;
        float FLOW_RATE = 0;
        float RECHARGE_MIN = 0;
        float RECHARGE_MAX = 0;
        float RECHARGE_MIN_SPEED = 0;  // mph
        float RECHARGE_MAX_SPEED = 0;
    };

    struct RigidBodySpecs {
        float GRAVITY = 0;  // signed
        std::vector<float> WALL_FRICTION;
        std::vector<float> GROUND_FRICTION;
        std::vector<float> WALL_ELASTICITY;
        std::vector<float> GROUND_ELASTICITY;
        std::vector<float> WORLD_MOMENT_SCALE;
        std::vector<float> GROUND_MOMENT_SCALE;
    };

    // One chase-camera view: full screen at index 0, split screen at 1.
    struct CameraInfo {
        std::vector<float> FOV;
        std::vector<float> HEIGHT;
        std::vector<float> LAG;
        std::vector<float> ANGLE;
        std::vector<float> STIFFNESS;
        std::vector<float> LATOFFSET;
        std::vector<bool> TILTING;
        std::optional<std::vector<bool>> SELECTABLE;
    };

    std::string model;
    float mass = 0;
    std::vector<float> tensorScale;
    Chassis chassis;
    Tires tires;
    Engine engine;
    Transmission transmission;
    Brakes brakes;
    Induction induction;
    Nos nos;
    RigidBodySpecs rigidbody;
    std::optional<std::map<std::string, CameraInfo>> cameras;
};

}  // namespace sorvanne

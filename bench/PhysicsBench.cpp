#include "physics/EngineRacer.h"
#include "physics/FlatGround.h"
#include "physics/PVehicle.h"
#include "physics/PhysicsMath.h"
#include "physics/SuspensionRacer.h"
#include "physics/Tire.h"
#include "vehicle/Car.h"

#include <benchmark/benchmark.h>

namespace {

using sorvanne::VehicleSpecs;

// A rear-driven sports car with six gears.
VehicleSpecs benchSpecs() {
    VehicleSpecs s;
    s.mass = 1450;
    auto& c = s.chassis;
    c.WHEEL_BASE = 2.75f;
    c.FRONT_AXLE = 1.4f;
    c.FRONT_WEIGHT_BIAS = 52;
    c.DRAG_COEFFICIENT = 0.42f;
    c.AERO_COEFFICIENT = 0.012f;
    c.AERO_CG = 48;
    c.ROLL_CENTER = 18;
    c.SHOCK_BLOWOUT = 6;
    c.RIDE_HEIGHT = {5, 5.2f};
    c.SPRING_STIFFNESS = {620, 560};
    c.SPRING_PROGRESSION = {1.5f, 1.5f};
    c.TRACK_WIDTH = {1.52f, 1.54f};
    c.SHOCK_VALVING = {4, 4};
    c.SHOCK_STIFFNESS = {22, 20};
    c.SHOCK_EXT_STIFFNESS = {30, 27};
    c.SWAYBAR_STIFFNESS = {170, 110};
    c.TRAVEL = {4.5f, 4.8f};
    c.SHOCK_DIGRESSION = {0.35f, 0.35f};
    auto& t = s.tires;
    t.SECTION_WIDTH = {245, 265};
    t.ASPECT_RATIO = {40, 35};
    t.RIM_SIZE = {18, 18};
    t.STATIC_GRIP = {1.35f, 1.45f};
    t.DYNAMIC_GRIP = {1.1f, 1.2f};
    t.GRIP_SCALE = {1, 1.05f};
    t.YAW_CONTROL = {0.2f, 0.5f, 0.8f, 1};
    t.YAW_SPEED = 1;
    t.STEERING = 1;
    auto& e = s.engine;
    e.TORQUE = {150, 172, 193, 212, 228, 241, 251, 257, 260, 258, 253, 245, 234, 220, 204};
    e.ENGINE_BRAKING = {0.15f, 0.25f, 0.35f};
    e.SPEED_LIMITER = {175, 5};
    e.IDLE = 1000;
    e.MAX_RPM = 8000;
    e.RED_LINE = 7900;
    e.FLYWHEEL_MASS = 14;
    auto& g = s.transmission;
    g.GEAR_RATIO = {3.4f, 0, 5.5f, 3, 1.9f, 1.35f, 1.08f, 0.87f};
    g.GEAR_EFFICIENCY = {0.82f, 1, 0.9f, 0.91f, 0.92f, 0.93f, 0.94f, 0.93f};
    g.DIFFERENTIAL = {0, 0.35f, 0};
    g.FINAL_GEAR = 3.62f;
    g.CLUTCH_SLIP = 0.35f;
    g.SHIFT_SPEED = 0.09f;
    s.brakes = {{260, 190}, {0.55f, 0.45f}, 120};
    s.nos.TORQUE_BOOST = 0.35f;
    s.nos.NOS_CAPACITY = 8;
    s.nos.NOS_DISENGAGE = 0.5f;
    s.rigidbody.GRAVITY = -9.81f;
    return s;
}

// One loaded tyre update: slip, forces on the friction circle and wheel spin.
void BM_TireUpdateLoaded(benchmark::State& state) {
    const VehicleSpecs specs = benchSpecs();
    sorvanne::Tire tire(specs.tires.radius(1), 2, specs.tires, specs.brakes);
    tire.load = 3500;
    for (auto _ : state) {
        tire.roadSpeed = 20;
        tire.av = 21 / tire.radius;
        tire.driveTorque = 900;
        tire.brakeTorque = 0;
        tire.traction = 1;
        benchmark::DoNotOptimize(tire.updateLoaded(0.6f, 20, 20, 3500, sorvanne::kPhysicsStep));
    }
}
BENCHMARK(BM_TireUpdateLoaded);

// One drivetrain step in third gear under full throttle with nitrous.
void BM_EngineSimulate(benchmark::State& state) {
    const VehicleSpecs specs = benchSpecs();
    sorvanne::EngineRacer engine(specs);
    sorvanne::SuspensionRacer susp(specs, {0.9f, 0.65f, 2.25f});
    susp.numWheelsOnGround = 4;
    for (auto& t : susp.tires) t.compression = 0.03f;
    sorvanne::Controls controls;
    controls.gas = 1;
    controls.nos = true;
    engine.matchSpeed(25);
    susp.matchSpeed(25);
    const int gear = engine.gear;
    const float rpm = engine.rpm, w = engine.angularVelocity;
    for (auto _ : state) {
        // Back to the same cruise without recomputing the shift points.
        engine.gear = gear;
        engine.rpm = rpm;
        engine.angularVelocity = engine.transmissionVelocity = w;
        engine.gearShiftTimer = engine.sportShifting = 0;
        engine.clutch = sorvanne::Clutch{};
        engine.nosCapacity = 1;
        for (auto& t : susp.tires) t.av = 25 / t.radius;
        engine.simulate(sorvanne::kPhysicsStep, controls, susp, 25);
        benchmark::DoNotOptimize(engine.driveTorque);
    }
}
BENCHMARK(BM_EngineSimulate);

// One whole vehicle step on a level plane, in a steady corner at about 85 km/h.
void BM_PVehicleStep(benchmark::State& state) {
    sorvanne::FlatGround ground(0);
    sorvanne::PVehicle vehicle(benchSpecs(), {0.9f, 0.65f, 2.25f}, ground);
    vehicle.place({0, 0, 0}, 0, 1);
    vehicle.engine.matchSpeed(20);
    vehicle.susp.matchSpeed(20);
    vehicle.rb.linearVel = {0, 0, 20};
    sorvanne::DriverInput input;
    input.gas = 0.5f;
    input.steerRight = 0.2f;
    for (int i = 0; i < 600; ++i) vehicle.step(input);
    for (auto _ : state) {
        vehicle.step(input);
        benchmark::DoNotOptimize(vehicle.rb.position);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PVehicleStep);

// The worst frame of a car: a stall of 0.25 s or more runs the most steps one update allows.
void BM_CarUpdateStalledFrame(benchmark::State& state) {
    sorvanne::FlatGround ground(0);
    sorvanne::Car car;
    car.specs = benchSpecs();
    car.bodyHalf = {2.25f, 0.9f, 0.65f};
    car.place({0, 0, 0}, 0, ground, 1);
    sorvanne::DriverInput input;
    input.gas = 1;
    const sorvanne::Car::Input frame{0, 0, 0, false, input};
    for (auto _ : state) {
        car.update(0.3f, frame, ground);
        benchmark::DoNotOptimize(car.position);
    }
}
BENCHMARK(BM_CarUpdateStalledFrame);

}  // namespace

#include "physics/EngineRacer.h"
#include "physics/FlatGround.h"
#include "physics/PVehicle.h"
#include "physics/PhysicsFile.h"
#include "physics/PhysicsMath.h"
#include "physics/SuspensionRacer.h"
#include "physics/Tire.h"
#include "vehicle/Car.h"

#include <benchmark/benchmark.h>
#include <filesystem>
#include <optional>
#include <stdexcept>

namespace {

using sorvanne::VehicleSpecs;

// The sample data's sports car, as the game reads it.
VehicleSpecs benchSpecs() {
    const auto file =
        sorvanne::PhysicsFile::load(std::filesystem::path(SORVANNE_SAMPLE_DIR) / "map-data" / "SLUS-24680");
    const std::optional<VehicleSpecs> specs = file ? file->specs("bmwm3gtre46") : std::nullopt;
    if (!specs) throw std::runtime_error("the sample data has no physics record for bmwm3gtre46");
    return *specs;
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

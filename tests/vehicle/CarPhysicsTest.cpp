#include "vehicle/Car.h"

#include "physics/FlatGround.h"
#include "physics/PhysicsMath.h"
#include "physics/TestSpecs.h"

#include <cmath>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace sorvanne::test {
namespace {

// A model-less car with the test record, placed at the origin facing +X and rolling at 20 m/s.
std::unique_ptr<Car> rollingCar(FlatGround& ground) {
    auto car = std::make_unique<Car>();
    car->specs = testSpecs();
    car->bodyHalf = {2.25f, 0.9f, 0.65f};
    car->halfLength = 2.25f;
    car->halfWidth = 0.9f;
    car->place({0, 0, 0}, 0, ground, 1);
    PVehicle& v = *car->vehicle;
    v.rb.linearVel = rotate(v.rb.orientation, {0, 0, 1}) * 20.0f;
    v.susp.matchSpeed(20);
    v.engine.matchSpeed(20);
    return car;
}

Car::Input gas() {
    DriverInput d;
    d.gas = 1;
    return {0, 0, 0, false, d};
}

// The drawn position after `steps` steps: updates of exactly one step always draw the pose before
// their step.
glm::vec3 drawnAfter(int steps) {
    FlatGround ground;
    auto car = rollingCar(ground);
    for (int i = 0; i <= steps; ++i) car->update(kPhysicsStep, gas(), ground);
    return car->position;
}

void expectNear(const glm::vec3& a, const glm::vec3& b, const char* what) {
    EXPECT_NEAR(a.x, b.x, 1e-4f) << what;
    EXPECT_NEAR(a.y, b.y, 1e-4f) << what;
    EXPECT_NEAR(a.z, b.z, 1e-4f) << what;
}

TEST(CarPhysics, PlacementRestsTheAxleMidpointOnTheGround) {
    FlatGround ground(3);
    auto car = rollingCar(ground);
    car->place({10, 20, 5}, kPi / 2, ground, 1);
    // The body is centred on the point; its axle midpoint lies FRONT_AXLE − WHEEL_BASE / 2 ahead.
    expectNear(car->position, {10, 20 + 1.2f - 2.5f / 2, 3}, "position");
    EXPECT_NEAR(car->yaw, kPi / 2, 1e-5f);
    EXPECT_NEAR(car->pitch, 0, 1e-5f);
    EXPECT_EQ(car->speed, 0);
    EXPECT_EQ(car->velocity(), glm::vec3(0));
}

TEST(CarPhysics, FixedStepsBehindTheAccumulatorAndAnInterpolatedPose) {
    const glm::vec3 placed = drawnAfter(0), one = drawnAfter(1);
    ASSERT_GT(one.x - placed.x, 0.3f) << "the car rolls forward";

    {  // 0.01 s runs no step and draws the placed pose.
        FlatGround ground;
        auto car = rollingCar(ground);
        const glm::vec3 body = car->vehicle->rb.position;
        car->update(0.01f, gas(), ground);
        EXPECT_EQ(car->vehicle->rb.position, body);
        expectNear(car->position, placed, "no step");
    }
    {  // A stalled frame counts as 0.25 s: 15 steps, drawn at the pose before the last.
        FlatGround ground;
        auto car = rollingCar(ground);
        car->update(1.0f, gas(), ground);
        expectNear(car->position, drawnAfter(14), "15 steps");
        // Nothing left over: the next short frame draws between the last two steps again.
        car->update(0.5f * kPhysicsStep, gas(), ground);
        expectNear(car->position, (drawnAfter(14) + drawnAfter(15)) / 2.0f, "after the stall");
    }
    {  // Three half steps: none, one drawn at its start, then halfway.
        FlatGround ground;
        auto car = rollingCar(ground);
        const float half = 1.0f / 120;
        car->update(half, gas(), ground);
        expectNear(car->position, placed, "first half step");
        car->update(half, gas(), ground);
        expectNear(car->position, placed, "second half step");
        car->update(half, gas(), ground);
        expectNear(car->position, (placed + one) / 2.0f, "third half step");
    }
}

// The state of a scripted drive after `steps` physics steps.
struct EndState {
    glm::vec3 position, linearVel, angularVel;
    glm::quat orientation;
    float rpm;
    int gear, steps;
};

// The controls of a scripted drive at a physics step. Keyed on the physics clock, and changing only
// where frames of every rate tested begin, so every step sees the same controls at any rate.
using Script = DriverInput (*)(int step);

// The states a drive passes at the `checkpoints` (physics steps, rising) when frames of `dt`
// seconds are shown, the frame numbered `spikeFrame` lasting `spike` seconds. A frame that runs
// past a checkpoint records the step it ended on; a car that falls behind its frames leaves the
// later checkpoints out.
std::vector<EndState> drive(Script script, const std::vector<int>& checkpoints, const VehicleSpecs& specs, float dt,
                            int spikeFrame = -1, float spike = 0) {
    const int frames = int(2 * kPhysicsStep * float(checkpoints.back()) / dt) + 2;
    FlatGround ground;
    auto car = std::make_unique<Car>();
    car->specs = specs;
    car->bodyHalf = {2.25f, 0.9f, 0.65f};
    car->place({0, 0, 0}, 0.3f, ground, 1);
    const float start = car->vehicle->simTime;
    auto stepsDone = [&] { return int(std::lround((car->vehicle->simTime - start) / kPhysicsStep)); };
    std::vector<EndState> states;
    for (int frame = 0; frame < frames && states.size() < checkpoints.size(); ++frame) {
        car->update(frame == spikeFrame ? spike : dt, {0, 0, 0, false, script(stepsDone())}, ground);
        const PVehicle& v = *car->vehicle;
        while (states.size() < checkpoints.size() && stepsDone() >= checkpoints[states.size()])
            states.push_back(
                {v.rb.position, v.rb.linearVel, v.rb.angularVel, v.rb.orientation, v.engine.rpm, v.engine.gear, stepsDone()});
    }
    return states;
}

// 10 s: full gas, a gentle curve, braking, a handbrake turn and nitrous. Changes fall on even step
// counts, where 30 Hz frames (two steps each) begin, and on whole seconds.
DriverInput mixedDrive(int step) {
    DriverInput d;
    if (step < 120) {
        d.gas = 1;
    } else if (step < 240) {
        d.gas = 0.6f;
        d.steerLeft = 0.5f;
    } else if (step < 360) {
        d.brake = 1;
    } else if (step < 420) {
        d.gas = 0.3f;
        d.steerRight = 1;
        d.handBrake = 1;
    } else {
        d.gas = 1;
        d.nos = true;
    }
    return d;
}

EndState drive(float dt, int spikeFrame = -1, float spike = 0, const VehicleSpecs& specs = testSpecs()) {
    const std::vector<EndState> states = drive(mixedDrive, {600}, specs, dt, spikeFrame, spike);
    return states.empty() ? EndState{} : states.front();
}

void expectSame(const EndState& state, const EndState& reference, const std::string& what) {
    EXPECT_EQ(state.steps, reference.steps) << what;
    EXPECT_EQ(state.position, reference.position) << what;
    EXPECT_EQ(state.linearVel, reference.linearVel) << what;
    EXPECT_EQ(state.angularVel, reference.angularVel) << what;
    EXPECT_EQ(state.orientation, reference.orientation) << what;
    EXPECT_EQ(state.rpm, reference.rpm) << what;
    EXPECT_EQ(state.gear, reference.gear) << what;
}

// 8 and 15 Hz are what a software GPU draws.
TEST(CarPhysics, TheSameDriveEndsInTheSameStateAtAnyDisplayRate) {
    const EndState reference = drive(1.0f / 60);
    ASSERT_GT(glm::length(reference.position), 20) << "the script drives the car";
    const struct {
        const char* name;
        EndState state;
    } runs[] = {
        {"8 Hz", drive(1.0f / 8)},
        {"15 Hz", drive(1.0f / 15)},
        {"30 Hz", drive(1.0f / 30)},
        {"144 Hz", drive(1.0f / 144)},
        {"240 Hz", drive(1.0f / 240)},
        {"60 Hz with a 0.3 s frame", drive(1.0f / 60, 200, 0.3f)},
    };
    for (const auto& r : runs) expectSame(r.state, reference, r.name);
}

// What a new player tries first, each phase starting on a whole second: a launch through 30 km/h,
// letting go until the car stands, pulling away again, full lock with a little gas, then with full
// gas (the launch's burn-out spins the car).
DriverInput lowSpeedDrive(int step) {
    DriverInput d;
    if (step < 120 || (step >= 360 && step < 420)) d.gas = 1;
    if (step >= 420) {
        d.gas = step < 600 ? 0.3f : 1;
        d.steerRight = 1;
    }
    return d;
}

TEST(CarPhysics, TheSampleCarsLowSpeedDrivePassesTheSameStatesAtAnyDisplayRate) {
    const std::optional<VehicleSpecs> specs = sampleCarSpecs();
    ASSERT_TRUE(specs);
    const std::vector<int> phases = {120, 360, 420, 600, 780};
    const std::vector<EndState> reference = drive(lowSpeedDrive, phases, *specs, 1.0f / 60);
    ASSERT_EQ(reference.size(), phases.size());
    auto kmh = [](const EndState& s) { return glm::length(s.linearVel) * 3.6f; };
    ASSERT_GT(kmh(reference[0]), 30) << "the launch passes 30 km/h";
    ASSERT_LT(kmh(reference[1]), 0.1f) << "letting go stops the car";
    ASSERT_GT(std::fabs(glm::dot(reference[4].angularVel, glm::vec3(0, 1, 0))), 1) << "full lock turns the car";
    for (const float hz : {8.0f, 15.0f, 30.0f, 144.0f, 240.0f}) {
        const std::vector<EndState> run = drive(lowSpeedDrive, phases, *specs, 1 / hz);
        ASSERT_EQ(run.size(), phases.size()) << hz << " Hz";
        for (size_t i = 0; i < phases.size(); ++i)
            expectSame(run[i], reference[i], std::to_string(int(hz)) + " Hz at step " + std::to_string(phases[i]));
    }
}

// FNV-1a over the bit patterns of the end state: any change to a single float changes it.
uint64_t hashOf(const EndState& s) {
    uint64_t h = 0xcbf29ce484222325ull;
    auto add = [&](const void* data, size_t size) {
        for (size_t i = 0; i < size; ++i) h = (h ^ static_cast<const uint8_t*>(data)[i]) * 0x100000001b3ull;
    };
    add(&s.position, sizeof s.position);
    add(&s.linearVel, sizeof s.linearVel);
    add(&s.angularVel, sizeof s.angularVel);
    add(&s.orientation, sizeof s.orientation);
    add(&s.rpm, sizeof s.rpm);
    add(&s.gear, sizeof s.gear);
    add(&s.steps, sizeof s.steps);
    return h;
}

// Pinned: a change to the dynamics or to the sample car's record shows up here. When the change
// is meant, put the new value in.
TEST(CarPhysics, TheSampleCarsScriptedDriveEndsAtItsPinnedState) {
    const std::optional<VehicleSpecs> specs = sampleCarSpecs();
    ASSERT_TRUE(specs);
    const EndState end = drive(1.0f / 60, -1, 0, *specs);
    EXPECT_GT(glm::length(end.position), 20) << "the script drives the car";
    EXPECT_EQ(hashOf(end), 0x787dc9be64488dfdull) << std::hex << "end state hash 0x" << hashOf(end);
}

}  // namespace
}  // namespace sorvanne::test

#include "TestSpecs.h"
#include "physics/FlatGround.h"
#include "physics/PVehicle.h"
#include "physics/PhysicsMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

namespace sorvanne {
namespace {

using test::sampleCarSpecs;
using test::testSpecs;

const glm::vec3 kDimension{0.9f, 0.65f, 2.25f};

float forwardSpeed(const PVehicle& v) { return inverseRotate(v.rb.orientation, v.rb.linearVel).z; }

void stepTimes(PVehicle& v, int n, const DriverInput& input = {}) {
    for (int i = 0; i < n; ++i) v.step(input);
}

// A level ground at 0 with walls.
struct WalledGround final : PhysicsGround {
    std::optional<GroundHit> ground(float x, float y, float z, float step) override {
        return plane.ground(x, y, z, step);
    }
    std::vector<Wall> walls(glm::vec2, float) override { return list; }

    FlatGround plane{0};
    std::vector<Wall> list;
};

TEST(FlatGround, AnswersTheLevelPlaneWithinTheStep) {
    FlatGround ground(2);
    EXPECT_FALSE(ground.ground(5, -7, 1, 0.5f));
    const auto hit = ground.ground(5, -7, 1, 1);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->z, 2);
    EXPECT_EQ(hit->normal, glm::vec3(0, 0, 1));
    EXPECT_TRUE(ground.walls({0, 0}, 100).empty());
}

TEST(PVehicle, PlacesTheCarAtRestOnTheGround) {
    FlatGround ground(2);
    PVehicle v(testSpecs(), kDimension, ground);
    EXPECT_EQ(v.simTime, kPhysicsStep);
    // Ride height less static compression, averaged over the axles, below the body's half height.
    const float rest = 0.65f + ((5 * kInchToM - v.staticCompression[0]) + (6 * kInchToM - v.staticCompression[1])) / 2;
    EXPECT_FLOAT_EQ(v.restHeight(), rest);

    v.rb.linearVel = {1, 2, 3};
    v.controls.gas = 1;
    v.place({10, 20, 1.5f}, kPi / 2, 1);
    EXPECT_EQ(v.rb.position, glm::vec3(-20, 2 + rest, 10));
    EXPECT_EQ(v.rb.linearVel, glm::vec3(0));
    EXPECT_EQ(v.controls.gas, 0);
    // A quarter turn to the left: the nose points along world +Y, physics −X.
    const glm::vec3 nose = rotate(v.rb.orientation, {0, 0, 1});
    EXPECT_NEAR(glm::distance(nose, glm::vec3(-1, 0, 0)), 0, 1e-6f);
    for (const Tire& t : v.susp.tires) EXPECT_EQ(t.compression, v.staticCompression[t.axleIndex]);

    // Too far below the ground for the probe: the body goes above the given point.
    v.place({10, 20, 0}, 0, 1);
    EXPECT_FLOAT_EQ(v.rb.position.y, rest);

    stepTimes(v, 5);
    v.place({0, 0, 2}, 0, 1);
    EXPECT_FLOAT_EQ(v.simTime, 6 * kPhysicsStep);
}

TEST(PVehicle, RestStaysAtRest) {
    FlatGround ground(0);
    PVehicle v(testSpecs(), kDimension, ground);
    v.place({0, 0, 0}, 0.3f, 1);
    const glm::vec3 start = v.rb.position;
    stepTimes(v, 600);
    EXPECT_NEAR(glm::distance(v.rb.position, start), 0, 1e-4f);
    EXPECT_EQ(v.rb.linearVel, glm::vec3(0));
    EXPECT_EQ(v.rb.angularVel, glm::vec3(0));
    EXPECT_EQ(v.susp.numWheelsOnGround, 4);
    EXPECT_EQ(v.engine.gear, 2);
    EXPECT_EQ(v.lastImpact, 0);
}

TEST(PVehicle, PedalsReachTheDrivetrainThroughADeadBand) {
    const struct {
        float gas, brake, handBrake;
        float expectedGas, expectedBrake;
    } cases[] = {
        {0.96f, 0.04f, 0, 1, 0},
        {0.5f, 0.3f, 0, 0.5f, 0.3f},
        {0, 1, 0.5f, 0, 0},  // the hand brake takes the foot brake away
    };
    for (const auto& c : cases) {
        FlatGround ground(0);
        PVehicle v(testSpecs(), kDimension, ground);
        v.place({0, 0, 0}, 0, 1);
        v.rb.linearVel = {0, 0, 10};  // fast enough that neither reverse nor the hold brake step in
        DriverInput input;
        input.gas = c.gas;
        input.brake = c.brake;
        input.handBrake = c.handBrake;
        input.steerLeft = 0.25f;
        v.step(input);
        EXPECT_EQ(v.controls.gas, c.expectedGas);
        EXPECT_EQ(v.controls.brake, c.expectedBrake);
        EXPECT_EQ(v.controls.handBrake, c.handBrake);
        EXPECT_EQ(v.controls.steering, -0.25f);
    }
}

TEST(PVehicle, HoldBrakeWhenCoasting) {
    const struct {
        float forward;
        int gear;
        float brake;
    } cases[] = {
        {0, 2, 1}, {4, 2, 0.625f}, {8, 2, 0}, {-5, 0, 0.625f}, {-12, 0, 0.25f},
    };
    for (const auto& c : cases) {
        FlatGround ground(0);
        PVehicle v(testSpecs(), kDimension, ground);
        v.place({0, 0, 0}, 0, 1);
        v.engine.gear = c.gear;
        v.rb.linearVel = {0, 0, c.forward};
        v.step({});
        EXPECT_EQ(v.engine.gear, c.gear) << c.forward;
        EXPECT_FLOAT_EQ(v.controls.brake, c.brake) << c.forward;
        EXPECT_EQ(v.controls.gas, 0) << c.forward;
    }
}

TEST(PVehicle, BrakeFromStandstillReversesAndReleasingSelectsFirst) {
    FlatGround ground(0);
    PVehicle v(testSpecs(), kDimension, ground);
    v.place({0, 0, 0}, 0, 1);
    DriverInput brake;
    brake.brake = 1;
    v.step(brake);
    EXPECT_EQ(v.engine.gear, 0);
    EXPECT_EQ(v.controls.gas, 1);  // the pedals swap in reverse
    EXPECT_EQ(v.controls.brake, 0);
    stepTimes(v, 30, brake);
    EXPECT_LT(forwardSpeed(v), -1);
    EXPECT_GT(forwardSpeed(v), -5);
    v.step({});
    EXPECT_EQ(v.engine.gear, 2);
}

TEST(PVehicle, ShiftButtonsActWhenPressed) {
    FlatGround ground(0);
    PVehicle v(testSpecs(), kDimension, ground);
    v.place({0, 0, 0}, 0, 1);
    v.engine.automatic = false;
    DriverInput up;
    up.shiftUp = true;
    stepTimes(v, 40, up);  // held far longer than a shift takes
    EXPECT_EQ(v.engine.gear, 3);
    v.step({});
    v.step(up);
    EXPECT_EQ(v.engine.gear, 4);
    stepTimes(v, 20);
    DriverInput down;
    down.shiftDown = true;
    stepTimes(v, 40, down);
    EXPECT_EQ(v.engine.gear, 3);
}

TEST(PVehicle, FallsOntoItsWheels) {
    FlatGround ground(0);
    PVehicle v(testSpecs(), kDimension, ground);
    v.place({0, 0, 0}, 0, 1);
    v.rb.position.y += 2;
    float lowest = v.rb.position.y;
    for (int i = 0; i < 240; ++i) {
        v.step({});
        lowest = std::min(lowest, v.rb.position.y);
    }
    EXPECT_EQ(v.susp.numWheelsOnGround, 4);
    EXPECT_GT(lowest, kDimension.y);  // the body never touched the ground
    EXPECT_NEAR(v.rb.position.y, v.restHeight(), 0.05f);
    EXPECT_LT(glm::length(v.rb.linearVel), 1e-3f);
    EXPECT_EQ(v.lastImpact, 0);
}

TEST(PVehicle, GroundHoldsACarOnItsRoof) {
    FlatGround ground(0);
    PVehicle v(testSpecs(), kDimension, ground);
    v.place({0, 0, 0}, 0, 1);
    v.rb.orientation = glm::angleAxis(kPi, glm::vec3(0, 0, 1));
    v.rb.position.y = kDimension.y - 0.05f;  // roof 5 cm into the ground
    v.rb.linearVel = {0, -3, 0};
    v.step({});
    // Pushed out at its deepest point, and no longer falling as fast.
    EXPECT_TRUE(v.rb.hadCollision);
    EXPECT_NEAR(v.rb.position.y, kDimension.y, 1e-4f);
    EXPECT_GT(v.rb.linearVel.y, -2.9f);
    for (int i = 0; i < 180; ++i) {
        v.step({});
        EXPECT_EQ(v.susp.numWheelsOnGround, 0);
    }
    EXPECT_NEAR(v.rb.position.y, kDimension.y, 0.03f);
    EXPECT_EQ(v.lastImpact, 0);  // ground contacts are not wall impacts
}

TEST(PVehicle, WallStopsTheCar) {
    const struct {
        const char* name;
        float speed;
        float wallTop;
        bool hits;
    } cases[] = {
        {"slow", 8, 3, true},
        {"fast", 30, 3, true},
        {"kerb below the body", 8, 0.2f, false},
    };
    for (const auto& c : cases) {
        WalledGround ground;
        ground.list.push_back({{12, -10}, {12, 10}, -1, c.wallTop});
        PVehicle v(testSpecs(), kDimension, ground);
        v.place({0, 0, 0}, 0, 1);
        v.engine.matchSpeed(c.speed);
        v.susp.matchSpeed(c.speed);
        v.rb.linearVel = {0, 0, c.speed};
        DriverInput cruise;
        cruise.gas = 0.3f;
        float nose = 0;
        for (int i = 0; i < 240 && v.lastImpact == 0; ++i) {
            v.step(cruise);
            nose = std::max(nose, physicsToWorld(v.rb.position).x + kDimension.z);
        }
        if (!c.hits) {
            EXPECT_EQ(v.lastImpact, 0) << c.name;
            EXPECT_GT(nose, 17) << c.name;
            continue;
        }
        EXPECT_GT(v.lastImpact, c.speed * 0.5f) << c.name;
        EXPECT_LT(v.lastImpact, c.speed * 1.2f) << c.name;
        EXPECT_LT(nose, 12.1f) << c.name;
        EXPECT_LT(forwardSpeed(v), c.speed * 0.5f) << c.name;
        EXPECT_EQ(v.susp.collisionTimer, clampf((v.lastImpact - 10) / 30, 0, 1)) << c.name;
        // It stays on its side of the wall.
        stepTimes(v, 60);
        EXPECT_LT(physicsToWorld(v.rb.position).x, 12) << c.name;
    }
}

TEST(PVehicle, NoseAgainstAWallTurnsAwayWhenSteered) {
    WalledGround ground;
    ground.list.push_back({{10, -10}, {10, 10}, -1, 3});
    PVehicle v(testSpecs(), kDimension, ground);
    v.place({10 - kDimension.z - 0.02f, 0, 0}, 0, 1);
    v.rb.linearVel = {0, 0, 2};
    v.step({});
    EXPECT_GT(v.lastImpact, 0);
    EXPECT_EQ(v.susp.wallNoseTurn, -1);  // square on: no side component
}

// Steps two vehicles through the same varied script and returns their state in raw bytes.
std::vector<unsigned char> scriptedRun() {
    WalledGround ground;
    ground.list.push_back({{60, -100}, {60, 100}, -1, 3});
    PVehicle v(testSpecs(), kDimension, ground);
    v.place({0, 0, 0}, 0.1f, 1);
    for (int i = 0; i < 900; ++i) {
        DriverInput in;
        in.gas = i < 400 ? 1.0f : 0.4f;
        in.steerRight = i > 200 && i < 300 ? 0.7f : 0;
        in.steerLeft = i > 450 && i < 520 ? 1.0f : 0;
        in.handBrake = i > 470 && i < 490 ? 1.0f : 0;
        in.brake = i > 700 ? 1.0f : 0;
        in.nos = i > 100 && i < 250;
        in.shiftUp = i == 320;
        v.step(in);
    }
    std::vector<unsigned char> bytes;
    auto put = [&](const void* p, size_t n) {
        const auto* b = static_cast<const unsigned char*>(p);
        bytes.insert(bytes.end(), b, b + n);
    };
    put(&v.rb.position, sizeof v.rb.position);
    put(&v.rb.orientation, sizeof v.rb.orientation);
    put(&v.rb.linearVel, sizeof v.rb.linearVel);
    put(&v.rb.angularVel, sizeof v.rb.angularVel);
    put(&v.engine.rpm, sizeof v.engine.rpm);
    put(&v.engine.gear, sizeof v.engine.gear);
    put(&v.lastImpact, sizeof v.lastImpact);
    for (const Tire& t : v.susp.tires) {
        put(&t.av, sizeof t.av);
        put(&t.compression, sizeof t.compression);
        put(&t.slip, sizeof t.slip);
    }
    return bytes;
}

TEST(PVehicle, SameInputsGiveTheSameState) {
    const std::vector<unsigned char> first = scriptedRun();
    EXPECT_EQ(first, scriptedRun());
}

// A state gone non-finite (a bad collision, a wild record) must still let every step finish.
TEST(PVehicle, StepsCompleteFromANonFiniteState) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    for (const float bad : {nan, inf, -inf}) {
        FlatGround ground(0);
        PVehicle v(testSpecs(), kDimension, ground);
        v.place({0, 0, 0}, 0, 1);
        stepTimes(v, 5);
        v.rb.linearVel = {bad, 0, bad};
        v.rb.angularVel = {0, bad, 0};
        DriverInput input;
        input.gas = 1;
        input.steerRight = 1;
        input.handBrake = 1;
        stepTimes(v, 30, input);
        v.rb.position.y = bad;
        stepTimes(v, 30, input);
        SUCCEED() << bad;
    }
}

// Degrees, positive when the nose has turned to the right of where it started.
float headingDegrees(const PVehicle& v) {
    const glm::vec3 f = rotate(v.rb.orientation, {0, 0, 1});
    return std::atan2(f.x, f.z) * 180 / kPi;
}

// The sample data's sports car, driven flat out on a level plane.
TEST(PVehicle, SampleCarAcceleratesPlausibly) {
    const std::optional<VehicleSpecs> specs = sampleCarSpecs();
    ASSERT_TRUE(specs);
    const struct {
        bool nos;
        float kmh, within;
    } cases[] = {{false, 100, 10}, {true, 200, 60}};
    for (const auto& c : cases) {
        FlatGround ground(0);
        PVehicle v(*specs, kDimension, ground);
        v.place({0, 0, 0}, 0, 1);
        DriverInput input;
        input.gas = 1;
        input.nos = c.nos;
        int steps = 0;
        while (steps < 60 * 60 && glm::length(v.rb.linearVel) * 3.6f < c.kmh) {
            v.step(input);
            ++steps;
        }
        EXPECT_LT(static_cast<float>(steps) / 60, c.within) << c.kmh;
        EXPECT_EQ(v.susp.numWheelsOnGround, 4);
    }
}

// Floored after standing at idle, as a driver pulls away: the launch's burn-out must end and let the
// gearbox shift up, not leave the car turning on the limiter with its rear wheels spinning. Several
// body sizes and idle times, since a spin-out hangs on small differences at the launch.
TEST(PVehicle, SampleCarPullsAwayFromIdleAndShiftsUp) {
    const std::optional<VehicleSpecs> specs = sampleCarSpecs();
    ASSERT_TRUE(specs);
    const struct {
        int idleSteps;
        glm::vec3 dimension;
    } cases[] = {{120, {0.92f, 0.65f, 2.3f}}, {120, kDimension}, {45, {0.85f, 0.65f, 2.1f}}, {0, kDimension}};
    for (const auto& c : cases) {
        FlatGround ground(0);
        PVehicle v(*specs, c.dimension, ground);
        v.place({0, 0, 0}, 0, 5);
        stepTimes(v, c.idleSteps);
        DriverInput input;
        input.gas = 1;
        int upshifts = 0;
        float fastest = 0, lost = 0;  // the most speed given up once first gear is left
        for (int i = 0; i < 11 * 60; ++i) {
            const int gear = v.engine.gear;
            v.step(input);
            const float kmh = glm::length(v.rb.linearVel) * 3.6f;
            upshifts += v.engine.gear > gear;
            fastest = std::max(fastest, kmh);
            if (upshifts > 0) lost = std::max(lost, fastest - kmh);
        }
        const std::string at = "idle " + std::to_string(c.idleSteps) + " steps, length " + std::to_string(c.dimension.z);
        EXPECT_GT(glm::length(v.rb.linearVel) * 3.6f, 120) << at;
        EXPECT_GE(upshifts, 3) << at;
        EXPECT_LT(lost, 3) << at << ": slowed down flat out";
        EXPECT_LT(std::fabs(headingDegrees(v)), 30) << at;
    }
}

// Launches from rest through wheelspin and the first shifts without steering. Short of full gas no
// burn-out starts, so the car must keep its heading and a yaw kick either way must play out as a
// mirror image. At full gas the burn-out gives the right rear the larger torque share and less
// grip, because on a tie the left rear counts as the most slipping tyre: the car turns right.
TEST(PVehicle, SampleCarLaunchesStraightUnlessABurnOutPullsIt) {
    const std::optional<VehicleSpecs> specs = sampleCarSpecs();
    ASSERT_TRUE(specs);
    auto launch = [&](float gas, float yawKick) {
        FlatGround ground(0);
        PVehicle v(*specs, kDimension, ground);
        v.place({0, 0, 0}, 0, 1);
        v.rb.angularVel = {0, yawKick, 0};
        DriverInput input;
        input.gas = gas;
        bool spun = false, burnOut = false;
        for (int i = 0; i < 4 * 60; ++i) {
            v.step(input);
            spun = spun || v.susp.tires[2].traction < 0.5f;
            burnOut = burnOut || v.susp.boState != 0;
        }
        EXPECT_TRUE(spun) << gas;
        EXPECT_EQ(burnOut, gas >= 1) << gas;
        EXPECT_GT(v.engine.gear, 2) << gas;
        return headingDegrees(v);
    };

    EXPECT_NEAR(launch(0.9f, 0), 0, 1);
    const float left = launch(0.9f, -0.2f), right = launch(0.9f, 0.2f);
    EXPECT_GT(right, 1);
    EXPECT_NEAR(left, -right, 0.25f);
    EXPECT_GT(launch(1, 0), 5);
}

bool finiteState(const PVehicle& v) {
    const auto finite3 = [](const glm::vec3& a) {
        return std::isfinite(a.x) && std::isfinite(a.y) && std::isfinite(a.z);
    };
    return finite3(v.rb.position) && finite3(v.rb.linearVel) && finite3(v.rb.angularVel) && std::isfinite(v.engine.rpm);
}

// Values physics.json may hold however far out of scale: the runs the physics bench makes end in
// finite state, and a step such a value makes overflow is told once, naming the value.
TEST(PVehicle, FarOutValuesLeaveTheStateFinite) {
    const std::optional<VehicleSpecs> sample = sampleCarSpecs();
    ASSERT_TRUE(sample);
    const struct {
        const char* value;  // as the line names it
        std::function<void(VehicleSpecs&)> change;
    } cases[] = {
        {"engine.IDLE = 3e+38", [](VehicleSpecs& s) { s.engine.IDLE = 3e38f; }},
        {"engine.IDLE = -3e+38", [](VehicleSpecs& s) { s.engine.IDLE = -3e38f; }},
        {"engine.RED_LINE = 3e+38", [](VehicleSpecs& s) { s.engine.RED_LINE = 3e38f; }},
        {"engine.RED_LINE = -3e+38", [](VehicleSpecs& s) { s.engine.RED_LINE = -3e38f; }},
        {"engine.MAX_RPM = 3e+38", [](VehicleSpecs& s) { s.engine.MAX_RPM = 3e38f; }},
        {"engine.MAX_RPM = -3e+38", [](VehicleSpecs& s) { s.engine.MAX_RPM = -3e38f; }},
        {"engine.TORQUE[8] = 3e+38", [](VehicleSpecs& s) { s.engine.TORQUE[8] = 3e38f; }},
        {"engine.FLYWHEEL_MASS = 3e+38", [](VehicleSpecs& s) { s.engine.FLYWHEEL_MASS = 3e38f; }},
        {"transmission.GEAR_RATIO[2] = 3e+38", [](VehicleSpecs& s) { s.transmission.GEAR_RATIO[2] = 3e38f; }},
        {"transmission.FINAL_GEAR = 3e+38", [](VehicleSpecs& s) { s.transmission.FINAL_GEAR = 3e38f; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        VehicleSpecs specs = *sample;
        c.change(specs);
        FlatGround ground(0);
        testing::internal::CaptureStderr();
        PVehicle v(specs, kDimension, ground);
        const auto rollingStart = [&] {
            v.place({0, 0, 0}, 0, 50);
            v.rb.linearVel = rotate(v.rb.orientation, {0, 0, 1}) * 27.7778f;
            v.susp.matchSpeed(27.7778f);
            v.engine.matchSpeed(27.7778f);
        };
        DriverInput gas, brake, corner, pull, drive;
        gas.gas = 1;
        brake.brake = 1;
        corner.gas = 0.6f;
        corner.steerRight = 1;
        pull.steerRight = 1;
        pull.handBrake = 1;
        drive.gas = 1;
        drive.steerRight = 0.3f;

        v.place({0, 0, 0}, 0, 50);
        stepTimes(v, 120);
        stepTimes(v, 1200, gas);
        EXPECT_TRUE(finiteState(v)) << "acceleration";
        rollingStart();
        stepTimes(v, 1200, brake);
        EXPECT_TRUE(finiteState(v)) << "braking";
        rollingStart();
        stepTimes(v, 180, corner);
        EXPECT_TRUE(finiteState(v)) << "cornering";
        rollingStart();
        stepTimes(v, 36, pull);
        stepTimes(v, 120, drive);
        EXPECT_TRUE(finiteState(v)) << "handbrake turn";
        v.place({0, 0, 0}, 0, 50);
        for (int i = 0; i < 1200; ++i) {
            gas.nos = glm::length(v.rb.linearVel) * 3.6f > 50;
            v.step(gas);
        }
        EXPECT_TRUE(finiteState(v)) << "nitrous";

        const std::string err = testing::internal::GetCapturedStderr();
        if (!err.empty()) {
            EXPECT_EQ(err, "physics.json: BMWM3GTRE46: las cuentas del motor se desbordan con " + std::string(c.value) +
                               "; el motor no da par\n");
        }
    }
}

}  // namespace
}  // namespace sorvanne

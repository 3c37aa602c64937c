#include "vehicle/Car.h"

#include "core/MathUtil.h"
#include "vehicle/CarTesting.h"

#include <cmath>
#include <gtest/gtest.h>

namespace sorvanne::test {
namespace {

constexpr float kDt = 1.0f / 60;

// A car of 4.4 × 1.8 m with no model, as the arcade model sees it.
std::unique_ptr<Car> bareCar() {
    auto car = std::make_unique<Car>();
    car->halfLength = 2.2f;
    car->halfWidth = 0.9f;
    return car;
}

Car::Input pedals(float throttle, float brake = 0, float steer = 0, bool handBrake = false) {
    return {throttle, brake, steer, handBrake, std::nullopt};
}

TEST(CarArcade, PedalsFollowTheSpeedLaw) {
    FlatWorld flat;
    const struct {
        const char* name;
        float startSpeed;
        Car::Input input;
        float expected;
    } cases[] = {
        // No drag at exactly 0 before the throttle acts; after it, drag of the new speed.
        {"throttle from rest", 0, pedals(1), 9.5f * kDt - kDt * (0.0009f * 9.5f * kDt * 9.5f * kDt + 0.6f)},
        {"braking hard", 20, pedals(0, 1), 20 - 26 * kDt - kDt * (0.0009f * (20 - 26 * kDt) * (20 - 26 * kDt) + 0.6f)},
        // At or below 0.5 m/s the brake pedal slows gently, then reverses.
        {"brake slows gently", 0.3f, pedals(0, 1), 0.3f - 5.7f * kDt - kDt * (0.0009f * (0.3f - 5.7f * kDt) * (0.3f - 5.7f * kDt) + 0.6f)},
        {"brake reverses", 0, pedals(0, 1), -5.7f * kDt + kDt * (0.0009f * 5.7f * kDt * 5.7f * kDt + 0.6f)},
        {"coasting stops exactly", 0.04f, pedals(0), 0},
        {"no faster than 75", 80, pedals(1), 75},
        {"no faster than 15 backwards", -20, pedals(0, 1), -15},
    };
    for (const auto& c : cases) {
        auto car = bareCar();
        car->speed = c.startSpeed;
        car->update(kDt, c.input, flat.world);
        EXPECT_NEAR(car->speed, c.expected, 1e-5f) << c.name;
        EXPECT_EQ(car->velocity().z, 0) << c.name;
    }
}

TEST(CarArcade, TurnsOnlyWhenMovingAndMostAroundThreeMetresASecond) {
    FlatWorld flat;
    auto turned = [&](float speed) {
        auto car = bareCar();
        car->speed = speed;
        car->steer = 1;
        car->update(kDt, pedals(0, 0, 1), flat.world);
        return car->yaw;
    };
    EXPECT_EQ(turned(0), 0);
    EXPECT_GT(turned(3), turned(1));
    EXPECT_GT(turned(3), turned(30));
    EXPECT_GT(turned(3), 0);  // positive steer turns left
    EXPECT_LT(turned(-3), 0); // reversing turns the other way
}

TEST(CarArcade, ADriverInputDrivesTheCar) {
    FlatWorld flat;
    auto car = bareCar();
    DriverInput driver;
    driver.gas = 1;
    driver.steerLeft = 1;
    const Car::Input input{0, 0, 0, false, driver};
    for (int i = 0; i < 120; ++i) car->update(kDt, input, flat.world);
    EXPECT_GT(car->speed, 10);
    EXPECT_GT(car->yaw, 0.1f);
    EXPECT_GT(glm::length(glm::vec2(car->position)), 10);
    EXPECT_EQ(car->lastDriver, driver);
}

TEST(CarArcade, AWallBouncesTheCarBack) {
    FlatWorld flat;
    // Beyond this frame's step but within half a body length of it.
    flat.world.dynamicWalls.push_back({{2.5f, -10}, {2.5f, 10}, -5, 5});
    auto car = bareCar();
    car->speed = 20;
    const float v = car->speed - kDt * (0.0009f * car->speed * car->speed + 0.6f);
    car->update(kDt, pedals(0), flat.world);
    EXPECT_NEAR(car->speed, -0.25f * v, 1e-5f);
    EXPECT_EQ(car->position.x, 0);
    EXPECT_NE(car->spin, 0);
}

TEST(CarArcade, FallsToTheGroundAndLeansWithIt) {
    // A slope rising 10 cm per metre along x.
    FlatWorld slope(0, 0.1f);
    auto car = bareCar();
    car->position = {0, 0, 1.0f};
    for (int i = 0; i < 60; ++i) car->update(kDt, pedals(0), slope.world);
    EXPECT_TRUE(car->grounded);
    EXPECT_FLOAT_EQ(car->position.z, 0);
    EXPECT_NEAR(car->pitch, std::atan(0.1f), 0.01f);
    EXPECT_NEAR(car->roll, 0, 1e-6f);

    // Turned to face +Y, the slope rises to its right: the left side is lower.
    car->yaw = kPi / 2;
    for (int i = 0; i < 60; ++i) car->update(kDt, pedals(0), slope.world);
    EXPECT_NEAR(car->roll, -std::atan(0.1f), 0.01f);
    EXPECT_NEAR(car->pitch, 0, 0.01f);
}

TEST(CarArcade, WithoutGroundTheFallStopsBelowTheWorld) {
    DataFolder empty;
    CollisionWorld nothing(empty.path());
    auto car = bareCar();
    for (int i = 0; i < 600; ++i) car->update(kDt, pedals(0), nothing);
    EXPECT_FALSE(car->grounded);
    EXPECT_LT(car->position.z, -50);
    EXPECT_EQ(car->vz, 0);
}

// Ground that is not the world collision: garages and menus.
struct Plane : PhysicsGround {
    std::optional<GroundHit> ground(float, float, float, float) override { return GroundHit{2, {0, 0, 1}}; }
    std::vector<Wall> walls(glm::vec2, float) override { return {}; }
};

TEST(CarArcade, PlacementAndOtherGrounds) {
    Plane plane;
    auto car = bareCar();
    car->speed = 5;
    car->vz = -1;
    car->place({10, 20, -3}, 1.5f, plane, 50);
    EXPECT_EQ(car->position, glm::vec3(10, 20, 2));
    EXPECT_EQ(car->yaw, 1.5f);
    EXPECT_EQ(car->speed, 0);
    EXPECT_EQ(car->vz, 0);

    // An arcade car does not move on a ground without walls, and has nothing to reset.
    car->update(kDt, pedals(1), plane);
    car->reset();
    EXPECT_EQ(car->position, glm::vec3(10, 20, 2));
    EXPECT_EQ(car->speed, 0);
}

TEST(CarArcade, PlacedOnTheSampleCityAtItsSafehouse) {
    CollisionWorld city(sampleData());
    auto car = bareCar();
    car->place({400, 120, 0.5f}, kPi / 2, city, 50);
    EXPECT_NEAR(car->position.z, 0, 1e-4f);
    for (int i = 0; i < 120; ++i) car->update(kDt, pedals(1), city);
    EXPECT_TRUE(car->grounded);
    EXPECT_GT(car->position.y, 130);
    EXPECT_NEAR(car->position.x, 400, 1e-3f);
}

}  // namespace
}  // namespace sorvanne::test

#include "vehicle/ChaseCamera.h"

#include "core/MathUtil.h"
#include "physics/FlatGround.h"
#include "physics/PhysicsFile.h"
#include "physics/PhysicsMath.h"
#include "physics/TestSpecs.h"
#include "vehicle/Car.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace sorvanne::test {
namespace {

VehicleSpecs::CameraInfo view(float height, float lag, float fov = 78) {
    VehicleSpecs::CameraInfo c;
    c.HEIGHT = {height};
    c.LAG = {lag};
    c.FOV = {fov};
    return c;
}

VehicleSpecs withCameras(std::map<std::string, VehicleSpecs::CameraInfo> cameras) {
    VehicleSpecs s = testSpecs();
    s.cameras = std::move(cameras);
    return s;
}

std::vector<std::string> names(const ChaseCamera& c) {
    std::vector<std::string> n;
    for (const auto& v : c.views) n.push_back(v.name);
    return n;
}

void expectNearCamera(const glm::vec3& a, const glm::vec3& b, const char* what) {
    EXPECT_NEAR(a.x, b.x, 1e-4f) << what;
    EXPECT_NEAR(a.y, b.y, 1e-4f) << what;
    EXPECT_NEAR(a.z, b.z, 1e-4f) << what;
}

TEST(ChaseCamera, ViewsKeepTheirOrderAndStartFar) {
    unsetenv("SORVANNE_CAMERA");
    const VehicleSpecs closeFar = withCameras({{"far", view(2, -6)}, {"close", view(1.5f, -4)}});
    ChaseCamera two(closeFar);
    EXPECT_EQ(names(two), (std::vector<std::string>{"close", "far"}));
    EXPECT_EQ(two.index, 1);
    EXPECT_EQ(ChaseCamera(withCameras({{"hood", view(1, 0.5f)}})).index, 0);
    EXPECT_TRUE(ChaseCamera(std::nullopt).views.empty());

    setenv("SORVANNE_CAMERA", "close", 1);
    EXPECT_EQ(ChaseCamera(closeFar).index, 0);
    setenv("SORVANNE_CAMERA", "bumper", 1);  // not among the car's views
    EXPECT_EQ(ChaseCamera(closeFar).index, 1);
    unsetenv("SORVANNE_CAMERA");
}

TEST(ChaseCamera, WithoutViewsTheEyeClosesInBehindTheCar) {
    Car car;
    car.position = {10, 20, 1};
    car.speed = 100 / 3.6f;
    ChaseCamera camera(std::nullopt);
    camera.update(1.0f / 60, car, false, 1.5f);
    // A tenth of the way from the origin toward 6.5 + 100/60 m behind and 2.3 + 100/160 m above.
    expectNearCamera(camera.eye, 0.1f * glm::vec3(10 - (6.5f + 100.0f / 60), 20, 1 + 2.3f + 100.0f / 160), "eye");
    expectNearCamera(camera.target, {13, 20, 2.1f}, "target");
    EXPECT_EQ(camera.fovY, 55);
}

// A physics car at the origin facing +X, moving at `velocity` (world).
std::unique_ptr<Car> movingCar(FlatGround& ground, const VehicleSpecs& specs, glm::vec3 velocity) {
    auto car = std::make_unique<Car>();
    car->specs = specs;
    car->bodyHalf = {2.3f, 0.9f, 0.65f};
    car->halfLength = 2.3f;
    car->place({0, 0, 0}, 0, ground, 1);
    car->vehicle->rb.linearVel = worldToPhysics(velocity);
    return car;
}

TEST(ChaseCamera, ViewsPlaceTheEyeAndAim) {
    FlatGround ground;
    VehicleSpecs::CameraInfo bumper = view(0.8f, 0.5f);
    bumper.ANGLE = {10};
    const VehicleSpecs specs = withCameras({{"bumper", bumper}, {"far", view(2, -6)}});
    const float a = 10 * kPi / 180;
    const struct {
        const char* name;
        int index;
        glm::vec3 velocity;
        bool lookBack;
        glm::vec3 eyeOffset;     // from the car's position
        glm::vec3 targetOffset;  // from the eye when `fromEye`, else from the car's position
        bool fromEye;
    } cases[] = {
        // Below 5 m/s the heading is the car's yaw.
        {"chase, slow", 1, {3, 3, 0}, false, {-6, 0, 2}, {3, 0, 0.9f}, false},
        // Sliding sideways at 90°: the heading leans 31.5° toward the travel.
        {"chase, sliding", 1, {0, 10, 0}, false,
         {-6 * std::cos(0.35f * kPi / 2), -6 * std::sin(0.35f * kPi / 2), 2},
         {3 * std::cos(0.35f * kPi / 2), 3 * std::sin(0.35f * kPi / 2), 0.9f}, false},
        // Backing up in line the eye stays behind the car; drifting left it leans left as well.
        {"chase, reversing", 1, {-7, 0, 0}, false, {-6, 0, 2}, {3, 0, 0.9f}, false},
        {"chase, reversing and drifting", 1, {-10, 10, 0}, false,
         {-6 * std::cos(0.35f * kPi / 4), -6 * std::sin(0.35f * kPi / 4), 2},
         {3 * std::cos(0.35f * kPi / 4), 3 * std::sin(0.35f * kPi / 4), 0.9f}, false},
        {"look back", 1, {20, 0, 0}, true, {3.6f, 0, 2}, {-20, 0, 1}, false},
        // The bumper eye sits at least 0.3 m inside the nose, tilted down by ANGLE.
        {"bumper", 0, {20, 0, 0}, false, {2.0f, 0, 0.8f}, {20 * std::cos(a), 0, -20 * std::sin(a)}, true},
    };
    for (const auto& c : cases) {
        auto car = movingCar(ground, specs, c.velocity);
        ChaseCamera& camera = car->camera();
        camera.index = c.index;
        camera.update(1.0f / 60, *car, c.lookBack, 16.0f / 9);
        const glm::vec3 p = car->position;
        expectNearCamera(camera.eye - p, c.eyeOffset, c.name);
        expectNearCamera(camera.target - (c.fromEye ? camera.eye : p), c.targetOffset, c.name);
        expectNearCamera(camera.vel, c.velocity, c.name);
        EXPECT_TRUE(camera.initialized) << c.name;
    }
}

TEST(ChaseCamera, FieldOfViewFollowsTheAspectSpeedAndSplitScreen) {
    FlatGround ground;
    VehicleSpecs::CameraInfo far = view(2, -6);
    far.FOV = {78, 60};
    far.HEIGHT = {2};  // one value serves split screen too
    const VehicleSpecs specs = withCameras({{"far", far}});

    auto standing = movingCar(ground, specs, {0, 0, 0});
    standing->camera().update(1.0f / 60, *standing, false, 16.0f / 9);
    EXPECT_NEAR(standing->camera().fovY, 2 * std::atan(std::tan(39 * kPi / 180) * 9 / 16) * 180 / kPi, 1e-4f);
    EXPECT_NEAR(standing->camera().fovY, 49.0f, 0.05f);

    auto split = movingCar(ground, specs, {0, 0, 0});
    split->camera().splitScreen = true;
    split->camera().update(1.0f / 60, *split, false, 1);
    EXPECT_NEAR(split->camera().fovY, 60, 1e-4f);
    EXPECT_NEAR(split->camera().eye.z - split->position.z, 2, 1e-4f);

    // At 80 m/s the view widens by 8° more, a twentieth of the gap per frame at 60 Hz.
    auto fast = movingCar(ground, specs, {80, 0, 0});
    fast->camera().update(1.0f / 60, *fast, false, 1);
    EXPECT_NEAR(fast->camera().fovExtra, 8.0f / 20, 1e-5f);
}

TEST(ChaseCamera, TheChaseEyeFollowsOnASpringAfterTheFirstFrame) {
    FlatGround ground;
    auto car = movingCar(ground, withCameras({{"far", view(2, -6)}}), {0, 0, 0});
    ChaseCamera& camera = car->camera();
    camera.update(1.0f / 60, *car, false, 1);
    const glm::vec3 first = camera.eye;
    car->position.x += 1;  // the car jumps ahead: the eye lags behind it
    camera.update(1.0f / 60, *car, false, 1);
    EXPECT_GT(camera.eye.x, first.x);
    EXPECT_LT(camera.eye.x, first.x + 1);
    camera.initialized = false;  // a view change snaps
    camera.update(1.0f / 60, *car, false, 1);
    EXPECT_NEAR(camera.eye.x, first.x + 1, 1e-4f);
}

// The worst the chase eye does over one drive shown in frames of `dt`: away, forward, a turn at full
// lock, braking into reverse, reversing at full lock the other way, and away again. The script is
// keyed on the physics clock, so every frame rate drives the same path.
struct ChaseExtremes {
    float lowestAboveGround = 1e9f;    // of the eye
    float farthestBeyondView = -1e9f;  // eye to car, less the view's own distance
    float reversed = 0;                // the fastest backward speed reached, m/s
};

ChaseExtremes chaseAlong(float dt, const VehicleSpecs& specs, const char* viewName) {
    FlatGround ground;
    auto car = std::make_unique<Car>();
    car->specs = specs;
    car->bodyHalf = {2.25f, 0.9f, 0.65f};
    car->halfLength = 2.25f;
    car->place({0, 0, 0}, 0, ground, 1);
    ChaseCamera& camera = car->camera();
    const auto view = std::find_if(camera.views.begin(), camera.views.end(),
                                   [&](const ChaseCamera::View& v) { return v.name == viewName; });
    if (view == camera.views.end()) return {};
    camera.index = int(view - camera.views.begin());
    const float lag = view->info.LAG.at(0), height = view->info.HEIGHT.at(0);
    const float reach = std::sqrt(lag * lag + height * height);

    const float start = car->vehicle->simTime;
    auto script = [](float t) {
        DriverInput d;
        if (t < 3) {
            d.gas = 1;
        } else if (t < 5) {
            d.gas = 1;
            d.steerLeft = 1;
        } else if (t < 9) {
            d.brake = 1;  // to a stop, then backward
        } else if (t < 11) {
            d.brake = 1;
            d.steerRight = 1;
        } else {
            d.gas = 1;
        }
        return Car::Input{0, 0, 0, false, d};
    };
    ChaseExtremes worst;
    while (car->vehicle->simTime - start < 14) {
        car->update(dt, script(car->vehicle->simTime - start), ground);
        camera.update(dt, *car, false, 16.0f / 9);
        worst.lowestAboveGround = std::min(worst.lowestAboveGround, camera.eye.z - ground.z);
        worst.farthestBeyondView = std::max(worst.farthestBeyondView, glm::length(camera.eye - car->position) - reach);
        worst.reversed = std::max(worst.reversed, -car->speed);
    }
    return worst;
}

// The sample car's chase views follow with stiffness 0.6 ("close") and 0.45 ("far"): one spring
// step of a tenth or a fifth of a second overshoots further each frame.
TEST(ChaseCamera, TheChaseEyeStaysAboveTheGroundAndNearTheCarAtAnyFrameRate) {
    const auto file = PhysicsFile::load(std::filesystem::path(SORVANNE_SAMPLE_DIR) / "map-data" / "SLUS-24680");
    ASSERT_TRUE(file);
    const auto specs = file->specs("bmwm3gtre46");
    ASSERT_TRUE(specs);
    for (const char* viewName : {"close", "far"})
        for (const float dt : {1.0f / 60, 1.0f / 10, 1.0f / 5}) {
            SCOPED_TRACE(std::string(viewName) + " at " + std::to_string(dt) + " s a frame");
            const ChaseExtremes worst = chaseAlong(dt, *specs, viewName);
            EXPECT_GT(worst.reversed, 3) << "the drive backs up";
            EXPECT_GT(worst.lowestAboveGround, 0.5f) << "the eye went under the ground";
            EXPECT_LT(worst.farthestBeyondView, 1.5f) << "the eye left the car";
        }
}

}  // namespace
}  // namespace sorvanne::test

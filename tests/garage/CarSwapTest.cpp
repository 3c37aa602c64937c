/*
 * Checks the swap that brings a chosen car into a garage: the camera looks up while the old car is
 * still shown, the new car drives in under physics and brakes on its spot, then it settles. The
 * fixture places a garage without a GPU. Its preview() starts, keeps, replaces or ends the
 * CarSwap, and its frame() steps the camera mover and then the swap. Both work on the one mover
 * owned by the world garages, so the camera checks depend on what was gliding before.
 */
#include "garage/CarSwap.h"

#include "career/Career.h"
#include "core/Config.h"
#include "garage/FECameraMover.h"
#include "garage/GarageTesting.h"
#include "garage/GarageCutout.h"
#include "garage/InteriorLibrary.h"
#include "garage/WorldGarages.h"
#include "physics/TestSpecs.h"
#include "render/Renderer.h"

#include <cmath>
#include <glm/geometric.hpp>
#include <gtest/gtest.h>
#include <memory>
#include <regex>
#include <string>
#include <vector>

namespace sorvanne {
namespace car_swap_test {

// At 60 frames a second, the limit of 10 * 60 frames in the loops below is ten seconds; it ends a
// test whose swap never finishes.
constexpr float kDt = 1.0f / 60.0f;
constexpr float kPi = 3.1415925f;

// A car the physics drives, with the round numbers of the test record.
std::shared_ptr<Car> physicsCar() {
    auto car = std::make_shared<Car>();
    // The filled specs are what the fixture's "STUCK" car lacks.
    car->specs = test::testSpecs();
    car->bodyHalf = {2.25f, 0.9f, 0.65f};
    car->halfLength = 2.25f;
    car->halfWidth = 0.9f;
    return car;
}

void expectPose(const FECameraAngle& a, const FECameraAngle& b) {
    EXPECT_NEAR(a.orbitV, b.orbitV, 1e-4f);
    EXPECT_NEAR(a.orbitH, b.orbitH, 1e-4f);
    EXPECT_NEAR(a.radius, b.radius, 1e-4f);
    EXPECT_NEAR(glm::length(a.lookAt - b.lookAt), 0, 1e-4f);
    // Positions get a tolerance because a glide computes them, but animSpeed must match exactly. A
    // caller therefore sets the expected glide time on the pose it passes, such as 1.1 for a
    // finished swap.
    EXPECT_EQ(a.animSpeed, b.animSpeed);
}

// A garage whose door stands at (100, 50) on a floor 3 m up, facing +x, without an interior model
// or a GPU; the engine's car is parked `inside` metres behind the door, facing in. Built cars are
// test physics cars, except the key "NOPE", which cannot be built, and "STUCK", a car without
// physics that never moves on a level plane.
class CarSwapPreview : public ::testing::Test {
protected:
    CarSwapPreview() : library(nullptr, "", nullptr) {
        // The lambda reads hasEngineCar at each call, so a test can take the engine's car away
        // after the garage is built.
        world = test::placedGarage(info, library, cutout, [this] { return hasEngineCar ? &engineCar : nullptr; });
        // Snapping puts the camera in place without a glide, which leaves the mover's total() at 0
        // until something moves it.
        world->mover.snap(pose);
        parkEngineCar(6);
    }

    void parkEngineCar(float inside) {
        // `out` is +x here, so 6 m inside means x = 94.
        engineCar.position = world->current->doorP - world->current->out * inside;
        engineCar.yaw = kPi;
    }

    void preview(const std::optional<std::string>& key) {
        CarSwap::preview(swap, key, world, [this](const std::string& k) -> std::shared_ptr<Car> {
            // Counted before the key is looked at, so a car that cannot be built counts as an
            // attempt too.
            ++builds;
            if (k == "NOPE") return nullptr;
            if (k == "STUCK") return std::make_shared<Car>();
            return physicsCar();
        });
    }

    // One frame of the garage: the world garages glide their camera, the scene set steps the swap.
    void frame() {
        world->mover.update(kDt);
        if (swap) swap->update(kDt);
    }

    FECameraAngle pose = [] {
        // The look-at and orbit are set apart from the fallback, so a camera that returned to the
        // fallback instead of this pose would be noticed.
        FECameraAngle a = FECameraAngle::fallback;
        a.lookAt = {0.2f, -0.1f, 0.7f};
        a.orbitH = 30;
        return a;
    }();
    GarageInfo info = test::garageAtDoor(3);
    GarageCutout cutout;
    InteriorLibrary library;
    Car engineCar;
    bool hasEngineCar = true;
    // Declared after the info, cutout, library and car it is built from, so that it is destroyed
    // before them; the swap goes before the garages in turn.
    std::shared_ptr<WorldGarages> world;
    std::shared_ptr<CarSwap> swap;
    int builds = 0;
};

TEST(CarSwap, TheCarCruisesAt32MsAndBrakesFullyNearTheSpotOrAfter4s) {
    // The values fit the square root of 3.2 · (remaining - 0.05), capped at 3.2 m/s. At 3 m that
    // is the root of 9.44, or 3.0724. At 3.26 m it would be 3.205, so the cap holds. From 0.05 m
    // on, and past the spot, the target is 0.
    const struct {
        float remaining;
        float v;
    } speeds[] = {{10, 3.2f}, {3.26f, 3.2f}, {3.0f, 3.0724f}, {0.55f, 1.2649f}, {0.05f, 0}, {-1, 0}};
    for (const auto& c : speeds)
        EXPECT_NEAR(CarSwap::targetSpeed(c.remaining), c.v, 1e-3f) << c.remaining << " m to go";

    // At 10 m the target is 3.2 m/s: 0.3 short gives throttle, 0.1 short gives nothing, 0.3 over
    // gives a brake of 0.24. At 0.5 m the target is only 1.2 m/s, so a car at 3.2 is 2 m/s over
    // and the brake is at its full 1. At 0.07 m a speed of 0.2 is below the target of 0.25, yet
    // the brake is full, because being on the spot counts before the speed.
    const struct {
        float remaining, speed, t;
        float throttle, brake;
        bool handBrake;
    } pedals[] = {
        {10, 0, 0, 0.6f, 0, false},       // from a standstill: as much throttle as it gets
        {10, 2.9f, 0, 0.34f, 0, false},   // 0.3 m/s short
        {10, 3.1f, 0, 0, 0, false},       // near enough: coast
        {10, 3.5f, 0, 0, 0.24f, false},   // too fast: a little brake
        {0.5f, 3.2f, 0, 0, 1, false},     // far too fast for the last half metre
        {0.07f, 2, 1, 0, 1, false},       // on the spot: full brake
        {0.07f, 0.2f, 1, 0, 1, true},     // and the handbrake below 1 km/h
        {2, 1, 3.99f, 0.6f, 0, false} ,   // still driving just before 4 s
        {2, 1, 4.01f, 0, 1, false},       // then only the brake
        {2, -0.2f, 4.01f, 0, 1, true},    // rolling back slowly: the handbrake too
    };
    for (const auto& c : pedals) {
        SCOPED_TRACE(testing::Message() << c.remaining << " m, " << c.speed << " m/s, " << c.t << " s");
        const Car::Input input = CarSwap::driveIn(c.remaining, c.speed, c.t);
        EXPECT_NEAR(input.throttle, c.throttle, 1e-3f);
        EXPECT_NEAR(input.brake, c.brake, 1e-3f);
        // 1 km/h is about 0.28 m/s, so 0.2 and -0.2 pull the handbrake while 2 m/s on the spot
        // does not.
        EXPECT_EQ(input.handBrake, c.handBrake);
        EXPECT_EQ(input.steer, 0);
    }
}

TEST(CarSwap, TheStartingDistanceIsTheLevelDistanceToTheDoorLess12mWithin25To55m) {
    // The run is the distance less 1.2 m, held between 2.5 and 5.5 m. 5 m gives 3.8. 3 m would
    // give 1.8 and is raised to 2.5, and 12 m would give 10.8 and is cut to 5.5. The aslant car is
    // 3 m and 4 m off, which makes 5 m.
    const struct {
        glm::vec3 car;
        float run;
    } cases[] = {
        {{97, 50, 3}, 2.5f},   // 3 m from the door
        {{95, 50, 3}, 3.8f},   // 5 m
        {{95, 50, -9}, 3.8f},  // height does not count
        {{97, 46, 3}, 3.8f},   // 5 m aslant
        {{88, 50, 3}, 5.5f},   // 12 m
    };
    for (const auto& c : cases) EXPECT_NEAR(CarSwap::runFrom(c.car, {100, 50, 3}), c.run, 1e-4f) << c.car.x;
}

TEST_F(CarSwapPreview, APhysicsCarDrivesInFromBehindTheSpotAndStopsOnIt) {
    // The three distances reach the lower limit of the run, its middle and its upper limit: 2.5,
    // 3.8 and 5.5 m.
    for (const float inside : {3.0f, 5.0f, 12.0f}) {
        SCOPED_TRACE(testing::Message() << "parked " << inside << " m inside");
        parkEngineCar(inside);
        // Dropped first, because a preview with the key of the swap that is already there leaves
        // that swap as it is.
        swap.reset();
        preview("MUSTANGGT");
        ASSERT_TRUE(swap);
        const float run = CarSwap::runFrom(engineCar.position, world->current->doorP);
        EXPECT_EQ(swap->run, run);
        EXPECT_NEAR(swap->remaining(), run, 0.1f) << "placed behind the spot, settled on the handbrake";

        int frames = 0, drivingFrames = 0;
        while (!swap->done && frames < 10 * 60) {
            frame();
            ++frames;
            // Only phase 1 is counted; the wait before it and the settling after it have their own
            // times and would hide a drive that ran into the limit.
            if (swap->phase == 1) ++drivingFrames;
        }
        ASSERT_TRUE(swap->done) << swap->debug();
        EXPECT_LT(drivingFrames * kDt, 5.0f) << "stopped by itself, not by the time limit";
        // remaining() goes below zero once the car is past the spot, so overshooting counts as
        // much as stopping short.
        EXPECT_LT(std::abs(swap->remaining()), 0.15f) << swap->debug();
        EXPECT_LT(std::abs(swap->lateral()), 0.05f) << swap->debug();
        EXPECT_LT(std::abs(swap->car->speed), 0.1f);
        EXPECT_NEAR(swap->car->position.z, 3, 0.5f) << "on the garage's floor";
        // The digits of the text are checked as well: under 0.2 m to go, under 1 km/h and under
        // 0.1 m to the side.
        EXPECT_TRUE(std::regex_match(swap->debug(), std::regex("fase 2 · falta -?0\\.[01]\\d m · 0\\.\\d km/h · "
                                                               "lateral -?0\\.0\\d")))
            << swap->debug();
    }
}

TEST_F(CarSwapPreview, ACarThatCannotReachTheSpotBrakesAfter4sAndSettlesAfter5s) {
    preview("STUCK");
    ASSERT_TRUE(swap);
    const float before = swap->t;
    // Added to t, a NaN would stay there, and every later comparison of the time with a limit
    // would be false.
    swap->update(NAN);
    EXPECT_EQ(swap->t, before) << "a step that is not a number is no step";

    std::vector<std::pair<float, DriverInput>> driving;  // time in phase 1, pedals
    int frames = 0;
    while (!swap->done && frames < 10 * 60) {
        // Only frames that begin and end in phase 1 are recorded. The frame that enters the phase
        // and the one that leaves it would pair a time with the pedals of another phase.
        const bool wasDriving = swap->phase == 1;
        frame();
        ++frames;
        if (wasDriving && swap->phase == 1) driving.emplace_back(swap->t, swap->car->lastDriver);
    }
    ASSERT_TRUE(swap->done);
    ASSERT_FALSE(driving.empty());
    for (const auto& [t, pedals] : driving) {
        SCOPED_TRACE(testing::Message() << t << " s");
        // The car never gets nearer, so the throttle stays on until 4 s have passed, and only the
        // time can bring on the brake.
        if (t <= 4) {
            EXPECT_GT(pedals.gas, 0);
        } else {
            EXPECT_EQ(pedals.gas, 0);
            EXPECT_EQ(pedals.brake, 1);
        }
    }
    EXPECT_NEAR(driving.back().first, 5.0f, 2 * kDt) << "phase 2 at 5 s at the latest";
    // 0.4 s of waiting, 5 s of driving and 0.6 s of settling make 6 s, or 360 frames. The four
    // frames of slack cover steps that run over the end of a phase.
    EXPECT_NEAR(frames * kDt, 0.4f + 5.0f + 0.6f, 4 * kDt);
}

TEST_F(CarSwapPreview, TheCameraLooksUpWhileWaitingThenComesBack) {
    preview("MUSTANGGT");
    ASSERT_TRUE(swap);
    ASSERT_TRUE(swap->back);
    EXPECT_EQ(*swap->back, pose);
    FECameraAngle up = pose;
    // The look-at rises 2.8 m in 0.45 s, slightly longer than the 0.4 s wait. The glide back
    // therefore starts within 0.01 m of the top and not exactly on it.
    up.lookAt.z += 2.8f;
    up.animSpeed = 0.45f;
    EXPECT_EQ(world->mover.goal(), up);
    EXPECT_FLOAT_EQ(world->mover.total(), 0.45f);

    while (swap->phase == 0) frame();
    EXPECT_NEAR(world->mover.start().lookAt.z, up.lookAt.z, 0.01f) << "looked up before the car comes";
    FECameraAngle down = pose;
    down.animSpeed = 1.1f;
    EXPECT_EQ(world->mover.goal(), down);
    EXPECT_FLOAT_EQ(world->mover.total(), 1.1f);

    // Without the world garages' camera the swap goes on alone.
    std::shared_ptr<CarSwap> alone = swap;
    // The swap holds the mover weakly, so dropping the world garages frees it. From here the swap
    // is stepped directly, because frame() needs the world.
    world.reset();
    EXPECT_TRUE(alone->mover.expired());
    for (int i = 0; i < 10 * 60 && !alone->done; ++i) alone->update(kDt);
    EXPECT_TRUE(alone->done);
}

TEST_F(CarSwapPreview, PreviewingTheOwnCarShowsItWithoutAnimation) {
    // The preset and the career are shared by the whole test program, so their values are kept
    // here and put back after the loop.
    const std::optional<std::string> keptPreset = Config::playerPreset;
    Career& career = Career::shared();
    const bool keptActive = career.active;
    const std::string keptCar = career.save.currentCar;
    // An active career's car comes first, then the configured preset, and BMWM3GTRE46 when there
    // is neither.
    const struct {
        bool careerActive;
        std::optional<std::string> preset;
        std::string own;
    } cases[] = {
        {true, std::string("M3GTRCAREERSTART"), "SUPRA"},
        {false, std::string("M3GTRCAREERSTART"), "M3GTRCAREERSTART"},
        {false, std::nullopt, "BMWM3GTRE46"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.own);
        career.active = c.careerActive;
        career.save.currentCar = "SUPRA";
        Config::playerPreset = c.preset;
        EXPECT_EQ(CarSwap::currentCarKey(), c.own);
        // A leftover preview car and key stand in the garage, so the checks can see that asking
        // for the own car clears both.
        world->previewCar = physicsCar();
        world->previewKey = "RX8";
        builds = 0;
        preview(c.own);
        EXPECT_FALSE(swap);
        EXPECT_EQ(builds, 0);
        EXPECT_FALSE(world->previewCar);
        EXPECT_FALSE(world->previewKey);
        EXPECT_EQ(world->mover.total(), 0) << "the camera stays";
        EXPECT_EQ(world->mover.current, pose);
    }
    Config::playerPreset = keptPreset;
    career.active = keptActive;
    career.save.currentCar = keptCar;

    // Coming back to the own car after another one swaps back to it.
    preview("RX8");
    preview(CarSwap::currentCarKey());
    ASSERT_TRUE(swap);
    EXPECT_EQ(swap->key, CarSwap::currentCarKey());
}

TEST_F(CarSwapPreview, TheSameKeyTwiceLeavesTheRunningSwapAloneAnotherReplacesIt) {
    preview("RX8");
    ASSERT_TRUE(swap);
    const std::shared_ptr<CarSwap> first = swap;
    // 40 frames are 0.67 s, past the 0.4 s wait, so a swap that started over would show in both
    // phase and t.
    for (int i = 0; i < 40; ++i) frame();
    const int phase = first->phase;
    const float t = first->t;
    preview("RX8");
    EXPECT_EQ(swap, first);
    EXPECT_EQ(builds, 1);
    EXPECT_EQ(first->phase, phase);
    EXPECT_EQ(first->t, t);

    // The new car has to be built before the old swap is given up; otherwise a failed build would
    // leave the garage without either.
    preview("NOPE");
    EXPECT_EQ(swap, first) << "a car that cannot be built changes nothing";

    preview("MUSTANGGT");
    ASSERT_TRUE(swap);
    EXPECT_NE(swap, first);
    // The car of the replaced swap becomes the one shown while the camera looks up again.
    EXPECT_EQ(swap->previous, first->car);
    EXPECT_FALSE(first->done) << "replaced without finishing";
    EXPECT_EQ(swap->back, world->mover.current) << "the pose the camera has when the new swap begins";
    // At 0.67 s the first swap is still bringing the camera down, so the pose differs from the one
    // it began with.
    EXPECT_NE(swap->back, first->back);
    EXPECT_EQ(swap->phase, 0);
}

// The camera comes back to the pose it had when the swap began, whatever it was doing then:
// halfway through a glide to a menu's angle, or looking up for a swap that a quick second press
// replaced.
TEST_F(CarSwapPreview, TheCameraComesBackToThePoseItHadWhenTheSwapBegan) {
    FECameraAngle menu = pose;
    menu.orbitH = -60;
    menu.radius = 8;
    menu.lookAt = {0.5f, 0.4f, 1.2f};
    world->mover.glide(menu);
    // Five frames leave the camera between the two angles, so returning to either end of that
    // glide would fail the check on `back`.
    for (int i = 0; i < 5; ++i) world->mover.update(kDt);
    const FECameraAngle passing = world->mover.current;
    ASSERT_NE(passing, menu);
    preview("RX8");
    ASSERT_TRUE(swap);
    EXPECT_EQ(swap->back, passing);
    for (int i = 0; i < 5; ++i) frame();
    const FECameraAngle lookingUp = world->mover.current;
    ASSERT_NE(lookingUp, passing);
    preview("MUSTANGGT");
    ASSERT_TRUE(swap);
    EXPECT_EQ(swap->back, lookingUp);
    FECameraAngle up = lookingUp;
    up.lookAt.z += 2.8f;
    up.animSpeed = 0.45f;
    EXPECT_EQ(world->mover.goal(), up) << "looks up from where it is";
    for (int i = 0; i < 10 * 60 && !swap->done; ++i) frame();
    ASSERT_TRUE(swap->done);
    // 120 frames are 2 s, longer than the 1.1 s glide down, so the camera is at rest by then.
    for (int i = 0; i < 120; ++i) frame();
    FECameraAngle rest = lookingUp;
    rest.animSpeed = 1.1f;
    expectPose(world->mover.current, rest);
}

TEST_F(CarSwapPreview, EndingThePreviewWhileWaitingBringsTheCameraBack) {
    const struct {
        const char* name;
        bool key, garage, car;
    } ends[] = {{"no key", false, true, true}, {"no garage", true, false, true}, {"no car", true, true, false}};
    // A swap needs a key, a garage and an engine car. Each row takes one away during the wait, and
    // the start of the loop puts back what the row before removed.
    for (const auto& end : ends) {
        SCOPED_TRACE(end.name);
        world->current = WorldGarages::doorFrame(info, {});
        hasEngineCar = true;
        world->mover.snap(pose);
        preview("RX8");
        ASSERT_TRUE(swap);
        // 12 frames are 0.2 s, half of the wait, so the camera has left its pose and the car has
        // not come yet.
        for (int i = 0; i < 12; ++i) frame();
        ASSERT_EQ(swap->phase, 0);
        ASSERT_NE(world->mover.current, pose);
        // Kept so that the ended swap can still be asked whether it is done after preview() has
        // dropped it.
        const std::shared_ptr<CarSwap> ended = swap;
        world->previewCar = physicsCar();
        world->previewKey = "RX8";
        if (!end.garage) world->current.reset();
        hasEngineCar = end.car;
        preview(end.key ? std::optional<std::string>("MUSTANGGT") : std::nullopt);
        EXPECT_FALSE(swap);
        EXPECT_TRUE(ended->done);
        EXPECT_FALSE(world->previewCar);
        EXPECT_FALSE(world->previewKey);
        for (int i = 0; i < 60; ++i) frame();
        // The camera is back within 1 s, with the pose's own animSpeed and not the 1.1 s of a swap
        // that ran to its end.
        expectPose(world->mover.current, pose);
    }
}

TEST_F(CarSwapPreview, TheFrameShowsTheOldCarWhileTheCameraLooksAwayThenTheNewOne) {
    // A matrix given only here, so an apply() that wrote the shadow would be seen.
    const glm::mat4 marker(2.0f);
    SceneFrame scene;
    scene.carShadow = marker;
    preview("RX8");
    ASSERT_TRUE(swap);
    swap->apply(scene);
    EXPECT_FALSE(scene.car) << "no earlier swap: the garage's own car stays";
    EXPECT_EQ(scene.carShadow, marker);

    preview("MUSTANGGT");
    ASSERT_TRUE(swap && swap->previous);
    const auto bodyOf = [](const Car& car) { return car.partMatrices()[0]; };
    for (int phase : {0, 1, 2}) {
        SCOPED_TRACE(phase);
        // The phase is set by hand, so the same two cars are compared in each one. Only the wait
        // shows the previous car; the finished swap goes on showing the new one.
        swap->phase = phase;
        swap->done = phase == 2;
        swap->apply(scene);
        const Car& shown = phase == 0 ? *swap->previous : *swap->car;
        ASSERT_TRUE(scene.car);
        ASSERT_FALSE(scene.car->parts.empty());
        EXPECT_EQ(scene.car->parts[0], bodyOf(shown));
        EXPECT_EQ(scene.carShadow, shown.shadowMatrix());
    }
}

}  // namespace car_swap_test
}  // namespace sorvanne

/*
 * Checks what a finished car hands to the renderer: the matrix of each part, the shadow, and the
 * glass as damage comes and goes. The matrix tests use a car filled in by hand, with no model or
 * device, and rebuild the expected matrices step by step. The glass tests need a real model, so
 * they build one on the graphics device, save copies of its glass ranges, change damage zones,
 * call applyDamageVisuals() and compare.
 */
#include "vehicle/Car.h"

#include "render/GPUMesh.h"
#include "core/MathUtil.h"
#include "platform/GPUTesting.h"
#include "platform/gpu/Texture.h"
#include "render/TextureCache.h"
#include "vehicle/CarPresets.h"
#include "vehicle/CarTesting.h"

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

namespace sorvanne::test {
namespace {

// Compares element by element with a tolerance, since the same rotations multiplied in another
// order round differently. A failure names the matrix, column and row.
void expectNear(const glm::mat4& a, const glm::mat4& b, const std::string& what) {
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) EXPECT_NEAR(a[c][r], b[c][r], 1e-5f) << what << " [" << c << "][" << r << "]";
}

// Four wheels at ±1.3 m, the front pair steered, on a model that faces +X.
std::unique_ptr<Car> wheeledCar() {
    auto car = std::make_unique<Car>();
    car->halfLength = 2.2f;
    car->halfWidth = 0.9f;
    car->local = glm::translate(glm::mat4(1.0f), {-0.1f, 0, 0.05f});
    // Listed in record order, going round the car: left front, right front, right rear, left rear.
    // The vectors below must keep the same order and length.
    car->wheelAxles = {{1.3f, 0.7f, 0.3f}, {1.3f, -0.7f, 0.3f}, {-1.3f, -0.7f, 0.3f}, {-1.3f, 0.7f, 0.3f}};
    car->wheelCamber = {0.02f, -0.02f, -0.01f, 0.01f};
    car->wheelFront = {true, true, false, false};
    car->wheelRecords = {0, 1, 2, 3};
    car->position = {100, 50, 2};
    car->yaw = 0.7f;
    car->pitch = 0.05f;
    car->roll = -0.03f;
    return car;
}

// A rotation about an axis through the origin, for chaining by multiplication.
glm::mat4 rotated(float angle, glm::vec3 axis) { return glm::rotate(glm::mat4(1.0f), angle, axis); }

TEST(CarDrawing, ArcadeWheelsSteerRollAndCarryCamber) {
    auto car = wheeledCar();
    car->steer = 1;
    car->spin = 2.5f;
    const auto parts = car->partMatrices();

    // The rightmost factor acts first: pitch, roll, yaw, then the move into the world. Pitch is
    // negated because a positive turn about +Y would push the nose, at +X, down.
    const glm::mat4 pose = glm::translate(glm::mat4(1.0f), car->position) * rotated(car->yaw, {0, 0, 1}) *
                           rotated(car->roll, {1, 0, 0}) * rotated(-car->pitch, {0, 1, 0});
    const glm::mat4 body = pose * car->local;
    expectNear(parts[0], body, "body");
    for (int w = 0; w < 4; ++w) {
        glm::mat4 turn = body;
        // Clears the move and keeps the rotation. The axle's point has already been carried
        // through the whole body matrix, so the body's position would otherwise count twice.
        turn[3] = glm::vec4(0, 0, 0, 1);
        const float steer = w < 2 ? 0.45f : 0.0f;  // the front wheels at full lock, the rear straight
        // A brake steers and leans with its wheel but does not spin; the tyre is the same matrix
        // with the rolling angle added last.
        const glm::mat4 brake = glm::translate(glm::mat4(1.0f), glm::vec3(body * glm::vec4(car->wheelAxles[size_t(w)], 1))) *
                                turn * rotated(steer, {0, 0, 1}) * rotated(car->wheelCamber[size_t(w)], {1, 0, 0});
        expectNear(parts[size_t(5 + w)], brake, "brake " + std::to_string(w));
        expectNear(parts[size_t(1 + w)], brake * rotated(2.5f, {0, 1, 0}), "tyre " + std::to_string(w));
    }

    // A model facing −X turns its wheels and rolls them the other way.
    car->frontSign = -1;
    const auto backwards = car->partMatrices();
    // The centre is taken from the result itself, as this part only checks the rotation. Steering
    // and spin change sign, while the camber of 0.02 stays.
    const glm::mat4 centre = glm::translate(glm::mat4(1.0f), glm::vec3(backwards[5][3]));
    glm::mat4 turn = body;
    turn[3] = glm::vec4(0, 0, 0, 1);
    expectNear(backwards[1], centre * turn * rotated(-0.45f, {0, 0, 1}) * rotated(0.02f, {1, 0, 0}) * rotated(-2.5f, {0, 1, 0}),
               "tyre of a backward model");
}

TEST(CarDrawing, OverlaysShowOnlyForDamagedZones) {
    // The zone order and the overlay order differ: the rear is overlay 1 and the rrear zone
    // overlay 5, and level 1 is already enough to show one.
    auto car = wheeledCar();
    car->damage.zones[size_t(DamageZone::rear)] = 1;
    car->damage.zones[size_t(DamageZone::rrear)] = 3;
    car->damage.zones[size_t(DamageZone::left)] = 2;  // no overlay of its own
    const auto parts = car->partMatrices();
    const glm::mat4 zero(0.0f);
    for (int k = 0; k < 6; ++k) {
        const bool shown = k == 1 || k == 5;
        // A matrix of zeros collapses every vertex to one point, which hides the part without
        // removing its draw range.
        EXPECT_EQ(parts[size_t(9 + k)], shown ? parts[0] : zero) << k;
    }
}

TEST(CarDrawing, ShadowUnderTheBodyAndQuietPads) {
    auto car = wheeledCar();
    const glm::mat4 shadow = car->shadowMatrix();
    // The shadow follows the body's pose but not its local matrix, and lies 0.12 m above the car's
    // position. Its size comes from the half sizes: 2.2 × 1.2 = 2.64 and 0.9 × 1.5 = 1.35.
    const glm::mat4 expected = glm::translate(glm::mat4(1.0f), car->position + glm::vec3(0, 0, 0.12f)) *
                               rotated(car->yaw, {0, 0, 1}) * rotated(car->roll, {1, 0, 0}) *
                               rotated(-car->pitch, {0, 1, 0}) * glm::scale(glm::mat4(1.0f), {2.64f, 1.35f, 1});
    expectNear(shadow, expected, "shadow");

    car->speed = 30;
    const PadFeedback feedback = car->padFeedback();
    // Even with a speed of 30 set, this hand-made car must report no speed or effects to the pad,
    // only that it is on the ground.
    EXPECT_EQ(feedback.speed, 0);
    EXPECT_EQ(feedback.rpmFraction, 0);
    EXPECT_EQ(feedback.slip, 0);
    EXPECT_EQ(feedback.impact, 0);
    EXPECT_FALSE(feedback.lockedWheel || feedback.limiter || feedback.nos);
    EXPECT_TRUE(feedback.grounded);
}

class CarGlass : public GPUTest {
protected:
    void SetUp() override {
        GPUTest::SetUp();
        if (device) textures.emplace(device);
    }

    std::shared_ptr<Car> build(const GameData& data, const std::optional<CarPreset>& preset) {
        ::testing::internal::CaptureStderr();
        // Messages about the build are captured and dropped, since these tests only look at the
        // glass. Each capture must be ended before the next can start.
        auto car = Car::create(*device, data, *textures, "BMWM3GTRE46", {0.5f, 0.5f, 0.5f}, {}, preset);
        ::testing::internal::GetCapturedStderr();
        return car;
    }

    // Returns copies, so a list saved before the damage keeps the old colours and textures when
    // the car's own ranges change.
    static std::vector<DrawRange> glass(const Car& car) {
        std::vector<DrawRange> ranges;
        for (const DrawRange& range : car.mesh->draws)
            if (Car::isGlass(range)) ranges.push_back(range);
        return ranges;
    }

    std::optional<TextureCache> textures;
};

TEST_F(CarGlass, WindowsBreakAboveLevelOneAndMendWithTheirTint) {
    const GameData data(sampleData());
    const auto car = build(data, CarPresets::named("M3GTRCAREERSTART", data));
    ASSERT_TRUE(car);
    const std::vector<DrawRange> whole = glass(*car);
    ASSERT_EQ(whole.size(), 4u);  // front, rear, both sides in one range, the heater lines

    // Level 1 is still below the breaking point, so the tinted colours must be untouched.
    car->damage.zones[size_t(DamageZone::front)] = 1;
    car->applyDamageVisuals();
    for (size_t i = 0; i < whole.size(); ++i) EXPECT_EQ(glass(*car)[i].color, whole[i].color);

    // One zone at level 2 breaks all the windows, not just those nearest to it. Applying it twice
    // checks that the second call doesn't save the broken look as the original.
    car->damage.zones[size_t(DamageZone::top)] = 2;
    car->applyDamageVisuals();
    car->applyDamageVisuals();
    const std::vector<DrawRange> broken = glass(*car);
    for (size_t i = 0; i < broken.size(); ++i) {
        ASSERT_TRUE(broken[i].texture);
        EXPECT_EQ(broken[i].texture->label(), (data.root / "crash" / "WINDOW_DAMAGE0.png").string() + "|alfa");
        // The tint gives way to white so the image shows its own colours, and opacity is raised to
        // at least 0.85: a windscreen at about 0.62 becomes 0.85, while denser glass keeps its
        // value.
        EXPECT_EQ(broken[i].color, (std::array<float, 4>{1, 1, 1, std::max(whole[i].color[3], 0.85f)}));
    }

    // Clearing the zones is not enough by itself: the glass changes back only at the next call,
    // which must restore both texture and tint.
    car->damage.zones.fill(0);
    car->applyDamageVisuals();
    const std::vector<DrawRange> mended = glass(*car);
    for (size_t i = 0; i < mended.size(); ++i) {
        EXPECT_EQ(mended[i].texture, whole[i].texture);
        EXPECT_EQ(mended[i].color, whole[i].color);
    }
}

TEST_F(CarGlass, WithoutTheBrokenGlassImageWindowsStayWholeUntilItAppears) {
    DataFolder folder;
    folder.copySample("cars/BMWM3GTRE46.glb");
    const auto car = build(folder.data(), std::nullopt);
    ASSERT_TRUE(car);
    const std::vector<DrawRange> whole = glass(*car);
    // Well above the breaking level, so only the lack of the image can keep the windows whole.
    car->damage.zones[size_t(DamageZone::bottom)] = 4;
    car->applyDamageVisuals();
    for (size_t i = 0; i < whole.size(); ++i) EXPECT_EQ(glass(*car)[i].color, whole[i].color);

    folder.copySample("crash/WINDOW_DAMAGE0.png");
    // The earlier miss must not be remembered: the same damage, applied again once the image is
    // there, breaks the windows.
    car->applyDamageVisuals();
    for (const DrawRange& range : glass(*car)) EXPECT_EQ(range.color[0], 1);
}

}  // namespace
}  // namespace sorvanne::test

/*
 * Checks the front-end camera from its pose file to the matrices it yields, together with the
 * names and zones of the garage kinds. Poses are decoded from JSON into static tables, looked up
 * by screen or by name, and blended by lerp. A mover carries the current pose from a start to a
 * goal as update adds time, and matrices turns that pose into eye, view and projection. The tables
 * outlive the test that loads them, until another load or a clear.
 */
#include "garage/FECameraMover.h"
#include "garage/GarageKind.h"

#include "core/Error.h"
#include "support/TempFolder.h"
#include "vehicle/CarTesting.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <glm/mat4x4.hpp>
#include <gtest/gtest.h>
#include <utility>

namespace sorvanne::test {
namespace {

FECameraAngle camPose(float orbitH, float animSpeed = 1, float damping = 8, int periods = 1) {
    return {90, orbitH, 5, 0, 60, {0, 0, 0}, animSpeed, damping, periods};
}

// The extra text follows the last field, so it must bring its own leading comma. lookAt goes in as
// raw JSON, which lets a case pass a short list, a string element or null.
std::string camAngleJson(const std::string& extra = "", const std::string& lookAt = "[0, 0, 0.5]", int radius = 5) {
    return R"({"orbitV": 90, "orbitH": 10, "radius": )" + std::to_string(radius) +
           R"(, "roll": 0, "fov": 60, "lookAt": )" + lookAt +
           R"(, "animSpeed": 1, "damping": 8, "periods": 1)" + extra + "}";
}

TEST(GarageKind, RawValuesRoundTripAndOnlyExactTextsMatch) {
    const char* raws[] = {"main_fe", "career_safehouse", "customization_shop", "backroom", "car_lot"};
    for (size_t i = 0; i < kGarageKinds.size(); ++i) {
        EXPECT_EQ(rawValue(kGarageKinds[i]), raws[i]);
        EXPECT_EQ(garageKind(raws[i]), kGarageKinds[i]);
    }
    for (const char* other : {"CAR_LOT", "car_lot ", "", "attic"}) EXPECT_FALSE(garageKind(other)) << other;
}

TEST(GarageKind, EachRoomHasItsMusicAmbienceZone) {
    const int zones[] = {11, 9, 10, 10, 12};
    for (size_t i = 0; i < kGarageKinds.size(); ++i) EXPECT_EQ(ambienceZone(kGarageKinds[i]), zones[i]) << i;
}

// The values fit 1 − e^(−damping·s)·cos(90°·periods·s), capped at 1.02 and fixed at 0 before the
// start and 1 from the end on. Half way with damping 8 and one period, 1 − 0.0183·0.7071 =
// 0.98705. At s = 0.9 with damping 0.5 and two periods, 1 + 0.6376·0.951 = 1.606, so the cap
// answers 1.02.
TEST(FECameraMover, EaseLandsOnOneAndOvershootsAtMostTwoPercent) {
    const struct {
        float s, damping;
        int periods;
        float expected;
    } cases[] = {
        {0, 8, 1, 0},       {0.5f, 8, 1, 0.98705f}, {1, 8, 1, 1},  {1.5f, 8, 1, 1},
        {0.9f, 0.5f, 2, 1.02f},  // the damped swing would pass 1.6; the cap holds it
        {-0.5f, 8, 1, 0},        // before the start the ease does not go negative
    };
    for (const auto& c : cases)
        EXPECT_NEAR(FECameraMover::ease(c.s, c.damping, c.periods), c.expected, 1e-4f) << c.s << " " << c.periods;

    for (int periods = 1; periods <= 6; ++periods)
        for (int i = 0; i < 1000; ++i) {
            // s stops at 0.999, because at 1 the ease is exactly 1 and the strict check for one
            // period would fail.
            const float s = float(i) / 1000, k = FECameraMover::ease(s, 2, periods);
            ASSERT_LE(k, 1.02f) << periods << " " << s;
            if (periods == 1) {
                ASSERT_LT(k, 1.0f) << s;
            }
        }
}

TEST(FECameraMover, GlidesOverTheGoalsTimeAtLeastOneTwentiethAndLandsExactly) {
    FECameraMover mover(camPose(0));
    // The goal's animSpeed is the length of the glide. A goal that asks for 0 still gets 0.05, so
    // the first step of 0.04 falls short of it.
    mover.glide(camPose(40, 0));
    EXPECT_FLOAT_EQ(mover.total(), 0.05f);
    mover.update(0.04f);
    EXPECT_NE(mover.current, mover.goal());
    mover.update(0.02f);
    EXPECT_EQ(mover.current, camPose(40, 0));

    mover.glide(camPose(0, 2));
    EXPECT_FLOAT_EQ(mover.total(), 2);
    EXPECT_EQ(mover.start(), camPose(40, 0));
    // A negative or NaN step must leave the clock alone: a NaN once added to it would stay there
    // for the later updates.
    for (const float bad : {-1.0f, NAN}) {
        mover.update(bad);
        EXPECT_EQ(mover.t(), 0) << bad;
    }
    mover.snap(camPose(90));
    EXPECT_EQ(mover.total(), 0);
    EXPECT_EQ(mover.start(), camPose(90));
    mover.update(1);
    EXPECT_EQ(mover.current, camPose(90));
}

// lerp reduces the difference in heading to the shorter turn and adds it to the first heading
// without wrapping the sum. From 170 to −170 the difference of −340 becomes 20, giving 180 half
// way and 190 at the end. From 720 to 30, −690 becomes 30, giving 750.
TEST(FECameraAngle, HeadingsTakeTheShortWayRound) {
    const struct {
        float from, to, k, expected;
    } cases[] = {
        {170, -170, 0.5f, 180}, {170, -170, 1, 190}, {-170, 170, 0.5f, -180}, {10, 350, 0.5f, 0},
        {0, 90, 0.5f, 45},      {720, 30, 1, 750},   // whole turns of difference count as none
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(FECameraAngle::lerp(camPose(c.from), camPose(c.to), c.k).orbitH, c.expected) << c.from << " " << c.to;

    // A whole glide from 170 to −170 stays on the 180 side.
    FECameraMover mover(camPose(170));
    // The upper bound below leaves room for the ease's overshoot: 170 + 20·1.02 = 190.4. The long
    // way round would fall below 170 at once.
    mover.glide(camPose(-170, 1, 8, 1));
    for (int i = 0; i < 60; ++i) {
        mover.update(1.0f / 60);
        ASSERT_GE(mover.current.orbitH, 170);
        ASSERT_LE(mover.current.orbitH, 190.4f);
    }

    // The timing fields differ too, to show that they are not blended: animSpeed, damping and
    // periods come whole from the second pose.
    const FECameraAngle a{10, 0, 2, 4, 40, {0, 0, 0}, 3, 1, 4}, b{20, 0, 4, 8, 60, {2, 4, 6}, 0.5f, 9, 2};
    const FECameraAngle half = FECameraAngle::lerp(a, b, 0.5f);
    EXPECT_EQ(half, (FECameraAngle{15, 0, 3, 6, 50, {1, 2, 3}, 0.5f, 9, 2}));
}

TEST(FECameraMover, EnvironmentOrbitNeedsSixNumbers) {
    using Orbit = FECameraMover::Orbit;
    // The order is orbitV, orbitH, radius, then the three lookAt coordinates. A seventh number
    // sets fov, otherwise 55, and an eighth is ignored. Roll is 0 in the result, and fewer than
    // six finite numbers give no orbit.
    const struct {
        const char* value;
        std::optional<Orbit> orbit;
    } cases[] = {
        {"90,10,8,1,2,3", Orbit{90, 10, 8, 0, 55, {1, 2, 3}}},
        {"90, 10, 8, 1, 2, 3, 70, 99", Orbit{90, 10, 8, 0, 70, {1, 2, 3}}},
        {"90,abajo,10,8,,1,2,3", Orbit{90, 10, 8, 0, 55, {1, 2, 3}}},  // what is not a number is skipped
        {"90,10,8", std::nullopt},
        {"90,10,8,1,2,inf", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto orbit = FECameraMover::orbitOverride(c.value);
        ASSERT_EQ(orbit.has_value(), c.orbit.has_value()) << c.value;
        if (!orbit) continue;
        EXPECT_EQ(orbit->orbitV, c.orbit->orbitV) << c.value;
        EXPECT_EQ(orbit->orbitH, c.orbit->orbitH) << c.value;
        EXPECT_EQ(orbit->radius, c.orbit->radius) << c.value;
        EXPECT_EQ(orbit->fov, c.orbit->fov) << c.value;
        EXPECT_EQ(orbit->roll, 0) << c.value;
        EXPECT_EQ(orbit->lookAt, c.orbit->lookAt) << c.value;
    }
}

// Where a world point lands on the picture, −1…1 across.
glm::vec2 camOnScreen(const FECameraMover::Matrices& m, glm::vec3 point) {
    const glm::vec4 clip = m.proj * m.view * glm::vec4(point, 1);
    return {clip.x / clip.w, clip.y / clip.w};
}

TEST(FECameraMover, OrbitsTheCentreAndLooksAtItsPoint) {
    const glm::vec3 origin(-30000, -30000, 0);
    FECameraMover mover({90, 0, 6, 0, 90, {0, 0, 0}, 1, 8, 1});
    // The last argument scales the radius, so the eye stands 6·2 = 12 away, and a 4:3 picture
    // reaches 12·3/4 = 9 upwards.
    FECameraMover::Matrices m = mover.matrices(origin, 4.0f / 3, 2);
    // Heading 0 puts the eye on −Y, level with the centre, at twice the radius.
    EXPECT_NEAR(glm::distance(m.eye, origin + glm::vec3(0, -12, 0)), 0, 1e-3f);
    EXPECT_NEAR(glm::length(camOnScreen(m, origin)), 0, 1e-4f);
    // fov is the horizontal field of a 4:3 picture: 90° reaches the edge one eye distance to the side.
    EXPECT_NEAR(camOnScreen(m, origin + glm::vec3(12, 0, 0)).x, 1, 1e-3f);
    EXPECT_NEAR(camOnScreen(m, origin + glm::vec3(0, 0, 9)).y, 1, 1e-3f);
    // Rolled and from above, the point looked at stays in the middle.
    const FECameraMover::Matrices high = FECameraMover({60, 200, 6, 15, 55, {1, 2, 3}, 1, 8, 1}).matrices({}, 1, 1);
    EXPECT_NEAR(glm::length(camOnScreen(high, {1, 2, 3})), 0, 1e-4f);
    EXPECT_FLOAT_EQ(m.proj[3][2], 0.1f);
    EXPECT_FLOAT_EQ(m.proj[2][3], -1);

    mover.userH = 90;  // a quarter turn about the vertical: the eye moves to −X
    m = mover.matrices(origin, 1, 1);
    EXPECT_NEAR(glm::distance(m.eye, origin + glm::vec3(-6, 0, 0)), 0, 1e-3f);

    // Straight above the centre, and on the point itself, the axes still make a picture.
    for (const FECameraAngle& a : {FECameraAngle{180, 30, 6, 0, 55, {0, 0, 0}, 1, 8, 1},
                                   FECameraAngle{0, 30, 6, 0, 55, {0, 0, 0}, 1, 8, 1},
                                   FECameraAngle{90, 0, 0, 0, 55, {0, 0, 0}, 1, 8, 1}}) {
        // Looking straight up or down leaves no horizontal direction to cross with the vertical,
        // and a radius of 0 leaves no direction at all; normalising either would give NaN.
        const FECameraMover::Matrices still = FECameraMover(a).matrices(origin, 1, 1);
        for (int c = 0; c < 4; ++c)
            for (int r = 0; r < 4; ++r) ASSERT_TRUE(std::isfinite(still.view[c][r])) << a.orbitV << " " << a.radius;
    }
}

TEST(FECameraMover, EnvironmentPoseReplacesEveryMoversPoseUnscaled) {
    ScopedEnv env;
    env.set("SORVANNE_FE_CAM", "90,0,10,0,0,0");
    const FECameraMover::Matrices m = FECameraMover(FECameraAngle::fallback).matrices({0, 0, 0}, 1, 3);
    EXPECT_NEAR(glm::distance(m.eye, glm::vec3(0, -10, 0)), 0, 1e-3f);
    // With no seventh number fov is 55, so its half is 27.5. That is the horizontal half-field at
    // 4:3, and 0.75 turns its tangent into the vertical one: 1 / (0.75·0.5206) is about 2.56.
    EXPECT_NEAR(m.proj[1][1], 1 / (0.75f * std::tan(27.5f * 3.1415925f / 180)), 1e-4f);
    // Three numbers are too few, so the mover's own pose counts again: orbitV 95 and radius 6 put
    // the eye about 0.52 above the centre.
    env.set("SORVANNE_FE_CAM", "90,0,10");
    EXPECT_NEAR(FECameraMover(FECameraAngle::fallback).matrices({0, 0, 0}, 1, 1).eye.z,
                -6 * std::cos(95 * 3.1415925f / 180), 1e-3f);
}

TEST(FECameraAngle, ReadsEachPoseWithItsRepairsOrTheWholeFileFails) {
    // A lookAt of nullopt marks a pose that must make decode throw. A list whose length is not
    // three reads as the origin, while null, a string among three elements or a missing field
    // fails the file. Unknown fields are ignored.
    const struct {
        std::string angle;
        std::optional<glm::vec3> lookAt;
        int periods;
    } cases[] = {
        {camAngleJson(), glm::vec3(0, 0, 0.5f), 1},
        {camAngleJson(R"(, "extra": true)", "[1, 2]"), glm::vec3(0), 1},
        {camAngleJson("", "[1, 2, 3, 4]"), glm::vec3(0), 1},
        {camAngleJson("", "[]"), glm::vec3(0), 1},
        {camAngleJson("", "[1, 2, \"3\"]"), std::nullopt, 0},
        {camAngleJson("", "null"), std::nullopt, 0},
        {R"({"orbitV": 90})", std::nullopt, 0},
    };
    for (const auto& c : cases) {
        const std::string file = R"({"angles": {"a": )" + c.angle + R"(}, "screens": {}})";
        if (!c.lookAt) {
            EXPECT_THROW(FECameraAngle::decode(file), Error) << c.angle;
            continue;
        }
        const FECameraAngle::Tables t = FECameraAngle::decode(file);
        ASSERT_EQ(t.angles.count("a"), 1u) << c.angle;
        EXPECT_EQ(t.angles.at("a").lookAt, *c.lookAt) << c.angle;
        EXPECT_EQ(t.angles.at("a").periods, c.periods) << c.angle;
    }
    // Below 1 reads as 1; any whole number the JSON gives past 32 bits is kept as it is.
    for (const auto& [periods, read] : {std::pair<const char*, int64_t>{"0", 1}, {"-3", 1},
                                        {"3000000000", 3000000000}, {"-3000000000", 1}}) {
        std::string angle = camAngleJson();
        angle.replace(angle.find(R"("periods": 1)"), 12, std::string(R"("periods": )") + periods);
        EXPECT_EQ(FECameraAngle::decode(R"({"angles": {"a": )" + angle + R"(}, "screens": {}})").angles.at("a").periods,
                  read)
            << periods;
    }
    // Both tables must be present, even if empty. A screen's value must be a string and a pose
    // must be an object.
    for (const char* broken : {R"({"angles": {}})", R"({"screens": {}})", R"({"angles": {}, "screens": {"s": 3}})",
                               R"({"angles": {"a": 3}, "screens": {}})", R"({"angles": {"a": )"})
        EXPECT_THROW(FECameraAngle::decode(broken), Error) << broken;
}

TEST(FECameraAngle, LooksUpScreensAndNamesWithTheirFallbacks) {
    // Distinct radii show where each lookup came from.
    DataFolder folder;
    folder.write("fe-cameras.json", R"({"angles": {"A": )" + camAngleJson() + R"(, "B": )" + camAngleJson("", "[0, 0, 0]", 7) +
                                        R"(, "angle_qr_default": )" + camAngleJson("", "[0, 0, 0]", 9) + R"(},
        "screens": {"pantalla": "A", "rota": "NADA"}, "cars": {"X": {"cost": 1}}})");
    FECameraAngle::load(folder.data());
    ASSERT_EQ(FECameraAngle::table.size(), 3u);
    // The radii tell the sources apart: 5 is A, 7 is B, 9 is angle_qr_default and 6 the built-in
    // fallback. forScreen tries the screens, then the pose names, then the fallback. named skips
    // the screens and tries angle_qr_default before the fallback.
    const struct {
        const char* name;
        float byScreen, byName;
    } cases[] = {
        {"pantalla", 5, 9},  // a screen's own pose
        {"rota", 6, 9},      // a screen naming no pose falls back, not to the quick-race default
        {"B", 7, 7},         // a pose's name that is no screen
        {"A", 5, 5},
        {"nadie", 6, 9},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FECameraAngle::forScreen(c.name).radius, c.byScreen) << c.name;
        EXPECT_EQ(FECameraAngle::named(c.name).radius, c.byName) << c.name;
    }

    // A file of any size is read: past 16 MiB of blanks the poses are still there.
    DataFolder huge;
    huge.write("fe-cameras.json", R"({"angles": {"A": )" + camAngleJson() + R"(}, "screens": {}})" +
                                      std::string((16 << 20) + 1, ' '));
    testing::internal::CaptureStderr();
    FECameraAngle::load(huge.data());
    EXPECT_EQ(FECameraAngle::table.count("A"), 1u);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    DataFolder broken;
    // One bad pose voids the whole file, the good angle_qr_default beside it included. The load
    // must also empty the table left by the previous file, so that both lookups end at the
    // built-in fallback.
    broken.write("fe-cameras.json", R"({"angles": {"angle_qr_default": )" + camAngleJson() + R"(, "bad": {}}, "screens": {}})");
    testing::internal::CaptureStderr();
    FECameraAngle::load(broken.data());
    // The second load of the same broken file must add no second message, since loading may be
    // asked for repeatedly.
    FECameraAngle::load(broken.data());
    EXPECT_TRUE(FECameraAngle::table.empty());
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(said.starts_with("Cámaras: " + (broken / "fe-cameras.json").string()) &&
                std::count(said.begin(), said.end(), '\n') == 1)
        << "one line naming the file, however often it is asked: " << said;
    EXPECT_EQ(FECameraAngle::named("angle_qr_default"), FECameraAngle::fallback);
    EXPECT_EQ(FECameraAngle::forScreen("pantalla"), FECameraAngle::fallback);
}

TEST(FECameraAngle, TheSampleHasEveryStagesAnglesAndTheMenusScreens) {
    FECameraAngle::load(GameData(sampleData()));
    for (const GarageKind kind : kGarageKinds)
        for (const char* end : {"angle_entry_", "angle_final_"})
            EXPECT_EQ(FECameraAngle::table.count(end + std::string(rawValue(kind))), 1u) << end << rawValue(kind);
    EXPECT_EQ(FECameraAngle::table.count("angle_qr_default"), 1u);
    // Differing from the fallback is the sign that the screen was found, as forScreen reports no
    // failure itself.
    for (const char* screen : {"mainmenu", "career_manager", "carlot_car_select", "customize_customizemain"})
        EXPECT_NE(FECameraAngle::forScreen(screen), FECameraAngle::fallback) << screen;
    // Later tests start from no poses, as a run before any stage does.
    FECameraAngle::table.clear();
    FECameraAngle::screens.clear();
}

TEST(FECameraAngle, PrintsItsNineFieldsInOrder) {
    EXPECT_EQ(description(FECameraAngle::fallback),
              "FECameraAngle(orbitV: 95.0, orbitH: -20.0, radius: 6.0, roll: 0.0, fov: 55.0, lookAt: (0.0, 0.0, 0.6), "
              "animSpeed: 0.6, damping: 8.0, periods: 1)");
    // Whole floats keep one decimal, 0.1f prints without its binary rounding error, a large value
    // takes an exponent, and periods prints as an integer.
    EXPECT_EQ(description({98.5f, 35, 7, -2, 50, {0.1f, 0, 1e9f}, 1.8f, 6, 2}),
              "FECameraAngle(orbitV: 98.5, orbitH: 35.0, radius: 7.0, roll: -2.0, fov: 50.0, lookAt: (0.1, 0.0, 1e+09), "
              "animSpeed: 1.8, damping: 6.0, periods: 2)");
}

}  // namespace
}  // namespace sorvanne::test

#include "app/Options.h"
#include "app/ViewOptions.h"
#include "app/WindowlessRun.h"
#include "engine/Engine.h"
#include "render/Renderer.h"

#include <cmath>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace sorvanne {
namespace view_options_test {

// The window takes the same view options through the same call; a run without a window shows it,
// and takes the camera only from exactly five numbers.
TEST(ViewOptions, GradeAndExactlyFiveCameraNumbersPlaceTheView) {
    const std::string data = std::string(SORVANNE_SAMPLE_DIR) + "/map-data/SLUS-24680";
    struct Case {
        const char* cam;
        bool placed;
        glm::vec3 at;
        float yaw, pitch;
    };
    const float pi = std::acos(-1.0f);
    const Case cases[] = {
        {"10,20,30,90,-45", true, {10, 20, 30}, pi / 2, -pi / 4},
        {"10,20,30,180,0,99", false, {10, 20, 30}, pi, 0},
        {"10,20,30", false, {10, 20, 30}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cam);
        const Options options =
            Options::parse({"sorvanne", "--data", data, "--size", "64x36", "--grade", "0.25", "--cam", c.cam});
        ::testing::internal::CaptureStderr();
        const auto run = WindowlessRun::start(options, WindowlessRun::Needs::engine);
        const std::string err = ::testing::internal::GetCapturedStderr();
        if (err.find("sin GPU") != std::string::npos) GTEST_SKIP() << "no GPU";
        ASSERT_TRUE(run) << err;
        const Engine& engine = *run->engine;
        EXPECT_EQ(engine.camPos == c.at, c.placed);
        if (c.placed) {
            EXPECT_NEAR(engine.yaw, c.yaw, 1e-5);
            EXPECT_NEAR(engine.pitch, c.pitch, 1e-5);
        }
        EXPECT_EQ(engine.renderer->gradeStrength, 0.25f);
        EXPECT_FLOAT_EQ(engine.aspect, 64.0f / 36.0f);
        // Whatever the mode, the scaffold keeps the police radio silent.
        EXPECT_TRUE(engine.headless);
        // A frame moves the clock one step whatever its dt, unless the clock stands.
        const double clock = run->clock;
        run->frame(0, WindowlessRun::Clock::stands);
        EXPECT_EQ(run->clock, clock);
        run->frame(0);
        EXPECT_DOUBLE_EQ(run->clock, clock + WindowlessRun::kStep);
    }
}

// --cam is said to be ignored only where no use of the run takes its count: the window's view
// from five numbers, a windowless view from exactly five, a test's start point from three.
TEST(ViewOptions, CamIsToldIgnoredOnlyWhereNothingTakesItsCount) {
    const std::string five = "hacen falta 5 números x,y,z,rumbo,inclinación; se ignora";
    const std::string three = "hacen falta 3 números x,y,z o más; se ignora";
    struct Case {
        const char* mode;
        bool exactlyFive, starts;
        std::vector<std::string> cam;
        std::string said;  // the reason told, or nothing when the numbers are taken
    };
    const Case cases[] = {
        {"window", false, false, {"1,2"}, five},
        {"window", false, false, {"1,2,3,4"}, five},
        {"window", false, false, {"1,2,3,4,5"}, ""},
        {"window", false, false, {"1,2,3,4,5,6"}, ""},
        {"windowless view", true, false, {"1,2,3"}, five},
        {"windowless view", true, false, {"1,2,3,4,5"}, ""},
        {"windowless view", true, false, {"1,2,3,4,5,6"}, five},
        {"windowless view", true, false, {"1,x,2"}, five},
        {"start point", true, true, {"1,2"}, three},
        {"start point", true, true, {"1,2,3"}, ""},
        {"start point", true, true, {"1,2,3,4"}, ""},
        {"start point", true, true, {"1,2,3,4,5"}, ""},
        {"start point", true, true, {"1,2,3,4,5,6"}, ""},
        {"start point", true, true, {""}, three},
        {"no --cam", true, false, {}, ""},
        {"no --cam", true, true, {}, ""},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"sorvanne"};
        if (!c.cam.empty()) args.insert(args.end(), {"--cam", c.cam[0]});
        SCOPED_TRACE(std::string(c.mode) + " " + (c.cam.empty() ? "-" : c.cam[0]));
        ::testing::internal::CaptureStderr();
        Options options = Options::parse(args);
        ::testing::internal::GetCapturedStderr();
        options.camStarts = c.starts;
        ::testing::internal::CaptureStderr();
        tellUnusedCam(options, c.exactlyFive);
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(err, c.said.empty() ? "" : "--cam: valor no válido «" + c.cam[0] + "»; " + c.said + "\n");
    }
}

}  // namespace view_options_test
}  // namespace sorvanne

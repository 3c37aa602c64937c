#include "app/RadarTestMode.h"

#include "app/Options.h"
#include "app/WindowlessRun.h"
#include "engine/Engine.h"
#include "frontend/MapIcons.h"
#include "render/Renderer.h"
#include "support/TempFolder.h"

#include <glm/vec2.hpp>
#include <gtest/gtest.h>

namespace sorvanne {
namespace {

TEST(RadarTest, KindsAreCountedAndListedInAscendingOrderOfTheirNames) {
    using K = HudIconKind;
    struct Case {
        std::vector<K> kinds;
        std::string text;
    };
    const Case cases[] = {
        {{}, ""},
        {{K::safehouse}, "safehouse 1"},
        // Capitals sort before small letters: speedCam before speedtrapRace.
        {{K::speedtrapRace, K::sprint, K::carLot, K::speedCam, K::sprint, K::circuit, K::pursuitBreaker},
         "carLot 1, circuit 1, pursuitBreaker 1, speedCam 1, speedtrapRace 1, sprint 2"},
        {{K::hidingSpot, K::rival, K::shop, K::drag, K::knockout, K::tollbooth},
         "drag 1, hidingSpot 1, knockout 1, rival 1, shop 1, tollbooth 1"},
    };
    for (const Case& c : cases) {
        std::vector<HudIcon> icons;
        for (K kind : c.kinds) icons.push_back({kind, {0, 0}});
        EXPECT_EQ(RadarTest::kindCounts(icons), c.text);
    }
}

// The minimap is judged at full resolution: the radar test draws its scene over the whole target
// whatever --scale asks, where the plain windowless run draws it at the scale given.
TEST(RadarTest, FramesAreDrawnAtScaleOneWhateverTheScaleOption) {
    const std::string data = std::string(SORVANNE_SAMPLE_DIR) + "/map-data/SLUS-24680";
    const Options options = Options::parse({"sorvanne", "--data", data, "--size", "256x144", "--scale", "0.5"});
    struct Case {
        const char* run;
        std::unique_ptr<WindowlessRun> (*start)(const Options&);
        float drawn;  // the share of the target's width and height the scene covers
    };
    const Case cases[] = {
        {"radar", RadarTest::start, 1},
        {"plain", [](const Options& o) { return WindowlessRun::start(o, WindowlessRun::Needs::engine); }, 0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.run);
        test::TempFolder home;
        test::ScopedEnv env;
        env.set("HOME", home.path().string()).set("XDG_DATA_HOME", (home / "data").string());
        env.set("SDL_AUDIODRIVER", "dummy");
        ::testing::internal::CaptureStderr();
        const std::unique_ptr<WindowlessRun> run = c.start(options);
        const std::string started = ::testing::internal::GetCapturedStderr();
        if (started.find("sin GPU") != std::string::npos) GTEST_SKIP() << "no GPU";
        ASSERT_TRUE(run) << started;
        run->frame(0);
        const glm::vec2 drawn = run->engine->renderer->lastPost.uvScale;
        EXPECT_EQ(drawn.x, c.drawn);
        EXPECT_EQ(drawn.y, c.drawn);
    }
}

}  // namespace
}  // namespace sorvanne

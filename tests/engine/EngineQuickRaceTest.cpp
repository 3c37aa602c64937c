// A quick race started from the menus on an engine with its front end: the player's keys drive it.
#include "engine/EngineTesting.h"
#include "frontend/FEUI.h"
#include "quickrace/QuickRaceFlow.h"
#include "race/RaceSession.h"
#include "race/RaceSystem.h"
#include "support/TempFolder.h"
#include "vehicle/Car.h"

#include <cmath>
#include <glm/geometric.hpp>

namespace sorvanne::test {
namespace engine_quick_race_test {

constexpr uint16_t kW = 13, kV = 9, kR = 15, kEscape = 53, kReturn = 36, kRight = 124;

class EngineQuickRace : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        if (IsSkipped()) return;
        env.set("HOME", home.path().string()).set("XDG_DATA_HOME", (home / "xdg").string());
        start();
        ::testing::internal::CaptureStderr();
        ui = engine->enableUI(platform::gpu::PixelFormat::bgra8Unorm);
        ::testing::internal::GetCapturedStderr();
        ASSERT_TRUE(ui);
    }
    // Frames of a sixtieth of a second, their lines kept.
    void frames(int n) {
        ::testing::internal::CaptureStdout();
        for (int i = 0; i < n; ++i) {
            clock += 1.0 / 60;
            frame(1.0f / 60, clock);
        }
        said += ::testing::internal::GetCapturedStdout();
    }
    // A key held for two frames, then `settle` frames without it.
    void tap(uint16_t key, int settle) {
        engine->keys.insert(key);
        frames(2);
        engine->keys.erase(key);
        frames(settle);
    }

    TempFolder home;
    ScopedEnv env;
    std::shared_ptr<FEUI> ui;
    double clock = 0;
    std::string said;
};

// Through the menus as a player goes: quick race, one player, the toll-booth kind, its first
// track, its options, the first car. Then the keyboard drives, turns the view, resets and pauses.
TEST_F(EngineQuickRace, TheKeyboardDrivesAOnePlayerRaceStartedFromTheMenus) {
    ui->showMainMenu();
    frames(60);
    for (const uint16_t key : {kRight, kRight, kReturn, kReturn, kRight, kRight, kRight, kRight, kRight, kReturn,
                               kReturn, kReturn, kReturn})
        tap(key, 40);
    const std::shared_ptr<RaceSession> session = engine->races->session;
    ASSERT_TRUE(session) << said << QuickRaceFlow::shared().where();
    EXPECT_EQ(session->event.id, "PEAJE_CENTRO");
    ASSERT_EQ(ui->state, FEUI::State::game);
    for (int i = 0; i < 600 && session->phase == RaceSession::Phase::countdown; ++i) frames(1);
    ASSERT_EQ(session->phase, RaceSession::Phase::racing) << said;

    const glm::vec3 from = engine->car->position;
    engine->keys = {kW};
    frames(120);
    engine->keys.clear();
    EXPECT_GT(glm::distance(engine->car->position, from), 5.0f) << said;
    ASSERT_GT(engine->car->speed, 5.0f);

    const int view = engine->car->camera().index;
    tap(kV, 1);
    EXPECT_NE(engine->car->camera().index, view) << "V turns the view";
    tap(kR, 0);
    EXPECT_LT(std::abs(engine->car->speed), 1.0f) << "R puts the car back on the course, standing";
    tap(kEscape, 1);
    EXPECT_EQ(ui->state, FEUI::State::pause);
    session->abandon();
}

}  // namespace engine_quick_race_test
}  // namespace sorvanne::test

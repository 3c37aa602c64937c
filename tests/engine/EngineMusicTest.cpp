/*
 * Checks which ambience zone the music system picks for the menus, and that the engine gives up
 * music and sound device when it is destroyed. The test attaches music to an engine with a UI,
 * then sets the UI state, the garage stage and the parked garage by hand and asks for the zone
 * after each change. The music system is shared and outlives the engine, so its hooks can still be
 * examined after the reset.
 */
#include "audio/music/MusicOutput.h"
#include "audio/music/MusicSystem.h"
#include "engine/EngineTesting.h"
#include "frontend/FEUI.h"
#include "garage/GarageSystem.h"
#include "garage/WorldGarages.h"
#include "platform/audio/AudioGraph.h"
#include "platform/audio/AudioOutput.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

namespace sorvanne {
namespace engine_music_test {

class EngineMusic : public test::EngineTest {};

TEST_F(EngineMusic, TheMenusAmbienceFollowsTheRoomBehindThemAndTheGarageTheCarStandsIn) {
    test::TempFolder home;
    test::ScopedEnv env;
    // Set before the engine starts, so that sound goes to SDL's dummy driver and no sound card is
    // needed. The home folders point into a temporary one, which keeps the user's own files out of
    // the test.
    env.set("SDL_AUDIODRIVER", "dummy").set("HOME", home.path().string()).set("XDG_DATA_HOME", (home / "xdg").string());
    start();
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    const auto ui = engine->enableUI(platform::gpu::PixelFormat::bgra8Unorm);
    engine->attachMusic();
    ::testing::internal::GetCapturedStdout();
    ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(ui);
    GarageSystem* garage = GarageSystem::of(engine.get());
    ASSERT_TRUE(garage && garage->world);
    MusicSystem& music = MusicSystem::shared({});
    ASSERT_EQ(music.engine, engine.get()) << "the sample has music";
    EXPECT_TRUE(music.output->running());
    // Observes afresh at each call, so it sees the state the loop has just set.
    const auto zone = [&] { return music.observe({.ui = ui.get()}).place.zone; };

    auto shop = std::make_shared<WorldGarages::Placed>();
    shop->kind = GarageKind::customShop;
    // The fourth row has both a car lot stage and a parked shop: the shop wins, giving 10 and not
    // 12. With neither of them, the garage's menus fall back to 11, like the plain menus.
    const struct {
        FEUI::State state;
        bool stage;
        bool parked;
        int zone;
    } cases[] = {
        {FEUI::State::menu, false, false, 11},  // no room behind the menus
        {FEUI::State::menu, true, false, 12},   // the car lot's stage
        {FEUI::State::menu, true, true, 12},    // a world garage counts only in the garage's menus
        {FEUI::State::garage, true, true, 10},  // the shop the car stands in
        {FEUI::State::garage, false, false, 11},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << int(c.state) << c.stage << c.parked);
        ui->state = c.state;
        garage->stage.active = c.stage;
        garage->stage.kind = GarageKind::carLot;
        // Null stands for a car that is in no world garage.
        garage->world->current = c.parked ? shop : nullptr;
        EXPECT_EQ(zone(), c.zone);
    }
    garage->world->current = nullptr;
    garage->stage.active = false;

    // The engine going takes its hooks and the sound card along: the one dummy device is free.
    engine.reset();
    EXPECT_FALSE(music.hooks.stageZone);
    EXPECT_FALSE(music.hooks.garageZone);
    EXPECT_FALSE(music.output->running());
    std::string error;
    EXPECT_NE(platform::AudioOutput::open(std::make_shared<platform::AudioGraph>(), error), nullptr) << error;
}

}  // namespace engine_music_test
}  // namespace sorvanne

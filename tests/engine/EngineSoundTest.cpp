/*
 * Checks what attaching sound changes on an engine: a single frame hook that passes the camera's
 * position to the shared sound world and the crash sounds, and engine voices for the car being
 * driven. Both tests choose the dummy audio driver before the engine starts, attach sound, step
 * frames and then read SFXWorld::shared(), which outlives the engine.
 */
#include "ai/AIWorld.h"
#include "audio/sfx/SFXCarSound.h"
#include "audio/sfx/SFXMixer.h"
#include "audio/sfx/SFXWorld.h"
#include "crash/CrashWorld.h"
#include "engine/EngineTesting.h"
#include "support/TempFolder.h"
#include "vehicle/Car.h"

#include <algorithm>

#include <gtest/gtest.h>

namespace sorvanne {
namespace engine_sound_test {

class EngineSound : public test::EngineTest {};

TEST_F(EngineSound, AttachingInstallsOneHookThatFeedsTheWorldTheHelicopterAndTheCrashSounds) {
    test::ScopedEnv env;
    env.set("SDL_AUDIODRIVER", "dummy");
    start();
    ASSERT_TRUE(engine->ai);
    ASSERT_NE(engine->crashWorld(), nullptr);
    EXPECT_TRUE(engine->frameHooks.empty()) << "an engine is silent until the game attaches sound";
    ::testing::internal::CaptureStdout();
    engine->attachSound();
    // A repeated call must add no second hook, or the world would be fed twice a frame.
    engine->attachSound();
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(engine->frameHooks.size(), 1u);
    EXPECT_TRUE(engine->ai->heliSound);
    EXPECT_TRUE(engine->crashWorld()->sounds.playStitch);

    SFXWorld& world = SFXWorld::shared();
    ASSERT_TRUE(world.mixer);
    engine->camPos = {100, 200, 30};
    frame(1.0f / 60, 0);
    ASSERT_EQ(world.listeners.size(), 1u);
    EXPECT_EQ(world.listeners[0].position, engine->camPos);
    ASSERT_EQ(engine->crashWorld()->sounds.listeners.size(), 1u);
    EXPECT_EQ(engine->crashWorld()->sounds.listeners[0].position, engine->camPos);
    EXPECT_FALSE(world.mixer->muted);

    // The engine going takes its hook and the sound card with it.
    EXPECT_TRUE(world.outputRunning());
    engine.reset();
    EXPECT_FALSE(world.outputRunning()) << "the next engine, or another sound test, opens the card afresh";
    // The next engine gets no sound attached, so its frame must leave the shared world's clock
    // where it stood.
    const float clock = world.clock;
    start();
    frame(1.0f / 60, 0);
    EXPECT_FLOAT_EQ(world.clock, clock);
}

TEST_F(EngineSound, DrivingGivesThePlayersCarItsEngineVoices) {
    test::ScopedEnv env;
    env.set("SDL_AUDIODRIVER", "dummy");
    start();
    ::testing::internal::CaptureStdout();
    engine->attachSound();
    ::testing::internal::GetCapturedStdout();
    engine->toggleMode();
    ASSERT_TRUE(engine->car && engine->car->vehicle);
    for (int i = 0; i < 4; ++i) frame(1.0f / 60, i / 60.0);

    SFXWorld& world = SFXWorld::shared();
    ASSERT_EQ(world.carSounds.size(), 1u);
    std::vector<std::string> tags;
    {
        // The tags are copied out under the mixer's lock and counted after it is released. Voices
        // already told to stop are left out.
        std::lock_guard guard(world.mixer->lock);
        for (const auto& v : world.mixer->voices)
            if (!v->params.stop) tags.push_back(v->tag);
    }
    for (const char* layer : {":accel", ":decel"})
        EXPECT_EQ(std::count_if(tags.begin(), tags.end(), [&](const std::string& t) { return t.ends_with(layer); }), 1) << layer;

    // Leaving the car silences it.
    engine->toggleMode();
    // The car's sounds are dropped by the frame that follows the toggle.
    frame(1.0f / 60, 1);
    EXPECT_TRUE(world.carSounds.empty());
}

}  // namespace engine_sound_test
}  // namespace sorvanne

/*
 * Runs the whole engine with its effects attached and checks when they step, what they draw and
 * how the environment switch sets them up. The switch is read while the engine starts, so it has
 * to be set before start(), and a new setting needs a new engine.
 */
#include "ai/AIRenderer.h"
#include "engine/EngineTesting.h"
#include "fx/EffectsSystem.h"

#include <cstdlib>

namespace sorvanne {
namespace fxenginetest {
namespace {

class EffectsEngine : public test::EngineTest {
protected:
    void TearDown() override {
        // The engine goes first, then the variable, so a setting never leaks into the next test of
        // the process.
        test::EngineTest::TearDown();
        unsetenv("SORVANNE_FX");
    }
};

TEST_F(EffectsEngine, OneStepPerEncodedSceneAndNoTimeForAFrameDrawnAgain) {
    start();
    ASSERT_TRUE(engine->effects);
    EXPECT_TRUE(AIRenderer::externalFlares) << "the effects draw the car lights";
    // The renderer holds only a weak reference; the engine owns the effects.
    EXPECT_EQ(engine->renderer->effects.lock().get(), static_cast<RenderEffects*>(engine->effects.get()));
    frame(1.0f / 60, 0);
    frame(1.0f / 60, 1.0 / 60);
    const int64_t index = engine->renderer->frameIndex;
    EXPECT_EQ(index, 2);
    const float stepped = engine->effects->particles.clock;
    EXPECT_GT(stepped, 0.0f);

    // A second display's encode of the same frame is a scene of its own: it steps, with no time
    // passed, around its own view.
    auto cb = engine->queue->commandBuffer();
    // Encodes directly, past the frame() helper, so no game time is added before the effects step.
    engine->renderer->encode(*cb, {RenderView{engine->makeFrame(), RenderRect{}}}, target, 1);
    cb->commit();
    cb->waitUntilCompleted();
    EXPECT_EQ(engine->renderer->frameIndex, index + 1);
    EXPECT_EQ(engine->effects->particles.clock, stepped);
    // One view leaves one point of interest: the list is replaced for each scene, not added to.
    EXPECT_EQ(engine->effects->particles.interest.size(), 1u);
    EXPECT_TRUE(engine->effects->camerasThisFrame.empty());
    frame(1.0f / 60, 2.0 / 60);
    EXPECT_EQ(engine->renderer->frameIndex, index + 2);
    EXPECT_GT(engine->effects->particles.clock, stepped);

}

TEST_F(EffectsEngine, TheSwitchDecidesAtAttach) {
    setenv("SORVANNE_FX", "0", 1);
    start();
    EXPECT_FALSE(engine->effects);
    EXPECT_TRUE(engine->renderer->effects.expired());
    // Ends the first engine before the switch changes, so that the next start() attaches afresh.
    engine.reset();

    setenv("SORVANNE_FX", "hide", 1);
    start();
    ASSERT_TRUE(engine->effects);
    EXPECT_TRUE(engine->effects->hidden());
    frame(1.0f / 60, 0);
    frame(1.0f / 60, 1.0 / 60);
    EXPECT_GT(engine->effects->particles.clock, 0.0f) << "simulated";
    EXPECT_EQ(engine->effects->lastParticles, 0) << "not drawn";
    EXPECT_FALSE(AIRenderer::externalFlares) << "the AI renderer draws its own car lights";
}

}  // namespace
}  // namespace fxenginetest
}  // namespace sorvanne
